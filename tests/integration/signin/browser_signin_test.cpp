// Signing in to Google as a user does it with the built module: the
// "Google Drive" action, the waiting dialog, the user's browser (the
// scripted one, in $BROWSER) on the strict emulator's pages, the loopback
// listener, the token exchange with PKCE, and what a token that stops
// working leads to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "emulator_harness.h"
#include "core/host.h"
#include "plugin_emulator.h"
#include "google_signin.h"
#include "scripted_browser.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "windowing/testing/user_driver.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;

// The built module itself, loaded as a shared library through its path, so the tests drive what
// users get and not classes linked into the test.
const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "correct horse";

// One strict emulator serves the whole run, and the fixture resets it before its tests. `current`
// lends it out without ownership: it is null until SetUp has passed its checks, so when the
// emulator fails to start, the fixture's own ASSERT_NE stops the test instead of using a dead
// pointer.
class StrictEmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    drivetest::CEmulatorHarness::COptions options;
    options.extraArgs = {"--google-strict"};
    emulator_ = std::make_unique<drivetest::CEmulatorHarness>(options);
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    drivetest::PointPluginAt(*emulator_);
    // These variables are set before a Host loads the module, and the last argument, 1, overwrites
    // what the developer's shell may have set. The browser is a child process and inherits them,
    // which is how it learns the emulator's certificate, the account and the password.
    setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator_->BaseUrl().c_str(), 1);
    // Removed rather than set, so an inherited value such as "embedded" can't choose the other
    // kind of sign-in.
    unsetenv("DRIVE_GOOGLE_SIGNIN");  // the default: the user's browser
    setenv("BROWSER", (std::string(DRIVE_BIN_DIR) + "/scripted-browser").c_str(), 1);
    setenv("SCRIPTED_BROWSER_CA", emulator_->CaFile().c_str(), 1);
    setenv("SCRIPTED_BROWSER_EMAIL", kEmail, 1);
    setenv("SCRIPTED_BROWSER_PASSWORD", kPassword, 1);
    current = emulator_.get();
  }
  void TearDown() override {
    // Cleared before the emulator goes, so the borrowed pointer does not dangle.
    current = nullptr;
    emulator_.reset();
  }
  static inline drivetest::CEmulatorHarness* current = nullptr;

 private:
  std::unique_ptr<drivetest::CEmulatorHarness> emulator_;
};
// The initializer registers the environment during static initialization, before RUN_ALL_TESTS.
// GoogleTest takes ownership and deletes it; the variable exists to make the call happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StrictEmulatorEnvironment);

// A file that does not exist gives an empty string, not a failure. WaitForBrowser depends on this
// when no browser has written its log yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Refused(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(fd);
  return refused;
}

// A raw request to the listener; the answer's first line.
std::string SendToListener(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "refused";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the listener closes the connection, since an answer may arrive in several pieces.
  // The call blocks until then.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // Keeps the status line: "HTTP/1.1 404 Not Found\r\n..." becomes "HTTP/1.1 404 Not Found".
  // Without a line end, find gives npos and the answer is returned whole.
  return answer.substr(0, answer.find("\r\n"));
}

std::string QueryValue(const std::string& url, const std::string& name) {
  size_t at = url.find("&" + name + "=");
  if (at == std::string::npos) at = url.find("?" + name + "=");
  if (at == std::string::npos) return {};
  at += name.size() + 2;
  // For the last parameter the second find gives npos; the length is then huge and substr cuts it
  // at the end of the string.
  return url.substr(at, url.find('&', at) - at);
}

// The tests share one pattern. Steps for the scripted user are queued first, then the File page
// action or the Browse click starts the sign-in, and the steps run as their dialogs appear. What
// the sign-in left is then read from four places: the host's settings, its message boxes, the
// emulator's request log and the browser's log.
class BrowserSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = StrictEmulatorEnvironment::current;
    ASSERT_NE(emu_, nullptr);
    // Reset comes before the account and the clients are made, because the emulator still holds
    // what the test before this one did.
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Ann", kPassword));
    // The settings may hold several client credentials. Registering them all means that the
    // emulator knows whichever one the module signs in with.
    const DeploymentSettings& s = GetDeploymentSettings();
    // A Desktop-app client: its loopback redirect takes any port.
    for (const ServiceCredentials& set : s.credentialSets)
      ASSERT_TRUE(emu_->RegisterClient(unicode::Utf16ToUtf8(set.googleClientId + s.googleClientIdSuffix),
                                       unicode::Utf16ToUtf8(set.googleClientSecret),
                                       {unicode::Utf16ToUtf8(s.googleRedirectUri), "http://127.0.0.1"}));
    // mkdtemp writes the unique name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/browser-signin-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    browserLog_ = folder_ + "/browser.log";
    // A log for this test alone. WaitForBrowser compares counts in it, and lines from another
    // test's browser would upset them.
    setenv("SCRIPTED_BROWSER_LOG", browserLog_.c_str(), 1);
    // Set again for each test, because the environment outlives a test and some of them change the
    // decision to "deny" or "none".
    setenv("SCRIPTED_BROWSER_DECISION", "allow", 1);
    HostOptions options;
    options.configFolder = folder_ + "/config";
    std::filesystem::create_directories(options.configFolder);
    host_ = std::make_unique<Host>(options);
    ASSERT_TRUE(host_->LoadPlugin(kPluginPath));
    ASSERT_EQ(host_->Plugin()->initResult, 1);
    host_->OpenFilePage();
  }
  // The order matters. The browser finishes first, since it may still be writing its log. The
  // module is unloaded next, so that it can let go of the host's objects, and these are counted
  // while the host still exists. The folder goes last, when the host no longer uses it.
  void TearDown() override {
    WaitForBrowser();
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u) << "host objects left behind";
    host_.reset();
    // A browser the plug-in started may only now be starting, and log into
    // the folder while it goes: removing is tried again (bounded).
    std::error_code error;
    // At most 100 tries 20 ms apart, about two seconds of waiting. The overload with an error_code
    // reports a failure instead of throwing, and a folder that is already gone counts as success.
    for (int i = 0; i < 100; ++i) {
      std::filesystem::remove_all(folder_, error);
      if (!error) break;
      ::usleep(20000);
    }
    EXPECT_FALSE(error) << "the test's folder could not be removed: " << error.message();
  }

  // Every browser that started has finished (it logs "start" first and
  // "done" last); it runs beside the host, as a user's does. Bounded.
  void WaitForBrowser() {
    // Counts occurrences of the text; the newline in the argument ties the match to the end of a
    // log line.
    auto count = [](const std::string& log, const std::string& line) {
      int n = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
      return n;
    };
    // Up to 3000 rounds of 10 ms, about 30 seconds. Equal counts end the wait, and that includes 0
    // and 0: a browser that has not yet logged "start" is not waited for.
    for (int i = 0; i < 3000; ++i) {
      std::string log = ReadFile(browserLog_);
      if (count(log, "start\n") == count(log, "done\n")) return;
      ::usleep(10000);
    }
    ADD_FAILURE() << "the browser did not finish";
  }

  // Knows the dialog by the text in its control 1002, because other modal windows, such as the
  // browse dialog, come up in the same sign-in. The result 0 for those lets callers wait both for
  // the dialog to appear and for it to go away.
  WindowHandle WaitingDialog(CUserDriver& d) {
    WindowHandle modal = d.ModalWindow();
    return windowing::GetWindowText(windowing::GetDialogItem(modal, 1002)) == u"Continue in your browser" ? modal : 0;
  }
  // The link the waiting dialog offers.
  std::string Link(CUserDriver& d) { return unicode::Utf16ToUtf8(windowing::GetWindowText(d.FindById(WaitingDialog(d), 1004))); }
  static int PortOf(const std::string& link) {
    std::string redirect = drivetest::PercentDecoded(QueryValue(link, "redirect_uri"));
    return std::atoi(redirect.substr(redirect.rfind(':') + 1).c_str());
  }

  // Picks the places out of the rendered page by their "[place]" mark. One stored account shows as
  // two such lines, so 2 is the expected size after a sign-in, and also after a second one for the
  // same account.
  std::vector<std::string> Places() {
    std::vector<std::string> places;
    for (const std::string& line : host_->FilePageModel().Render())
      if (line.find("[place]") != std::string::npos) places.push_back(line);
    return places;
  }
  bool AccountStored() {
    for (const std::string& name : host_->Settings().Names("Google-Docs\\Sites"))
      if (name.find(std::string("@") + kEmail) != std::string::npos) return true;
    return false;
  }
  // Compares the path alone, without the query, and counts from the last Reset or ClearRequests.
  int Requests(const std::string& path) {
    auto log = emu_->Requests();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.path == path; }));
  }
  // Signs in from the Open page with the browser allowing, and leaves the browse dialog.
  void AddAccount() {
    CUserDriver user;
    // The waiting dialog is modal first, so the step goes by the title "Open" and gets a minute
    // for the browser to sign in before that. An ASSERT that fails in this helper returns from the
    // helper, not from the test that called it.
    user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; },
                  [](CUserDriver& d) { d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel)); },
                  std::chrono::seconds(60));
    ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
    ASSERT_TRUE(user.Failures().empty()) << user.FailureText();
    ASSERT_TRUE(AccountStored());
    // The action can return while the browser is still reading its last page. Waiting here keeps
    // its traffic apart from what the test does next.
    WaitForBrowser();
  }
  // The account page's Browse button, from the account's place on the Open page.
  void ClickBrowse(CUserDriver& user) {
    WindowHandle pane = host_->SelectFilePlace("File_Main_FilePageOpen", std::string("Google_") + kEmail);
    ASSERT_NE(pane, windowing::kNoWindow);
    WindowHandle container = windowing::FindDescendant(pane, 3003);
    // The clickable button is the container's content; the container itself is clicked when it has
    // none.
    WindowHandle button = windowing::ContainerGetContent(container);
    user.Click(button ? button : container);
  }

  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<Host> host_;
  std::string folder_;
  std::string browserLog_;
};

TEST_F(BrowserSignIn, AddsAnAccountFromTheOpenPageThroughTheUsersBrowser) {
  CUserDriver user;
  std::string link;
  std::u16string heading;
  // The link has to be read while the dialog is up. Copy link leaves the dialog open, so it is the
  // browser's answer that closes it and lets the second step meet the browse dialog.
  user.ThenWhen([&] { return WaitingDialog(user) != 0; }, [&](CUserDriver& d) {
    link = Link(d);
    d.Click(d.FindById(WaitingDialog(d), 1005));  // Copy link
  });
  std::string browseCaption;
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; },
                [&](CUserDriver& d) {
                  browseCaption = "Open";
                  d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                },
                std::chrono::seconds(60));
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_EQ(browseCaption, "Open") << "the browse dialog opened at the root, in Open mode";

  // The request the browser was given: loopback redirect, state, S256 challenge, consent.
  EXPECT_EQ(link.rfind("https://127.0.0.1:" + std::to_string(emu_->Port()) + "/o/oauth2/v2/auth?", 0), 0u) << link;
  const int port = PortOf(link);
  ASSERT_GT(port, 0);
  // QueryValue does not decode, so the expected values are written in their encoded form.
  EXPECT_EQ(QueryValue(link, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port));
  // 43 characters is what 32 bytes make in base64url without padding: 256 bits at 6 bits a
  // character, rounded up. The SHA-256 challenge has the same length for the same reason.
  EXPECT_EQ(QueryValue(link, "state").size(), 43u);
  EXPECT_EQ(QueryValue(link, "code_challenge").size(), 43u);
  EXPECT_EQ(QueryValue(link, "code_challenge_method"), "S256");
  EXPECT_EQ(QueryValue(link, "access_type"), "offline");
  EXPECT_EQ(QueryValue(link, "prompt"), "consent");
  // Empty here means absent. The strict emulator answers 400 to a request that carries this
  // parameter, and "prompt" asks for the consent instead.
  EXPECT_EQ(QueryValue(link, "approval_prompt"), "");
  EXPECT_EQ(QueryValue(link, "scope"), "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive");

  // The browser followed Google's redirect to the listener, which then closed.
  WaitForBrowser();
  // Read after WaitForBrowser, since before that the log may lack the final request to the
  // listener.
  std::string browsed = ReadFile(browserLog_);
  EXPECT_NE(browsed.find("GET http://127.0.0.1:" + std::to_string(port) + "/?code="), std::string::npos) << browsed;
  EXPECT_NE(browsed.find("&state=" + QueryValue(link, "state")), std::string::npos) << browsed;
  EXPECT_TRUE(Refused(port)) << "the listener takes one answer";
  EXPECT_EQ(SendToListener(port, "GET /?state=x&code=y HTTP/1.1\r\n\r\n"), "refused");

  EXPECT_TRUE(AccountStored());
  EXPECT_EQ(Places().size(), 2u);
  EXPECT_TRUE(host_->Boxes().Shown().empty());
  EXPECT_EQ(Requests("/token"), 1) << "one exchange, its verifier accepted";
}

TEST_F(BrowserSignIn, FromTheSaveAsPageTheBrowseDialogOpensInSaveAsMode) {
  CUserDriver user;
  bool saveAs = false;
  // Goes by the visible name row and not by the title, because that row is what tells Save As from
  // Open.
  user.ThenWhen([&] { return windowing::IsWindowVisible(user.FindById(user.ModalWindow(), 3014)); },
                [&](CUserDriver& d) {
                  saveAs = true;
                  d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                },
                std::chrono::seconds(60));
  ASSERT_TRUE(host_->ChooseFilePageAction("SaveAsAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_TRUE(saveAs) << "the browse dialog showed the name row of Save As";
  EXPECT_TRUE(AccountStored());
}

TEST_F(BrowserSignIn, DenyingAccessStoresNothingAndShowsNothing) {
  setenv("SCRIPTED_BROWSER_DECISION", "deny", 1);
  // No user steps are queued: the denial that the browser brings back has to close the waiting
  // dialog by itself, or this call would not return.
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_FALSE(AccountStored());
  EXPECT_TRUE(Places().empty());
  EXPECT_TRUE(host_->Boxes().Shown().empty());
  // A denial carries no code, so there is nothing to exchange.
  EXPECT_EQ(Requests("/token"), 0);
  WaitForBrowser();
  EXPECT_NE(ReadFile(browserLog_).find("error=access_denied"), std::string::npos);
}

// The user goes away from the browser: the waiting dialog's Cancel ends it.
TEST_F(BrowserSignIn, CancelInTheWaitingDialogClosesTheListener) {
  // With "none" the scripted browser gives no answer, so the dialog stays until the user acts.
  setenv("SCRIPTED_BROWSER_DECISION", "none", 1);
  CUserDriver user;
  int port = 0;
  user.ThenWhen([&] { return WaitingDialog(user) != 0; }, [&](CUserDriver& d) {
    // The port is taken before the click, because the link goes away with the dialog.
    port = PortOf(Link(d));
    d.Click(d.FindById(WaitingDialog(d), windowing::kIdCancel));
  });
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  // Without this check a link that was never read would leave port 0, and Refused(0) would pass
  // for the wrong reason.
  ASSERT_GT(port, 0);
  EXPECT_TRUE(Refused(port));
  EXPECT_FALSE(AccountStored());
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

TEST_F(BrowserSignIn, AnAnswerWithAnotherStateEndsTheSignInWithNothingStored) {
  setenv("SCRIPTED_BROWSER_DECISION", "none", 1);
  CUserDriver user;
  std::string answer;
  user.ThenWhen([&] { return WaitingDialog(user) != 0; }, [&](CUserDriver& d) {
    // A code that some other page sent this way, with a state that is not ours.
    answer = SendToListener(PortOf(Link(d)), "GET /?code=4/attacker&state=forged HTTP/1.1\r\nHost: x\r\n\r\n");
  });
  // The listener tells the dialog from its own thread: the user waits for it to close.
  user.ThenWhen([&] { return WaitingDialog(user) == 0; }, [](CUserDriver&) {});
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  // The same status line as for plain garbage, but with another effect: a well-formed answer with
  // the wrong state ends the sign-in, while garbage leaves it waiting.
  EXPECT_EQ(answer, "HTTP/1.1 400 Bad Request");
  EXPECT_FALSE(AccountStored());
  EXPECT_EQ(Requests("/token"), 0) << "the forged code was never exchanged";
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

TEST_F(BrowserSignIn, GarbageOnTheListenerDoesNotStopTheRealAnswer) {
  setenv("SCRIPTED_BROWSER_DECISION", "none", 1);
  CUserDriver user;
  std::string garbage, favicon;
  user.ThenWhen([&] { return WaitingDialog(user) != 0; }, [&](CUserDriver& d) {
    // Both bad requests and the real sign-in use this one link, so they reach the same listener.
    // It answers from its own thread, which is why the step can wait here for the replies while
    // the dialog is open.
    std::string link = Link(d);
    garbage = SendToListener(PortOf(link), "\x16\x03\x01\x02 not http\r\n\r\n");
    favicon = SendToListener(PortOf(link), "GET /favicon.ico HTTP/1.1\r\n\r\n");
    // Then the user signs in in the browser after all.
    drivetest::BrowserScript script;
    script.caFile = emu_->CaFile();
    script.email = kEmail;
    script.password = kPassword;
    drivetest::PlayBrowser(link, script);
  });
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; },
                [](CUserDriver& d) { d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel)); },
                std::chrono::seconds(60));
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_EQ(garbage, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(favicon, "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(AccountStored());
}

// Google no longer takes the stored token: signing in again from the File
// page stores the new one, and the account works again.
TEST_F(BrowserSignIn, ReaddingAnAccountWithARevokedTokenStoresTheNewOne) {
  AddAccount();
  ASSERT_EQ(emu_->PostJson("/_emulator/revoke", std::string("{\"email\":\"") + kEmail + "\"}").status, 200);
  // The second sign-in starts from the Open page like the first and does not depend on the revoked
  // token.
  AddAccount();
  EXPECT_EQ(Places().size(), 2u) << "no second place";

  CUserDriver user;
  bool browsing = false;
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; }, [&](CUserDriver& d) {
    browsing = true;
    d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
  });
  ClickBrowse(user);
  // The click itself does not wait for the browse dialog, so the test does. A failed user step
  // ends the wait too, and is reported without running out the limit.
  user.WaitUntil([&] { return browsing || !user.Failures().empty(); }, 100000);
  EXPECT_TRUE(browsing) << "the account's page opens the browse dialog with the stored token";
  // An old token still in use would have brought up the question whether to sign in again.
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

TEST_F(BrowserSignIn, ARevokedTokenAtBrowseOffersToSignInAgainAndGoesOn) {
  AddAccount();
  ASSERT_EQ(emu_->PostJson("/_emulator/revoke", std::string("{\"email\":\"") + kEmail + "\"}").status, 200);
  emu_->ClearRequests();
  // The answer is queued before the click, as the question comes up while the action is running.
  // Yes leads to the waiting dialog, the browser's sign-in and then the browse dialog.
  host_->Boxes().QueueAnswer(windowing::kIdYes);
  CUserDriver user;
  std::string link;
  bool browsing = false;
  user.ThenWhen([&] { return WaitingDialog(user) != 0; }, [&](CUserDriver& d) { link = Link(d); },
                std::chrono::seconds(60));
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; },
                [&](CUserDriver& d) {
                  browsing = true;
                  d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                },
                std::chrono::seconds(60));
  ClickBrowse(user);
  user.WaitUntil([&] { return browsing || !user.Failures().empty(); }, 1000000);
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  // A fatal check, because the lines below index the first box.
  ASSERT_EQ(host_->Boxes().Shown().size(), 1u);
  EXPECT_EQ(host_->Boxes().Shown()[0].text,
            u"Google Drive needs you to sign in again as ann@example.com.\r\nDo you want to sign in now?");
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 0x34);
  // The new sign-in names the account whose token failed, with "@" encoded as %40.
  EXPECT_EQ(QueryValue(link, "login_hint"), "ann%40example.com");
  EXPECT_TRUE(browsing) << "the action went on after the new sign-in";
}

// The browse dialog stays open past the access token's hour: the next folder
// opens after one refresh.
TEST_F(BrowserSignIn, AnExpiredAccessTokenInAnOpenBrowseDialogIsRefreshedOnce) {
  std::string folderId = emu_->PutFolder(kEmail, "Projects");
  ASSERT_FALSE(folderId.empty());
  CUserDriver user;
  bool opened = false;
  std::vector<drivetest::CLoggedRequest> during;
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; },
                [&](CUserDriver& d) {
                  // Cleared once the dialog is open, so that the sign-in's own token exchange is
                  // not counted as a refresh. The clock moves after that too: the token in use
                  // must have been valid when the dialog opened, and 3700 seconds takes it past
                  // its hour.
                  emu_->ClearRequests();
                  ASSERT_TRUE(emu_->AdvanceClock(3700));
                  WindowHandle list = d.FindById(d.ModalWindow(), 3009);
                  for (int row = 0; row < windowing::ListViewGetItemCount(list); ++row)
                    if (windowing::ListViewGetItemText(list, row, 0) == u"Projects") d.DoubleClickItem(list, row);
                },
                std::chrono::seconds(60));
  // The folder's load runs within the double-click: this step comes after it.
  user.Then([&](CUserDriver& d) {
    // Copied before Cancel, so that requests made while closing stay out of the counts.
    during = emu_->Requests();
    // The folder's listing: a files.list page that names it as parent.
    for (const auto& r : during)
      if (r.path == "/drive/v2/files" && r.query.find(folderId) != std::string::npos && r.status == 200) opened = true;
    d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
  });
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_TRUE(opened) << "the folder opened";
  int refreshes = 0, refused = 0;
  // The expected course is a request answered 401, one call to /token, and the request sent again
  // with success. More refreshes or more 401s would mean that the new token was not taken over by
  // the requests that followed.
  for (const auto& r : during) {
    if (r.path == "/token") ++refreshes;
    if (r.status == 401) ++refused;
  }
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(refused, 1) << "one request met the expired token, and was sent again";
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

}  // namespace
