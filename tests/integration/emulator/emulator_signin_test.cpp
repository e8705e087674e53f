// Google sign-in pages and the token endpoint, driven as a browser and an
// OAuth client would drive them.
#include "emulator_test_fixture.h"

namespace drivetest {
namespace {

// The helpers here cover the three stages of an authorization. AuthUrl builds the address of the
// first page, SignIn posts the sign-in and consent forms and returns what came last, and Exchange
// trades the code for tokens. Each test starts from one of these or from a token minted directly,
// then checks the raw replies. A code lives in the emulator's state, so its tests depend on order:
// sign in first, then move the clock or exchange.
class SignInTest : public EmulatorTest {
 protected:
  std::string AuthUrl(const std::string& clientId, const std::string& redirect,
                      const std::string& extra = "") {
    // The query stands unencoded, as the plug-in's dialog sends it.
    return "/o/oauth2/auth?client_id=" + clientId + "&redirect_uri=" + redirect + "&scope=" +
           kDriveScope + "&response_type=code&access_type=offline&approval_prompt=force" + extra;
  }

  // Runs the sign-in form and the consent form; returns the final redirect.
  std::string SignIn(const std::string& decision, const std::string& extra = "",
                     const std::string& password = kPassword) {
    // The checks in this method are EXPECT and not ASSERT because an ASSERT returns without a
    // value, which a method returning a string cannot do. After a failed check the steps therefore
    // go on with whatever was read.
    CHttpReply page = emu_->Get(AuthUrl(kClientId, kRedirect, extra));
    EXPECT_EQ(page.status, 200);
    // This one session value goes into both posts. The consent page is not searched for a session
    // of its own.
    std::string session = FormValue(page.body, "session");
    EXPECT_FALSE(session.empty());
    CHttpReply consent =
        PostForm("/o/oauth2/auth/signin", {{"session", session}, {"email", kEmail}, {"password", password}});
    EXPECT_EQ(consent.status, 200);
    // Without a decision field the consent page was not reached, so the caller gets the page's
    // HTML instead of a redirect address. The wrong-password test relies on this.
    if (consent.body.find("name=\"decision\"") == std::string::npos) return consent.body;
    CHttpReply done = PostForm("/o/oauth2/auth/consent", {{"session", session}, {"decision", decision}});
    EXPECT_EQ(done.status, 302);
    return done.Header("Location");
  }

  CHttpReply Exchange(const std::string& code, const std::string& redirect = kRedirect,
                      const std::string& secret = kSecret) {
    // PostForm percent-encodes each value, so a slash in the code travels as %2F and an ampersand
    // as %26. The code has to be passed as it stood in the redirect.
    return PostForm("/token", {{"code", code},
                               {"client_id", kClientId},
                               {"client_secret", secret},
                               {"redirect_uri", redirect},
                               {"grant_type", "authorization_code"}});
  }
};

TEST_F(SignInTest, AllowRedirectsWithCodeFollowedByGoogleExtras) {
  std::string location = SignIn("allow", "&state=xyz%201");
  // A search with rfind from position 0 can match only at the start, so this is a prefix test. It
  // is an ASSERT because the lines below index into the pairs.
  ASSERT_EQ(location.rfind(std::string(kRedirect) + "?code=", 0), 0u) << location;
  auto pairs = QueryPairs(location);
  ASSERT_GE(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "code");
  // A real code carries a slash, which stands raw in the redirect.
  EXPECT_NE(pairs[0].second.find('/'), std::string::npos);
  // QueryPairs does not decode, so the state must come back with its %20 exactly as it was sent.
  EXPECT_EQ(QueryValue(location, "state"), "xyz%201");
  EXPECT_EQ(QueryValue(location, "scope"), kDriveScope);
  // Someone who keeps everything after "code=" gets more than the code.
  std::string tail = location.substr(location.find("code=") + 5);
  // For "?code=4/x&state=y" the tail is "4/x&state=y" while the first pair holds "4/x".
  EXPECT_NE(tail, pairs[0].second);
}

TEST_F(SignInTest, DenyRedirectsWithAccessDenied) {
  std::string location = SignIn("deny");
  // Comparing the whole address also rules out extras after the error; no state was sent, so none
  // may come back.
  EXPECT_EQ(location, std::string(kRedirect) + "?error=access_denied");
}

TEST_F(SignInTest, WrongPasswordShowsTheFormAgain) {
  // SignIn still expects status 200 here: a refused password is an ordinary page, not an HTTP
  // error.
  std::string page = SignIn("allow", "", "not-the-password");
  EXPECT_NE(page.find("Wrong email or password"), std::string::npos);
  EXPECT_NE(page.find("name=\"password\""), std::string::npos);
}

TEST_F(SignInTest, BadClientOrRedirectGetsAnErrorPageNotARedirect) {
  // The third row differs from the registered address by a final slash alone, so redirect
  // addresses must match exactly. The last row has no client_id at all, which is a malformed
  // request and not an unknown client.
  struct Case {
    std::string url;
    long status;
    std::string error;
  } cases[] = {
      {AuthUrl("unknown-client", kRedirect), 401, "invalid_client"},
      {AuthUrl(kClientId, "https://evil.example"), 400, "redirect_uri_mismatch"},
      {AuthUrl(kClientId, std::string(kRedirect) + "/"), 400, "redirect_uri_mismatch"},
      {"/o/oauth2/auth?redirect_uri=https://app.example&response_type=code", 400, "invalid_request"},
  };
  for (const auto& c : cases) {
    CHttpReply r = emu_->Get(c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    // An address that failed the check must not receive the browser, so even the error may not be
    // sent there.
    EXPECT_TRUE(r.Header("Location").empty()) << c.url;
    EXPECT_NE(r.body.find(c.error), std::string::npos) << c.url;
  }
}

TEST_F(SignInTest, CodeExchangesOnceForTokensThatListTheDrive) {
  std::string location = SignIn("allow");
  std::string code = QueryValue(location, "code");
  CHttpReply r = Exchange(code);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Header("Content-Type").find("application/json"), std::string::npos);
  JsonPtr tok = ParseJson(r.body);
  ASSERT_TRUE(tok);
  EXPECT_EQ(JsonAt(tok.get(), "token_type"), "Bearer");
  // JsonAt turns a JSON number into text, which is why the lifetime is compared as a string.
  EXPECT_EQ(JsonAt(tok.get(), "expires_in"), "3599");
  EXPECT_EQ(JsonAt(tok.get(), "scope"), kDriveScope);
  EXPECT_FALSE(JsonAt(tok.get(), "refresh_token").empty());
  std::string access = JsonAt(tok.get(), "access_token");
  ASSERT_FALSE(access.empty());

  // The token goes in the query here and in the Authorization header for the children below, so
  // both ways of carrying it are covered.
  CHttpReply about = emu_->Get("/drive/v2/about?access_token=" + access);
  ASSERT_EQ(about.status, 200);
  EXPECT_EQ(JsonAt(ParseJson(about.body).get(), "user.emailAddress"), kEmail);
  CHttpReply children = DriveGet("/drive/v2/files/root/children", access);
  EXPECT_EQ(children.status, 200);

  // The first exchange spent the code. The same request, otherwise still valid, must now fail.
  CHttpReply again = Exchange(code);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(JsonAt(ParseJson(again.body).get(), "error"), "invalid_grant");
}

TEST_F(SignInTest, TokenRequestInTheQueryIsAcceptedToo) {
  // The code's raw slash does no harm in a query, since only "&" and "=" divide it into
  // parameters.
  std::string code = QueryValue(SignIn("allow"), "code");
  // Parameters unencoded in the query of an empty-bodied POST.
  CHttpReply r = Send("POST",
                      "/oauth2/v3/token?code=" + code + "&client_id=" + kClientId + "&client_secret=" +
                          kSecret + "&redirect_uri=" + kRedirect + "&grant_type=authorization_code",
                      {"Content-Type: application/x-www-form-urlencoded"}, "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(JsonAt(ParseJson(r.body).get(), "access_token").empty());
}

TEST_F(SignInTest, CodeWithEverythingAfterItIsRejectedWhenSentEncoded) {
  std::string location = SignIn("allow");
  std::string tail = location.substr(location.find("code=") + 5);
  // Encoding turns each "&" of the tail into %26, so the endpoint sees one long code that it never
  // issued. Sent unencoded, the extras would split off as parameters of their own.
  CHttpReply r = Exchange(tail);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(JsonAt(ParseJson(r.body).get(), "error"), "invalid_grant");
}

TEST_F(SignInTest, TokenEndpointErrorsUseGoogleShapes) {
  // All rows share this one code, and the exchange after the loop needs it unspent. A row that
  // used it up would make that last check fail.
  std::string code = QueryValue(SignIn("allow"), "code");
  // The rows that carry the code each spoil one part of a valid exchange: the grant type, the
  // client, the secret or the redirect address. The others leave the code out or use another
  // grant.
  struct Case {
    std::map<std::string, std::string> form;
    long status;
    std::string error;
  } cases[] = {
      {{{"code", code}, {"client_id", kClientId}, {"client_secret", kSecret}, {"redirect_uri", kRedirect}},
       400, "unsupported_grant_type"},
      {{{"grant_type", "password"}, {"client_id", kClientId}, {"client_secret", kSecret}}, 400,
       "unsupported_grant_type"},
      {{{"grant_type", "authorization_code"}, {"code", code}, {"client_id", "nobody"},
        {"client_secret", kSecret}, {"redirect_uri", kRedirect}},
       401, "invalid_client"},
      {{{"grant_type", "authorization_code"}, {"code", code}, {"client_id", kClientId},
        {"client_secret", "wrong"}, {"redirect_uri", kRedirect}},
       401, "invalid_client"},
      {{{"grant_type", "authorization_code"}, {"client_id", kClientId}, {"client_secret", kSecret},
        {"redirect_uri", kRedirect}},
       400, "invalid_request"},
      {{{"grant_type", "authorization_code"}, {"code", code}, {"client_id", kClientId},
        {"client_secret", kSecret}, {"redirect_uri", "https://other.example"}},
       400, "redirect_uri_mismatch"},
      {{{"grant_type", "refresh_token"}, {"refresh_token", "1//unknown"}, {"client_id", kClientId},
        {"client_secret", kSecret}},
       400, "invalid_grant"},
  };
  for (const auto& c : cases) {
    CHttpReply r = PostForm("/token", c.form);
    EXPECT_EQ(r.status, c.status) << r.body;
    JsonPtr j = ParseJson(r.body);
    ASSERT_TRUE(j) << r.body;
    EXPECT_EQ(JsonAt(j.get(), "error"), c.error);
    EXPECT_FALSE(JsonAt(j.get(), "error_description").empty());
  }
  // None of the failures above spent the code.
  EXPECT_EQ(Exchange(code).status, 200);
}

TEST_F(SignInTest, RefreshGivesANewAccessTokenWithoutARefreshToken) {
  // Minting gives a token pair without going through the sign-in pages.
  CMintedToken minted = emu_->MintToken(kEmail, kClientId);
  CHttpReply r = PostForm("/oauth2/v3/token", {{"refresh_token", minted.refreshToken},
                                               {"client_id", kClientId},
                                               {"client_secret", kSecret},
                                               {"grant_type", "refresh_token"}});
  ASSERT_EQ(r.status, 200) << r.body;
  JsonPtr j = ParseJson(r.body);
  // JsonAt gives "" for a missing member, so this demands that no refresh token is sent. A client
  // has to keep the one it already holds.
  EXPECT_TRUE(JsonAt(j.get(), "refresh_token").empty());
  std::string access = JsonAt(j.get(), "access_token");
  // An empty token would pass this comparison too; the request below is what proves that the new
  // one works.
  EXPECT_NE(access, minted.accessToken);
  EXPECT_EQ(DriveGet("/drive/v2/about", access).status, 200);
}

TEST_F(SignInTest, ExpiredAccessTokenGets401WithBearerChallengeAndRefreshHelps) {
  CMintedToken minted = emu_->MintToken(kEmail, kClientId);
  // This shows that the token was good beforehand, so the later 401 can only come from the clock.
  ASSERT_EQ(DriveGet("/drive/v2/about", minted.accessToken).status, 200);
  // The emulator's clock is moved, so the test does not wait. 3600 seconds is one more than the
  // 3599 that a token answer states.
  ASSERT_TRUE(emu_->AdvanceClock(3600));
  CHttpReply expired = DriveGet("/drive/v2/about", minted.accessToken);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.Header("WWW-Authenticate").rfind("Bearer", 0), 0u);
  EXPECT_EQ(JsonAt(ParseJson(expired.body).get(), "error.code"), "401");

  // The refresh token must outlive the access token that was minted with it.
  CHttpReply r = PostForm("/token", {{"refresh_token", minted.refreshToken},
                                     {"client_id", kClientId},
                                     {"client_secret", kSecret},
                                     {"grant_type", "refresh_token"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(DriveGet("/drive/v2/about", JsonAt(ParseJson(r.body).get(), "access_token")).status, 200);
}

TEST_F(SignInTest, ExpiredCodeIsRefused) {
  std::string code = QueryValue(SignIn("allow"), "code");
  // 601 seconds is one second past ten minutes, and an unused code must be dead by then. The
  // refusal looks the same as for a spent code.
  ASSERT_TRUE(emu_->AdvanceClock(601));
  CHttpReply r = Exchange(code);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(JsonAt(ParseJson(r.body).get(), "error"), "invalid_grant");
}

}  // namespace
}  // namespace drivetest
