// The transport's header lines and Content-Length values: the one reader
// that the real and the fake transport both use. Promises: lines that are
// taken give headers whose names are tokens and whose values carry no CR,
// LF or NUL; a refused text leaves the output as it was; the real and the
// fake transport take or refuse a text alike; a length that is taken is
// exactly the decimal number written.
#include <cstring>

#include "fuzz_check.h"
#include "http_syntax.h"
#include "net/fake_net_client.h"

namespace {

void CheckContentLength(std::string_view text) {
  std::uint64_t value = 7;
  if (!net::ParseContentLength(text, value)) return;
  FUZZ_CHECK(!text.empty(), "an empty length was taken");
  unsigned __int128 expected = 0;
  for (char c : text) {
    FUZZ_CHECK(c >= '0' && c <= '9', "a length with a non-digit was taken");
    expected = expected * 10 + static_cast<unsigned>(c - '0');
    FUZZ_CHECK(expected <= UINT64_MAX, "a length past 2^64 - 1 was taken");
  }
  FUZZ_CHECK(value == static_cast<std::uint64_t>(expected), "the length read is not the one written");
}

// A connection of the transport that never sends: requests are opened on it
// only to give them header lines.
struct CQuietConnection {
  explicit CQuietConnection(net::CNetTransport& transport) {
    auto session = transport.OpenSession(net::CNetSessionSettings{});
    FUZZ_CHECK(session.ok(), "no session");
    this->session = std::move(*session);
    auto opened = this->session->Connect("127.0.0.1", 9);
    FUZZ_CHECK(opened.ok(), "no connection");
    connection = std::move(*opened);
  }
  net::NetErrorCode AddHeaders(std::string_view lines) {
    auto request = connection->OpenRequest("GET", "/", 0);
    FUZZ_CHECK(request.ok(), "no request");
    return (*request)->AddHeaders(lines).code();
  }
  std::unique_ptr<net::CNetSession> session;
  std::unique_ptr<net::CNetConnection> connection;
};

void CheckTransportsAgree(std::string_view input, net::NetErrorCode parsed) {
  static net::CFakeNetTransport* fake = new net::CFakeNetTransport();
  static CQuietConnection* real = new CQuietConnection(net::CurlNetTransport());
  static CQuietConnection* scripted = new CQuietConnection(*fake);
  FUZZ_CHECK(real->AddHeaders(input) == parsed, "the real transport reads header lines otherwise");
  FUZZ_CHECK(scripted->AddHeaders(input) == parsed, "the fake transport reads header lines otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);
  std::vector<net::CNetHeader> out{{"Kept", "as it was"}};
  net::NetErrorCode parsed = net::ParseHeaderLines(input, out);
  CheckTransportsAgree(input, parsed);
  if (parsed != 0) {
    FUZZ_CHECK(out.size() == 1 && out[0].name == "Kept" && out[0].value == "as it was",
               "a refused text changed the output");
  } else {
    FUZZ_CHECK(!out.empty() && out[0].name == "Kept", "the headers already there were dropped");
    for (size_t i = 1; i < out.size(); ++i) {
      const net::CNetHeader& header = out[i];
      FUZZ_CHECK(net::IsHttpToken(header.name), "a header name is not a token");
      FUZZ_CHECK(header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                 "a header value carries CR, LF or NUL");
      FUZZ_CHECK(!net::EqualIgnoringCase(header.name, "Content-Length") &&
                     !net::EqualIgnoringCase(header.name, "Transfer-Encoding"),
                 "a framing header was taken from the caller");
      FUZZ_CHECK(header.value.empty() || (std::strchr(" \t", header.value.front()) == nullptr &&
                                          std::strchr(" \t", header.value.back()) == nullptr),
                 "a value keeps its outer blanks");
    }
  }
  CheckContentLength(input);
  return 0;
}
