// The token answers the sign-in depends on, and the engine's one renewal of
// an access token that expired while the user worked, over the scripted
// transport.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace {

using TokenTest = EngineTest;

const net::CNetHeader kBearerChallenge{"WWW-Authenticate", "Bearer realm=\"x\", error=\"invalid_token\""};

TEST_F(TokenTest, TheCodeExchangeNamesTheSignInsRedirectAndVerifier) {
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.a\",\"refresh_token\":\"1//r\",\"expires_in\":3599}"}));
  OAuthToken token;
  ASSERT_TRUE(ExchangeGoogleAuthCode(u"4/c", u"http://127.0.0.1:5123", "the-verifier", token));
  const std::string& body = fake_.Sent()[0].body;
  EXPECT_NE(body.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123&"), std::string::npos) << body;
  EXPECT_NE(body.find("&code_verifier=the-verifier"), std::string::npos) << body;
  EXPECT_EQ(token.refresh_token, u"1//r");
}

// An account kept without a refresh token could never be used again.
TEST_F(TokenTest, ACodeExchangeWithoutARefreshTokenFailsAndChangesNothing) {
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.a\",\"expires_in\":3599,\"token_type\":\"Bearer\"}"}));
  OAuthToken token;
  token.access_token = u"old";
  EXPECT_FALSE(ExchangeGoogleAuthCode(u"4/c", u"http://127.0.0.1:5123", "v", token));
  EXPECT_EQ(token.access_token, u"old");
  EXPECT_EQ(token.refresh_token, u"");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].substr(0, 32), u"Could not connect to the server.");
}

class RenewalTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    OAuthToken& current = GetGoogleDriveApp().currentToken;
    current = OAuthToken{};
    current.access_token = u"ya29.expired";
    current.refresh_token = u"1//refresh";
  }
  bool FetchRoot() {
    DriveFileResource root;
    return FetchGoogleRoot(GetGoogleDriveApp().currentToken.access_token, root);
  }
  const std::string kRoot = "{\"id\":\"root0\",\"selfLink\":\"https://www.googleapis.com/drive/v2/files/root0\"}";
};

TEST_F(RenewalTest, AnExpiredAccessTokenIsRenewedOnceAndTheRequestSentAgain) {
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.fresh\",\"expires_in\":3599}"}));
  fake_.AddStep(Answer(200, {kRoot}));
  ASSERT_TRUE(FetchRoot());
  ASSERT_EQ(fake_.Sent().size(), 3u);
  auto bearerOf = [](const auto& sent) {
    for (const std::string& line : sent.headerLines)
      if (line.rfind("Authorization: Bearer ", 0) == 0) return line.substr(22);
    return std::string();
  };
  EXPECT_EQ(bearerOf(fake_.Sent()[0]), "ya29.expired");
  EXPECT_NE(fake_.Sent()[1].body.find("refresh_token=1%2F%2Frefresh"), std::string::npos);
  EXPECT_EQ(bearerOf(fake_.Sent()[2]), "ya29.fresh");
  EXPECT_EQ(GetGoogleDriveApp().currentToken.access_token, u"ya29.fresh") << "later requests use it too";
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RenewalTest, ASecondRefusalIsTheRequestsFailureWithItsMessage) {
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.fresh\",\"expires_in\":3599}"}));
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  EXPECT_FALSE(FetchRoot());
  EXPECT_EQ(fake_.Sent().size(), 3u) << "renewed once only";
  ASSERT_EQ(Messages().size(), 1u) << "the root request's own message, once";
  EXPECT_EQ(Messages()[0].substr(0, 32), u"Could not connect to the server.");
}

// One run: the retry rule wraps the renewal, and the token request, sent
// again harmlessly, has the rule too.
TEST_F(RenewalTest, RetriesWrapTheRenewalAndTheTokenRequestIsRetriedToo) {
  fake_.AddStep(Answer(503));
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  fake_.AddStep(Answer(503));
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.fresh\",\"expires_in\":3599}"}));
  fake_.AddStep(Answer(200, {kRoot}));
  EXPECT_TRUE(FetchRoot());
  std::vector<std::string> verbs;
  for (const auto& sent : fake_.Sent()) verbs.push_back(sent.verb);
  EXPECT_EQ(verbs, (std::vector<std::string>{"GET", "GET", "POST", "POST", "GET"}));
  EXPECT_EQ(GetGoogleDriveApp().currentToken.access_token, u"ya29.fresh");
  EXPECT_TRUE(Messages().empty());
}

// A try after the renewal carries the fresh token, not the spent one again.
TEST_F(RenewalTest, TriesAfterTheRenewalKeepTheFreshToken) {
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.fresh\",\"expires_in\":3599}"}));
  fake_.AddStep(Answer(503));
  fake_.AddStep(Answer(200, {kRoot}));
  EXPECT_TRUE(FetchRoot());
  ASSERT_EQ(fake_.Sent().size(), 4u);
  std::vector<std::string> bearers;
  for (const auto& sent : fake_.Sent())
    for (const std::string& line : sent.headerLines)
      if (line.rfind("Authorization: Bearer ", 0) == 0) bearers.push_back(line.substr(22));
  EXPECT_EQ(bearers, (std::vector<std::string>{"ya29.expired", "ya29.fresh", "ya29.fresh"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RenewalTest, OnlyTheCurrentAccountsTokenIsRenewed) {
  fake_.AddStep(Answer(401, {}, {kBearerChallenge}));
  DriveFileResource root;
  EXPECT_FALSE(FetchGoogleRoot(u"ya29.someone-elses", root));
  EXPECT_EQ(fake_.Sent().size(), 1u) << "no refresh with the current account's refresh token";
}

}  // namespace
