// The emulator playing Google's rules for desktop apps under --google-strict
// (loopback redirects, PKCE, state, embedded browsers, retired parameters,
// revocation), and the plug-in's embedded dialog meeting them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "browser/web_view.h"
#include "emulator_harness.h"
#include "google_signin.h"
#include "linked_plugin_host.h"
#include "plugin_emulator.h"
#include "scripted_browser.h"
#include "signin/oauth_request.h"
#include "windowing/testing/user_driver.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;

constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "correct horse";
// The two clients differ in the redirect they register: the desktop one has a loopback address
// without a port, the web one a fixed https address.
constexpr const char* kDesktopClient = "desktop-client.apps.googleusercontent.com";
constexpr const char* kWebClient = "web-client.apps.googleusercontent.com";

// The emulator is shared by the tests of this file and lent out through `current`, which stays
// null if starting it fails. "embedded" makes the module show the sign-in page in its own dialog
// instead of the user's browser.
class StrictEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    drivetest::CEmulatorHarness::COptions options;
    options.extraArgs = {"--google-strict"};
    emulator_ = std::make_unique<drivetest::CEmulatorHarness>(options);
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    drivetest::PointPluginAt(*emulator_);
    setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator_->BaseUrl().c_str(), 1);
    setenv("DRIVE_GOOGLE_SIGNIN", "embedded", 1);
    current = emulator_.get();
  }
  void TearDown() override {
    // The pointer is cleared first, so it does not outlive the emulator it points to.
    current = nullptr;
    emulator_.reset();
  }
  static inline drivetest::CEmulatorHarness* current = nullptr;

 private:
  std::unique_ptr<drivetest::CEmulatorHarness> emulator_;
};
// Registered during static initialization, which is before the tests run. GoogleTest owns the
// object from here on.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StrictEnvironment);

// The helpers follow a sign-in from end to end. AuthorizeUrl builds the request, Authorize fetches
// its first page, RedirectAfterAllow plays the user through to the redirect, Param reads a value
// out of that redirect, and Exchange trades the code for tokens.
class GoogleRules : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = StrictEnvironment::current;
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Ann", kPassword));
    // Registered without a port; the cases below use it with several ports, as a listener on a
    // free port needs.
    ASSERT_TRUE(emu_->RegisterClient(kDesktopClient, "desktop-secret", {"http://127.0.0.1"}));
    ASSERT_TRUE(emu_->RegisterClient(kWebClient, "web-secret", {"https://app.example/callback"}));
  }
  // The redirect and the scope are encoded here, but `client` and `extra` go in as they are. So
  // `extra` has to start with "&" and bring its values already encoded, as in "&state=s%2Bt%3D1".
  std::string AuthorizeUrl(const std::string& client, const std::string& redirect, const std::string& extra) {
    return emu_->BaseUrl() + "/o/oauth2/v2/auth?client_id=" + client + "&redirect_uri=" +
           drivetest::FormEncoded(redirect) + "&scope=" + drivetest::FormEncoded("https://www.googleapis.com/auth/drive") +
           "&response_type=code" + extra;
  }
  // The page the authorization request shows a desktop browser.
  drivetest::CHttpReply Authorize(const std::string& url, const std::string& agent =
                                                              "Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0") {
    return emu_->Get(url, {"User-Agent: " + agent});
  }
  // Where Google sends the browser after the user allowed (the listener is not there).
  std::string RedirectAfterAllow(const std::string& url) {
    drivetest::BrowserScript script;
    script.caFile = emu_->CaFile();
    script.email = kEmail;
    script.password = kPassword;
    // The first 302 among the pages is the redirect that carries the answer. A sign-in that stops
    // at an error page has none, and the empty result makes the caller's check fail.
    for (const auto& page : drivetest::PlayBrowser(url, script))
      if (page.status == 302) return page.location;
    return {};
  }
  drivetest::CHttpReply Exchange(const std::string& code, const std::string& redirect, const std::string& verifier) {
    std::string body = "grant_type=authorization_code&client_id=" + std::string(kDesktopClient) +
                       "&client_secret=desktop-secret&code=" + drivetest::FormEncoded(code) +
                       "&redirect_uri=" + drivetest::FormEncoded(redirect);
    // An empty verifier leaves the parameter out altogether, which is the "Missing code verifier."
    // case. The verifiers used here hold letters, digits, "-" and "_", so they need no encoding.
    if (!verifier.empty()) body += "&code_verifier=" + verifier;
    return emu_->Call({"POST", "/token", {"Content-Type: application/x-www-form-urlencoded"}, body});
  }
  // Reads the redirect with the plug-in's own parser, which also decodes the values. Absent and
  // empty values both come back as "", and a name other than "code" or "state" gives the error.
  static std::string Param(const std::string& url, const std::string& name) {
    auto r = ReadOAuthRedirect(url, url.substr(0, url.find_first_of("/?", 8)));
    if (!r) return "<not a redirect>";
    if (name == "code") return r->code.value_or("");
    if (name == "state") return r->state.value_or("");
    return r->error.value_or("");
  }

  drivetest::CEmulatorHarness* emu_ = nullptr;
};

TEST_F(GoogleRules, TheAuthorizationPageRefusesWhatGoogleRefuses) {
  // A row gives one request, its status and a text that the page must hold. 200 means the sign-in
  // form. An embedded browser gets 403, known by "WebView" or "wv" in its user agent, and a bad
  // parameter or redirect gets 400. The rows with near misses show that the host is compared
  // whole: "127.0.0.1.evil.example" is not loopback.
  struct Case {
    std::string client, redirect, extra, agent;
    long status;
    const char* says;
  } cases[] = {
      {kDesktopClient, "http://127.0.0.1:51234", "", "Mozilla/5.0 Firefox/115.0", 200, "id=\"signin\""},
      {kDesktopClient, "http://127.0.0.1:9", "", "Mozilla/5.0 Firefox/115.0", 200, "id=\"signin\""},
      {kDesktopClient, "http://127.0.0.1:51234", "", "Mozilla/5.0 (X11; Linux x86_64) WebView/1.0", 403,
       "disallowed_useragent"},
      {kDesktopClient, "http://127.0.0.1:51234", "", "Mozilla/5.0 (Linux; Android 13; wv) Chrome/120", 403,
       "disallowed_useragent"},
      {kDesktopClient, "http://127.0.0.1:51234", "&approval_prompt=force", "Firefox", 400, "approval_prompt"},
      {kDesktopClient, "urn:ietf:wg:oauth:2.0:oob", "", "Firefox", 400, "redirect_uri_mismatch"},
      {kDesktopClient, "http://127.0.0.1.evil.example:51234", "", "Firefox", 400, "redirect_uri_mismatch"},
      {kDesktopClient, "https://evil.example/", "", "Firefox", 400, "redirect_uri_mismatch"},
      {kWebClient, "http://127.0.0.1:51234", "", "Firefox", 400, "redirect_uri_mismatch"},
      {kWebClient, "https://app.example/callback", "", "Firefox", 200, "id=\"signin\""},
      {kDesktopClient, "http://127.0.0.1:5", "&code_challenge=abc&code_challenge_method=S512", "Firefox", 400,
       "code_challenge_method"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + c.extra + " / " + c.agent);
    drivetest::CHttpReply reply = Authorize(AuthorizeUrl(c.client, c.redirect, c.extra), c.agent);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
    // The refusal stays on the emulator's page. Redirecting would send the browser to an address
    // that has just been turned down.
    EXPECT_EQ(reply.Header("Location"), "") << "an error page never redirects";
  }
}

TEST_F(GoogleRules, TheRedirectEchoesStateThenScopeAndAuthuser) {
  // The state goes out as "s%2Bt%3D1" and must read "s+t=1" at the end, so characters with a
  // meaning of their own in a query survive the round trip.
  std::string location =
      RedirectAfterAllow(AuthorizeUrl(kDesktopClient, "http://127.0.0.1:40000", "&state=s%2Bt%3D1"));
  // rfind from position 0 tests for a prefix: the port is the one asked for, and the code comes
  // first in the query.
  ASSERT_EQ(location.rfind("http://127.0.0.1:40000/?code=", 0), 0u) << location;
  EXPECT_EQ(Param(location, "state"), "s+t=1");
  EXPECT_NE(location.find("&scope="), std::string::npos);
  EXPECT_NE(location.find("&authuser=0"), std::string::npos);
}

TEST_F(GoogleRules, PkceTiesTheCodeToItsVerifier) {
  OAuthSecrets secrets;
  ASSERT_TRUE(MakeOAuthSecrets(secrets));
  const std::string redirect = "http://127.0.0.1:40001";
  // Makes a new code at each call, tied to the same challenge. The cases need one each, because an
  // exchange spends its code even when it fails.
  auto signIn = [&] {
    return Param(RedirectAfterAllow(AuthorizeUrl(kDesktopClient, redirect,
                                                 "&code_challenge=" + secrets.challenge +
                                                     "&code_challenge_method=S256")),
                 "code");
  };
  // The second verifier has the right length and alphabet but is not the one behind the challenge;
  // the third is too short as well. Both get the same answer.
  struct Case {
    std::string verifier;
    long status;
    const char* says;
  } cases[] = {
      {"", 400, "Missing code verifier."},
      {std::string(43, 'a'), 400, "Invalid code verifier."},
      {"short", 400, "Invalid code verifier."},
      {secrets.verifier, 200, "\"refresh_token\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verifier);
    std::string code = signIn();
    ASSERT_FALSE(code.empty());
    drivetest::CHttpReply reply = Exchange(code, redirect, c.verifier);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
    if (c.status != 200) {
      EXPECT_NE(reply.body.find("\"invalid_grant\""), std::string::npos) << reply.body;
      // The right verifier no longer helps after a wrong one: the code is gone, and a new sign-in
      // is needed.
      EXPECT_EQ(Exchange(code, redirect, secrets.verifier).status, 400) << "a wrong try spends the code";
    }
  }
}

TEST_F(GoogleRules, ARevokedRefreshTokenAnswersInvalidGrant) {
  drivetest::CMintedToken minted = emu_->MintToken(kEmail, kDesktopClient);
  ASSERT_FALSE(minted.refreshToken.empty());
  auto refresh = [&] {
    return emu_->Call({"POST", "/token", {"Content-Type: application/x-www-form-urlencoded"},
                       "grant_type=refresh_token&client_id=" + std::string(kDesktopClient) +
                           "&client_secret=desktop-secret&refresh_token=" + drivetest::FormEncoded(minted.refreshToken)});
  };
  // Shows that the token works before it is revoked, so the 400 below can be put down to the
  // revocation.
  EXPECT_EQ(refresh().status, 200);
  EXPECT_EQ(emu_->PostJson("/_emulator/revoke", std::string("{\"email\":\"") + kEmail + "\"}").status, 200);
  drivetest::CHttpReply refused = refresh();
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("\"invalid_grant\""), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("Token has been expired or revoked."), std::string::npos) << refused.body;
  // An address without an account gives 404, so the 200 above also says that the account was
  // found.
  EXPECT_EQ(emu_->PostJson("/_emulator/revoke", "{\"email\":\"nobody@example.com\"}").status, 404);
}

// The embedded dialog: the strict emulator shows Google's refusal in it,
// and closing it changes nothing.
TEST_F(GoogleRules, TheEmbeddedDialogIsRefusedWithGooglesPage) {
  drivetest::CLinkedPluginHost linked;
  ASSERT_TRUE(linked.Loaded());
  ASSERT_FALSE(linked.RegisterGoogleClient(*emu_).empty());
  linked->OpenFilePage();
  CUserDriver user;
  std::string html;
  int status = 0;
  user.ThenWhen(
      [&] {
        // Three conditions are needed. The view must exist and must have stopped loading, and its
        // address must be filled in, since a view that has not started yet is not loading either.
        WindowHandle view = user.FindById(user.ModalWindow(), 3002);
        return view && !browser::IsLoading(view) && !browser::CurrentUrl(view).empty();
      },
      [&](CUserDriver& d) {
        WindowHandle view = d.FindById(d.ModalWindow(), 3002);
        // The page and the status are copied before the dialog closes, because the view goes with
        // it.
        html = browser::CurrentHtml(view);
        status = browser::CurrentStatus(view);
        d.Close(d.ModalWindow());
      });
  // Returns when the user step has closed the dialog, so the checks below see the final state.
  ASSERT_TRUE(linked->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_EQ(status, 403);
  EXPECT_NE(html.find("disallowed_useragent"), std::string::npos) << html;
  EXPECT_NE(html.find("Use a secure browser"), std::string::npos) << html;
  EXPECT_TRUE(linked->Boxes().Shown().empty());
  // Closing the refused dialog leads to no token exchange, and the settings below hold no account.
  for (const auto& r : emu_->Requests()) EXPECT_NE(r.path, "/token");
  EXPECT_EQ(linked->Settings().Names("Google-Docs\\Sites").size(), 0u);
  linked->UnloadPlugin();
}

}  // namespace
