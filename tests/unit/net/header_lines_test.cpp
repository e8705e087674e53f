// The header lines AddHeaders takes, the same through the real and the fake
// transport (no request is sent: only the lines are read).
#include <gtest/gtest.h>

#include <string>

#include "net/fake_net_client.h"
#include "http_syntax.h"
#include "net/net_client.h"

using namespace net;

namespace {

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
  std::string lines;
  bool accepted;
};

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
  for (CNetTransport* transport : {&CurlNetTransport(), static_cast<CNetTransport*>(&fake)}) {
    const char* which = transport == &fake ? "fake" : "real";
    for (const CHeaderCase& c : kHeaderCases) {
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
    std::uint64_t value = 7;
    EXPECT_EQ(ParseContentLength(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}
