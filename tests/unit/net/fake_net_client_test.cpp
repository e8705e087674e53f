/*
 * Drives the scripted transport through the same session, connection and request calls as a caller
 * would, then inspects what it recorded. A test queues steps first; each Send takes the next one,
 * and that step decides the send, receive and read results that follow. Sent() keeps one record
 * for each Send, which the tests compare with what they passed in. A request can be sent again
 * after an answer or an error, so one request can walk through several steps.
 */
#include <gtest/gtest.h>

#include "net/fake_net_client.h"

using namespace net;

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. The session and connection results are locals that end here, so the
// request must work without the caller holding them.
std::unique_ptr<CNetRequest> OpenOn(CFakeNetTransport& fake, const char* host, std::uint16_t port, const char* verb,
                                    const char* path, std::uint32_t flags) {
  CNetSessionSettings settings;
  settings.userAgent = "Agent 1.0";
  auto session = fake.OpenSession(settings);
  EXPECT_TRUE(session.ok());
  auto connection = (*session)->Connect(host, port);
  EXPECT_TRUE(connection.ok());
  auto request = (*connection)->OpenRequest(verb, path, flags);
  EXPECT_TRUE(request.ok());
  return std::move(*request);
}

}  // namespace

// A return of 0 means the end of the body, so the empty middle part must be passed over instead of
// being delivered as a read of 0.
TEST(FakeNetTransport, ReadsEndOnlyAfterTheLastPart) {
  CFakeNetTransport fake;
  CFakeNetStep answer;
  answer.status = 200;
  answer.headers = {{"Content-Length", "9"}};
  answer.bodyParts = {"abc", "", "defghi"};
  fake.AddStep(answer);
  auto request = OpenOn(fake, "h", 0, "GET", "/x", kNetFlagSecure);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryContentLength(), 9u);
  // Smaller than the last part, which therefore takes two reads: "abc" gives 3, "defghi" gives 4
  // and then 2, and the end gives 0. A read does not join two parts to fill the buffer.
  char buffer[4];
  std::vector<std::size_t> sizes;
  std::string body;
  for (;;) {
    auto n = request->ReadData(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    sizes.push_back(*n);
    if (*n == 0) break;
    body.append(buffer, *n);
  }
  EXPECT_EQ(body, "abcdefghi");
  EXPECT_EQ(request->ReadData(buffer, 0).code(), kNetErrorInvalidParameter);  // 0 bytes means the end only
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 4, 2, 0}));
  // Port 0 asks for the default port, which is 443 for a request with kNetFlagSecure.
  EXPECT_EQ(fake.Sent()[0].port, 443);
}

// One request meets three kinds of failure in turn: at Send, during reading and at
// ReceiveResponse. A failed Send uses up its step too, so the following Send moves on to cutShort.
TEST(FakeNetTransport, ScriptedErrorsComeAtTheirStep) {
  CFakeNetTransport fake;
  CFakeNetStep certificate;
  certificate.sendError = kNetErrorSecureFailure;
  certificate.certErrors = kNetCertInvalidCa;
  CFakeNetStep cutShort;
  cutShort.bodyParts = {"part"};
  cutShort.readError = kNetErrorCannotConnect;
  CFakeNetStep resend;
  resend.receiveError = kNetErrorResendRequest;
  fake.AddSteps({certificate, cutShort, resend});

  auto request = OpenOn(fake, "h", 8443, "GET", "/", kNetFlagSecure);
  EXPECT_EQ(request->Send(nullptr, 0, 0).code(), kNetErrorSecureFailure);
  EXPECT_EQ(request->CertificateErrors(), kNetCertInvalidCa);
  // The failed Send brought no answer, so there is no status to ask for.
  EXPECT_EQ(request->QueryStatusCode().code(), kNetErrorIncorrectHandleState);

  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  char buffer[16];
  EXPECT_EQ(*request->ReadData(buffer, sizeof buffer), 4u);
  // The read error comes after the scripted parts are delivered: the 4 bytes of "part" arrive
  // first, then the failure.
  EXPECT_EQ(request->ReadData(buffer, sizeof buffer).code(), kNetErrorCannotConnect);

  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  EXPECT_EQ(request->ReceiveResponse().code(), kNetErrorResendRequest);
  EXPECT_EQ(request->Send(nullptr, 0, 0).code(), kNetErrorInternal);  // the script is used up
  // The fourth Send found no step but is still recorded, so this counts attempts and not answers.
  EXPECT_EQ(fake.Sent().size(), 4u);
}

TEST(FakeNetTransport, RecordsWhatEachSendingCarried) {
  CFakeNetTransport fake;
  CFakeNetStep unauthorized;
  unauthorized.status = 401;
  unauthorized.headers = {{"WWW-Authenticate", "Bearer realm=\"x\""}, {"WWW-Authenticate", "Negotiate"}};
  fake.AddSteps({unauthorized, CFakeNetStep{}});

  auto request = OpenOn(fake, "files.example", 0, "PUT", "/f?uploadType=media", kNetFlagSecure);
  ASSERT_TRUE(request->AddHeaders("Authorization: Bearer t\r\nContent-Type: application/pdf").ok());
  ASSERT_TRUE(request->SetSecurityFlags(kNetSecurityIgnoreAll).ok());
  // Sends 2 bytes of a declared 5, leaving 3 for WriteData. The 4 bytes of "cdef" would make 6 and
  // are refused whole; "cde" then makes exactly 5, and the recorded body "abcde" shows that
  // nothing of the refused write was kept.
  ASSERT_TRUE(request->Send("ab", 2, 5).ok());
  EXPECT_EQ(request->ReceiveResponse().code(), kNetErrorIncorrectHandleState);  // body not complete
  EXPECT_EQ(request->WriteData("cdef", 4).code(), kNetErrorIncorrectHandleState);  // past the length
  ASSERT_TRUE(request->WriteData("cde", 3).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryStatusCode(), 401u);
  auto schemes = request->QueryAuthSchemes();
  // Bearer is listed among the offered schemes but sets no bit in the supported mask.
  EXPECT_EQ(schemes->supported, kNetAuthNegotiate);
  EXPECT_EQ(schemes->offered, (std::vector<std::string>{"Bearer", "Negotiate"}));

  // Credentials set after the first answer belong to the next Send only. The first record must
  // still show scheme 0, so a record holds the state at its own sending.
  ASSERT_TRUE(request->SetCredentials(kNetAuthTargetServer, kNetAuthNegotiate, "u", "p").ok());
  ASSERT_TRUE(request->Send("abcde", 5, 5).ok());

  ASSERT_EQ(fake.Sent().size(), 2u);
  const CFakeNetSent& first = fake.Sent()[0];
  EXPECT_EQ(first.host, "files.example");
  EXPECT_EQ(first.port, 443);
  EXPECT_EQ(first.verb, "PUT");
  EXPECT_EQ(first.objectName, "/f?uploadType=media");
  EXPECT_EQ(first.flags, kNetFlagSecure);
  EXPECT_EQ(first.session.userAgent, "Agent 1.0");
  EXPECT_EQ(first.headerLines, (std::vector<std::string>{"Authorization: Bearer t", "Content-Type: application/pdf"}));
  EXPECT_EQ(first.securityFlags, kNetSecurityIgnoreAll);
  EXPECT_EQ(first.credentialScheme, 0u);
  EXPECT_EQ(first.totalLength, 5u);
  EXPECT_EQ(first.body, "abcde");
  const CFakeNetSent& second = fake.Sent()[1];
  EXPECT_EQ(second.credentialScheme, kNetAuthNegotiate);
  EXPECT_EQ(second.user, "u");
  EXPECT_EQ(second.body, "abcde");
}

// No step is queued because nothing here is sent: each call is refused on its arguments or on the
// state of the request.
TEST(FakeNetTransport, RefusesWhatTheRealTransportRefuses) {
  CFakeNetTransport fake;
  auto clear = OpenOn(fake, "h", 80, "GET", "/", kNetFlagRefresh);
  EXPECT_EQ(clear->SetCredentials(kNetAuthTargetServer, kNetAuthBasic, "u", "p").code(), kNetErrorInvalidParameter);
  EXPECT_EQ(clear->SetCredentials(kNetAuthTargetServer, kNetAuthPassport, "u", "p").code(), kNetErrorInvalidParameter);
  EXPECT_EQ(clear->SetSecurityFlags(0x80).code(), kNetErrorInvalidParameter);
  EXPECT_EQ(clear->AddHeaders("no colon").code(), kNetErrorInvalidParameter);
  char byte;
  // Reading needs a received response, and this request has not even been sent.
  EXPECT_EQ(clear->ReadData(&byte, 1).code(), kNetErrorIncorrectHandleState);

  fake.FailConnect(kNetErrorInternal);
  auto session = fake.OpenSession({});
  EXPECT_EQ((*session)->Connect("h", 80).code(), kNetErrorInternal);
  EXPECT_TRUE((*session)->Connect("h", 80).ok());  // only the next one
}
