// The header lines AddHeaders takes, the same through the real and the fake
// transport (no request is sent: only the lines are read), and the lines an
// answer brings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/fake_net_client.h"
#include "http_syntax.h"
#include "net/net_client.h"

using namespace net;

namespace {

// Takes the base interface so that both transports go through the same calls. Nothing has to
// listen on the port, since opening a request does not contact the server. A null return reports a
// failed step, and callers must check it before use.
std::unique_ptr<CNetRequest> OpenOn(CNetTransport& transport) {
  auto session = transport.OpenSession({});
  EXPECT_TRUE(session.ok());
  if (!session) return nullptr;
  auto connection = (*session)->Connect("127.0.0.1", 9);
  EXPECT_TRUE(connection.ok());
  if (!connection) return nullptr;
  auto request = (*connection)->OpenRequest("GET", "/", kNetFlagRefresh);
  EXPECT_TRUE(request.ok());
  return request ? std::move(*request) : nullptr;
}

struct CHeaderCase {
  const char* what;
  // A std::string and not a C string because two cases contain a NUL. They pass the length 11
  // explicitly; without it the text would end at the NUL, leaving "X-Null: a", which is a valid
  // line.
  std::string lines;
  // The verdict covers the whole text, so one bad line refuses the good ones beside it.
  bool accepted;
};

// Content-Length and Transfer-Encoding are refused although well formed, as they are the headers
// that frame the body. The lower-case "content-length" row keeps that check independent of case.
const CHeaderCase kHeaderCases[] = {
    {"lines ended by CR LF", "X-One: 1\r\nX-Two: 2\r\n", true},
    {"blanks around the value and a tab in it", "X-Tab:\t a\tb \t", true},
    {"an empty value", "X-Empty:", true},
    {"UTF-8 in the value", "X-Name: caf\xC3\xA9", true},
    {"a value that carries a LF", "Authorization: Bearer a\nX-Injected: 1", false},
    {"a value that carries a CR", "Authorization: Bearer a\rX-Injected: 1", false},
    {"a line ended by LF alone", "X-One: 1\nX-Two: 2", false},
    {"a NUL in the value", std::string("X-Null: a\0b", 11), false},
    {"a NUL after the last line", std::string("X-One: 1\r\n\0", 11), false},
    {"another control character", "X-Bell: \x07", false},
    {"DEL", "X-Del: a\x7F", false},
    {"a folded continuation line", "X-One: 1\r\n  folded", false},
    {"no name", ": value", false},
    {"no colon", "no colon here", false},
    {"a name with a space", "X One: 1", false},
    {"Content-Length", "content-length: 5", false},
    {"Transfer-Encoding", "X-One: 1\r\nTransfer-Encoding: chunked", false},
};

}  // namespace

TEST(HeaderLines, TheRealAndTheFakeTransportTakeTheSameLines) {
  CFakeNetTransport fake;
  // The cast gives both list elements the type CNetTransport*, without which the braced list has
  // no single type to deduce.
  for (CNetTransport* transport : {&CurlNetTransport(), static_cast<CNetTransport*>(&fake)}) {
    const char* which = transport == &fake ? "fake" : "real";
    for (const CHeaderCase& c : kHeaderCases) {
      // A fresh request for each case keeps lines accepted earlier from affecting the next
      // verdict.
      auto request = OpenOn(*transport);
      ASSERT_TRUE(request);
      CNetStatus added = request->AddHeaders(c.lines);
      if (c.accepted) {
        EXPECT_TRUE(added.ok()) << which << ": " << c.what << " refused with " << added.code();
      } else {
        EXPECT_EQ(added.code(), kNetErrorInvalidParameter) << which << ": " << c.what;
      }
    }
  }
}

// The refused text starts with a valid line, X-Fine, and fails on the bare LF in the second.
// Neither may be sent, while the line added by the earlier call must survive the refusal.
TEST(HeaderLines, ARefusedTextAddsNoneOfItsLines) {
  CFakeNetTransport fake;
  fake.AddStep(CFakeNetStep{});
  auto request = OpenOn(fake);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->AddHeaders("X-Kept: 1").ok());
  EXPECT_FALSE(request->AddHeaders("X-Fine: 1\r\nX-Bad: a\nX-Injected: 1").ok());
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_EQ(fake.Sent().size(), 1u);
  EXPECT_EQ(fake.Sent()[0].headerLines, std::vector<std::string>{"X-Kept: 1"});
}

// The limit is tested on both sides: 18446744073709551615 is the largest 64-bit value, and one
// more must be refused instead of wrapping to 0. Signs and the repeated form "5, 5" are refused as
// well.
TEST(HeaderLines, AContentLengthIsA64BitNumberOrNothing) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"5, 5", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 7, so a parse that reports success without storing a value is noticed.
    std::uint64_t value = 7;
    EXPECT_EQ(ParseContentLength(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The header lines an answer brings, fed one at a time as libcurl hands them.
TEST(ReceivedHeaderLines, EachBlockIsReadIntoItsStatusAndHeaders) {
  struct {
    const char* what;
    std::vector<std::string> lines;
    std::uint32_t status;
    std::vector<CNetHeader> headers;
    // True once the empty line that ends a block has been read, and false again when a new status
    // line starts another block.
    bool complete;
  } cases[] = {
      {"one block", {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"}, 200,
       {{"Content-Type", "text/plain"}}, true},
      {"an interim answer is forgotten",
       {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "ETag: \"v2\"\r\n", "\r\n"},
       201, {{"ETag", "\"v2\""}}, true},
      {"a block still arriving", {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n"}, 302, {{"Location", "/next"}}, false},
      {"HTTP/2's status line", {"HTTP/2 404\r\n", "\r\n"}, 404, {}, true},
      {"a status that is no number", {"HTTP/1.1 abc\r\n", "\r\n"}, 0, {}, true},
      {"a folded value joins its header", {"HTTP/1.1 200 OK\r\n", "X-Long: first\r\n", "\t second \r\n", "\r\n"}, 200,
       {{"X-Long", "first second"}}, true},
      {"both sides trimmed, a line without a colon ignored",
       {"HTTP/1.1 200 OK\r\n", "  Name \t:  spaced value \t\r\n", "no colon here\r\n", "Empty:\r\n", "\r\n"}, 200,
       {{"Name", "spaced value"}, {"Empty", ""}}, true},
      {"a value keeps its inner colons", {"HTTP/1.1 200 OK\r\n", "Date: Fri, 25 Dec 2026 09:00:00 GMT\r\n"}, 200,
       {{"Date", "Fri, 25 Dec 2026 09:00:00 GMT"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The starting values are deliberately wrong: no case expects 999, and the cases without a
    // closing empty line expect complete to be false. The status line must therefore set both.
    std::uint32_t status = 999;
    std::vector<CNetHeader> headers;
    bool complete = true;
    // The three variables carry the parse from one line to the next. In the interim case the 100
    // block fills them with X-Early and completes; the 201 line then replaces the status and drops
    // that header, leaving only ETag.
    for (const std::string& line : c.lines) ReadHeaderLine(line, status, headers, complete);
    EXPECT_EQ(status, c.status);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(headers.size(), c.headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
      EXPECT_EQ(headers[i].name, c.headers[i].name);
      EXPECT_EQ(headers[i].value, c.headers[i].value);
    }
    EXPECT_EQ(complete, c.complete);
  }
}
