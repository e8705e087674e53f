// Microsoft account sign-in, tokens, profile and content, and SharePoint's
// WebUrlFromPageUrl SOAP call.
#include "emulator_test_fixture.h"

namespace drivetest {
namespace {

// The scope exactly as the token reply must return it: separated by spaces, in the order SignIn
// asks for it. SignIn spells the same three scopes out again with %20, so a change here has to be
// made there too, or the scope check in the first test fails.
constexpr const char* kLiveScope = "wl.skydrive wl.offline_access wl.skydrive_update";
// Registered for live-client in SetUp and pasted unencoded into the query strings below, so it
// must not contain an ampersand or a hash, which would cut the query short.
constexpr const char* kLiveRedirect = "http://www.example.com/onedrive";

class LiveTest : public EmulatorTest {
 protected:
  // The client must be registered before any sign-in. A failed ASSERT in SetUp makes GoogleTest
  // skip the test body, so no test runs without the client.
  void SetUp() override {
    EmulatorTest::SetUp();
    ASSERT_TRUE(emu_->RegisterClient("live-client", "live-secret", {kLiveRedirect}));
  }
  // Walks the three browser steps: authorize page, password form, consent form. It returns the
  // Location of the closing 302 without following it, because the code stands in that address. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value, so after a
  // failure the caller may get an empty string.
  std::string SignIn() {
    // A browser sends the scope's spaces as %20.
    CHttpReply page = emu_->Get(std::string("/oauth20_authorize.srf?client_id=live-client&scope=") +
                                "wl.skydrive%20wl.offline_access%20wl.skydrive_update" +
                                "&response_type=code&redirect_uri=" + kLiveRedirect);
    EXPECT_EQ(page.status, 200);
    // The session value from the first page ties the two posts to the authorize request, and both
    // posts send the same one.
    std::string session = FormValue(page.body, "session");
    CHttpReply consent =
        PostForm("/ppsecure/post.srf", {{"session", session}, {"email", kEmail}, {"password", kPassword}});
    EXPECT_EQ(consent.status, 200);
    CHttpReply done = PostForm("/ppsecure/consent.srf", {{"session", session}, {"decision", "allow"}});
    EXPECT_EQ(done.status, 302);
    return done.Header("Location");
  }
  // The grant text is appended as it stands and may hold several parameters, so the caller must
  // encode whatever needs encoding.
  CHttpReply Token(const std::string& grant) {
    // The query form: a GET with every parameter unencoded.
    return emu_->Get(std::string("/oauth20_token.srf?client_id=live-client&redirect_uri=") + kLiveRedirect +
                     "&client_secret=live-secret&" + grant);
  }
};

TEST_F(LiveTest, SignInCodeTokensProfileAndRefresh) {
  std::string location = SignIn();
  auto pairs = QueryPairs(location);
  // Fatal, because both pairs are indexed below.
  ASSERT_EQ(pairs.size(), 2u) << location;
  EXPECT_EQ(pairs[0].first, "code");
  // rfind with position 0 can match only at the start, so this is a prefix test. The same idiom is
  // used throughout these tests.
  EXPECT_EQ(pairs[0].second.rfind("M.", 0), 0u);
  // Comparing by index also fixes the order: code first, then lc.
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"lc", "1033"}));

  CHttpReply tok = Token("code=" + pairs[0].second + "&grant_type=authorization_code");
  ASSERT_EQ(tok.status, 200) << tok.body;
  JsonPtr t = ParseJson(tok.body);
  EXPECT_EQ(JsonAt(t.get(), "token_type"), "bearer");
  EXPECT_EQ(JsonAt(t.get(), "expires_in"), "3600");
  EXPECT_EQ(JsonAt(t.get(), "scope"), kLiveScope);
  EXPECT_FALSE(JsonAt(t.get(), "user_id").empty());
  std::string refresh = JsonAt(t.get(), "refresh_token");
  // Stops here because the renewal at the end would otherwise send an empty token.
  ASSERT_FALSE(refresh.empty());

  CHttpReply me = emu_->Get("/v5.0/me?access_token=" + JsonAt(t.get(), "access_token"));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(JsonAt(ParseJson(me.body).get(), "name"), kName);

  // A code can be redeemed once. This repeats, word for word, the request that succeeded above.
  CHttpReply again = Token("code=" + pairs[0].second + "&grant_type=authorization_code");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(JsonAt(ParseJson(again.body).get(), "error"), "invalid_grant");
  // The code with "&lc=1033" glued on, as a client that keeps everything after "code=" would send it.
  std::string glued = location.substr(location.find("code=") + 5);
  // FormEncode works on name and value pairs, so the value goes in under the dummy name x and
  // substr(2) drops the leading "x=". A glued value M.1&lc=1033 is sent as M.1%26lc%3D1033, which
  // keeps lc inside the code parameter instead of becoming a parameter of its own.
  CHttpReply gluedReply = emu_->Get(std::string("/oauth20_token.srf?client_id=live-client&client_secret=live-secret") +
                                    "&redirect_uri=" + kLiveRedirect + "&grant_type=authorization_code&code=" +
                                    FormEncode({{"x", glued}}).substr(2));
  EXPECT_EQ(gluedReply.status, 400);

  // The refused replays of the code must not have cancelled the refresh token that was issued with
  // it.
  CHttpReply renewed = Token("refresh_token=" + refresh + "&grant_type=refresh_token");
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_FALSE(JsonAt(ParseJson(renewed.body).get(), "access_token").empty());
}

TEST_F(LiveTest, ProfileAndContentNeedAValidToken) {
  std::string id = emu_->PutFile(kEmail, "onedrive.pdf", "%PDF-1.4 live");
  // The content address takes the file's live_id, not the id PutFile returns, so it is read from
  // the JSON of the put just made.
  std::string liveId = JsonAt(ParseJson(emu_->LastPutJson()).get(), "live_id");
  ASSERT_EQ(liveId.rfind("file.", 0), 0u);
  std::string token = emu_->MintToken(kEmail, "live-client", 0, "live").accessToken;
  // The third argument decides whether the token is still good: the one minted with 0 is accepted
  // below, while the one with -1 must be reported as expired.
  std::string expired = emu_->MintToken(kEmail, "live-client", -1, "live").accessToken;

  CHttpCall follow;
  follow.url = "/v5.0/" + liveId + "/content?access_token=" + token;
  // Followed, the call ends in the file's bytes. The plain Get further down stops at the 302, so
  // that the redirect itself can be checked.
  follow.followRedirects = true;
  CHttpReply content = emu_->Call(follow);
  EXPECT_EQ(content.status, 200);
  EXPECT_EQ(content.body, "%PDF-1.4 live");
  CHttpReply redirect = emu_->Get("/v5.0/" + liveId + "/content?access_token=" + token);
  EXPECT_EQ(redirect.status, 302);
  // The redirect has to lead back to the emulator, so the prefix is its own base address.
  EXPECT_EQ(redirect.Header("Location").rfind(emu_->BaseUrl(), 0), 0u);

  ASSERT_TRUE(emu_->CreateAccount("eve@example.com", "Eve", "pw"));
  std::string evesToken = emu_->MintToken("eve@example.com", "live-client", 0, "live").accessToken;
  // Trouble with the token itself gives 401 with a code naming the reason, and a token from
  // AccessToken(), minted without the "live" kind, counts as invalid. A good token that reaches no
  // file gives 404. Eve's token gets the same answer for someone else's file as an unknown id
  // does, so the reply does not reveal that the file exists.
  struct Case {
    std::string url;
    long status;
    std::string code;
  } cases[] = {
      {"/v5.0/me", 401, "request_token_missing"},
      {"/v5.0/me?access_token=nonsense", 401, "request_token_invalid"},
      {"/v5.0/me?access_token=" + expired, 401, "request_token_expired"},
      {"/v5.0/me?access_token=" + AccessToken(), 401, "request_token_invalid"},
      {"/v5.0/" + liveId + "/content?access_token=" + evesToken, 404, "resource_not_found"},
      {"/v5.0/file.0.0!999999/content?access_token=" + token, 404, "resource_not_found"},
  };
  for (const auto& c : cases) {
    CHttpReply r = emu_->Get(c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(JsonAt(ParseJson(r.body).get(), "error.code"), c.code) << c.url;
  }
  (void)id;
}

// The first query names an unregistered client, the second a registered client with an address it
// did not register. In neither case is the address known to belong to the client, so the error
// must stay on the page and no Location may be sent.
TEST_F(LiveTest, UnknownClientOrRedirectGetsAPageNotARedirect) {
  const std::string queries[] = {"client_id=nobody&response_type=code&redirect_uri=" + std::string(kLiveRedirect),
                                 "client_id=live-client&response_type=code&redirect_uri=https://evil.example"};
  for (const std::string& query : queries) {
    CHttpReply r = emu_->Get("/oauth20_authorize.srf?" + query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_TRUE(r.Header("Location").empty());
  }
}

class SharePointTest : public EmulatorTest {
 protected:
  // The folder must end in a slash, since the service path is appended directly: /sites/team/
  // becomes /sites/team/_vti_bin/Webs.asmx. The page address goes into the XML unescaped and so
  // must hold no ampersand or angle bracket. The quotes in the default action are part of the
  // header value.
  CHttpReply WebUrlFromPageUrl(const std::string& folder, const std::string& pageUrl,
                               const std::string& action = "\"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\"") {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Body><WebUrlFromPageUrl xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\"><pageUrl>" +
        pageUrl + "</pageUrl></WebUrlFromPageUrl></soap:Body></soap:Envelope>";
    return Send("POST", folder + "_vti_bin/Webs.asmx",
                {"Content-Type: text/xml; charset=utf-8", "SOAPAction: " + action}, body);
  }
  // A plain text search, not an XML parse, so it finds the result element only without prefix or
  // attributes. A missing element gives the empty string, which is what the fault tests expect.
  static std::string Result(const std::string& xml) {
    const std::string open = "<WebUrlFromPageUrlResult>", close = "</WebUrlFromPageUrlResult>";
    size_t a = xml.find(open), b = xml.find(close);
    return a == std::string::npos || b == std::string::npos ? "" : xml.substr(a + open.size(), b - a - open.size());
  }
};

TEST_F(SharePointTest, PageUrlResolvesToTheDeepestWeb) {
  ASSERT_EQ(emu_->PostJson("/_emulator/sharepoint/webs", "{\"url\":\"/sites/team\"}").status, 200);
  // This web is nested in the first, so a page below it matches both and the longer path has to
  // win.
  ASSERT_EQ(emu_->PostJson("/_emulator/sharepoint/webs", "{\"url\":\"/sites/team/sub\"}").status, 200);
  // The last two rows are the edge cases: the web's own address counts as a page inside it, and
  // matching ignores case while the answer keeps the registered spelling.
  struct Case {
    std::string page;
    std::string web;
  } cases[] = {
      {"/sites/team/Shared Documents/a.pdf", "/sites/team"},
      {"/sites/team/sub/Lists/x.aspx", "/sites/team/sub"},
      {"/sites/team", "/sites/team"},
      {"/SITES/TEAM/doc.pdf", "/sites/team"},
  };
  for (const auto& c : cases) {
    // Each row is posted to the same folder, so the page address alone must decide the answer,
    // even for the page in the sub web.
    CHttpReply r = WebUrlFromPageUrl("/sites/team/", emu_->BaseUrl() + c.page);
    EXPECT_EQ(r.status, 200) << c.page << r.body;
    EXPECT_NE(r.Header("Content-Type").find("text/xml"), std::string::npos);
    EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope", 0), 0u);
    EXPECT_EQ(Result(r.body), emu_->BaseUrl() + c.web) << c.page;
  }
}

TEST_F(SharePointTest, UnknownPagesAndBadCallsGetSoapFaults) {
  ASSERT_EQ(emu_->PostJson("/_emulator/sharepoint/webs", "{\"url\":\"/sites/team\"}").status, 200);
  // In turn: a path under no registered web, a foreign host whose path would match, an action that
  // does not fit the body, and an empty action.
  struct Case {
    std::string page;
    std::string action;
  } cases[] = {
      {"/sites/other/a.pdf", "\"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\""},
      {"https://elsewhere.example/sites/team/a.pdf", "\"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\""},
      {"/sites/team/a.pdf", "\"http://schemas.microsoft.com/sharepoint/soap/GetWeb\""},
      {"/sites/team/a.pdf", ""},
  };
  for (const auto& c : cases) {
    // A leading slash marks a path on the emulator; anything else is already a full address and is
    // sent unchanged.
    std::string page = c.page[0] == '/' ? emu_->BaseUrl() + c.page : c.page;
    CHttpReply r = WebUrlFromPageUrl("/", page, c.action);
    EXPECT_EQ(r.status, 500) << c.page;
    EXPECT_NE(r.body.find("<soap:Fault><faultcode>soap:Server</faultcode>"), std::string::npos) << r.body;
    EXPECT_EQ(Result(r.body), "");
  }
  // The action is the right one here, so the refusal can come only from the body.
  CHttpReply garbage = Send("POST", "/_vti_bin/Webs.asmx",
                            {"SOAPAction: \"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\""},
                            "<not-xml");
  EXPECT_EQ(garbage.status, 500);
  // An external entity is neither fetched nor expanded.
  CHttpReply xxe = Send("POST", "/_vti_bin/Webs.asmx",
                        {"SOAPAction: \"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\""},
                        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                        "<WebUrlFromPageUrl xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\"><pageUrl>&e;"
                        "</pageUrl></WebUrlFromPageUrl></soap:Body></soap:Envelope>");
  EXPECT_EQ(xxe.status, 500);
  // A passwd file normally begins with the root entry, so this text in the reply would show that
  // the entity had been read.
  EXPECT_EQ(xxe.body.find("root:"), std::string::npos);
  // Only Webs.asmx is served. Its neighbours must be absent for both methods, at the root and
  // below a site.
  for (const char* path : {"/_vti_bin/Lists.asmx", "/sites/team/_vti_bin/SiteData.asmx", "/_vti_bin/owssvr.dll"}) {
    EXPECT_EQ(Send("POST", path, {"Content-Type: text/xml"}, "<x/>").status, 404) << path;
    EXPECT_EQ(emu_->Get(path).status, 404) << path;
  }
}

}  // namespace
}  // namespace drivetest
