// signin_demo SEED_DIR: a user adds a Google account from the host's File
// page, against a cloud emulator that plays Google's rules strictly
// (--google-strict) and serves SEED_DIR as the Drive of ada@example.com:
// the "Google Drive" action, the waiting dialog, the user's browser (a
// scripted one, named in $BROWSER) on the sign-in and consent pages, the
// redirect to the plug-in's loopback listener, the token exchange with the
// PKCE verifier, the browse dialog at the new account's root, a PDF opened
// in the host from Drive. Codes, tokens and secrets are shown shortened.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fstream>
#include <sstream>

#include "demo_support.h"
#include "http/http_request.h"
#include "emulator_harness.h"
#include "core/host.h"
#include "plugin_emulator.h"
#include "registry/doc_store_site_info_registry.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "trace_transport.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;

int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
}

// Compares the text of the first column exactly and returns the first matching row, or -1 when
// there is none.
int RowOf(WindowHandle list, const std::u16string& title) {
  for (int row = 0; row < windowing::ListViewGetItemCount(list); ++row)
    if (windowing::ListViewGetItemText(list, row, 0) == title) return row;
  return -1;
}

int Fail(const std::string& what) { return demo::Failed("signin_demo", what); }

// An address with the values of its secret parameters shortened.
std::string RedactedUrl(const std::string& url) {
  // Only the values of code and state are shortened; the rest of the query passes unchanged. In
  // "cb?code=abc&x=1" the value abc is shortened and "&x=1" stays. An address without a query is
  // returned as it is.
  size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  std::string rest = url.substr(query + 1);
  for (size_t start = 0; start < rest.size();) {
    // The last pair has no '&' after it, so it ends at the end of the text. For "a=1&b=2" the
    // pairs start at 0 and 4; the next start is 8, past the size of 7, and the loop ends.
    size_t end = rest.find('&', start);
    if (end == std::string::npos) end = rest.size();
    std::string pair = rest.substr(start, end - start);
    size_t eq = pair.find('=');
    // Without '=' the position is npos and the whole pair becomes the name. The npos test below
    // then keeps it unchanged, since npos + 1 would wrap to 0 and take the name for a value.
    std::string name = pair.substr(0, eq);
    bool secret = name == "code" || name == "state";
    out += (start ? "&" : "") + (secret && eq != std::string::npos ? name + "=" + demo::Redacted(pair.substr(eq + 1)) : pair);
    start = end + 1;
  }
  return out;
}

// A missing file reads as empty text, so a browser that never wrote its log fails the check for
// the listener's request.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line counts when it contains the text anywhere, so icons, links or marks around it do not
// matter.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The user's session; a non-zero result once a step did not have its effect.
int Run(drivetest::CEmulatorHarness& emulator, Host& pdfhost, const std::string& browserLog) {
  const DeploymentSettings& s = GetDeploymentSettings();
  // A Desktop-app client, as registered with Google: any loopback port.
  if (!emulator.RegisterClient(Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix),
                               Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret), {"http://127.0.0.1"}))
    return Fail("the emulator did not take the plug-in's OAuth client");

  std::printf("the user opens the File page:\n");
  pdfhost.OpenFilePage();
  PrintLines(pdfhost.FilePageModel().Render());

  // The steps are only queued here. They run while ChooseFilePageAction below shows its modal
  // dialogs, so they must be in place before that call. The lambdas hold link, browsed and user by
  // reference, and all three live until Run returns.
  CUserDriver user;
  bool browsed = false;
  std::string link;
  user.ThenWhen(
      [&] {
        // The waiting dialog is recognised by the text of this control, so a change of that
        // wording makes the step time out.
        return windowing::GetWindowText(windowing::GetDialogItem(user.ModalWindow(), 1002)) ==
               u"Continue in your browser";
      },
      [&](CUserDriver& d) {
        WindowHandle dialog = d.ModalWindow();
        // Kept outside the step, because the dialog is gone by the time the parameters of the link
        // are checked.
        link = Utf16ToUtf8(windowing::GetWindowText(d.FindById(dialog, 1004)));
        std::printf("\nthe plug-in shows \"%s\" and opens the user's browser on Google's authorization page:\n",
                    Utf16ToUtf8(windowing::GetWindowText(d.FindById(dialog, 1002))).c_str());
        std::printf("  %s\n", RedactedUrl(link).c_str());
        std::printf("  (state and code_challenge with code_challenge_method=S256 are in it; redirect_uri is the\n"
                    "   plug-in's listener on 127.0.0.1; access_type=offline&prompt=consent ask for a refresh token)\n");
        std::printf("\nin the browser the user types ada@example.com and the password, and presses Allow;\n"
                    "the token exchange follows the listener's answer:\n");
      },
      std::chrono::seconds(60));
  // The second step waits for the browse dialog, known by its title. The minute has to cover the
  // browser's sign-in and the token exchange.
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; }, [&](CUserDriver& d) {
    std::printf("\nwhat the browser did (from its log):\n");
    // The log is read only now: the browse dialog comes after the sign-in, so the browser's
    // requests, the redirect among them, have been made. That redirect carries the code and the
    // state, hence the shortening of each line.
    std::istringstream lines(ReadText(browserLog));
    for (std::string line; std::getline(lines, line);)
      if (line != "start" && line != "done") std::printf("  %s\n", RedactedUrl(line).c_str());
    std::printf("  (the last request is the listener's: it answered \"You can close this window\" and closed)\n");
    WindowHandle list = d.FindById(d.ModalWindow(), 3009);
    std::printf("\nsigned in; the browse dialog opens at the account's root:\n%s",
                windowing::DumpWindowTree(d.ModalWindow()).c_str());
    int row = RowOf(list, u"Welcome.pdf");
    if (row < 0) return;
    std::printf("the user double-clicks Welcome.pdf\n");
    d.DoubleClickItem(list, row);
    // Set only after the double click, so false later means that the row was missing or the step
    // was never reached.
    browsed = true;
  }, std::chrono::seconds(60));
  std::printf("\nthe user chooses \"Google Drive\" on the Open page\n");
  // Returns once the whole flow is over, dialogs included; the checks below look at what it left
  // behind.
  pdfhost.ChooseFilePageAction("OpenAddPlaceGoogleDocs");
  // Tested first, because a script that got stuck would make the later checks fail too and hide
  // the cause.
  if (!user.Failures().empty()) return Fail("the user's script could not go on: " + user.FailureText());
  // The leading '&' makes sure that a whole parameter name is found and not the end of a longer
  // one.
  if (link.find("&state=") == std::string::npos || link.find("&code_challenge=") == std::string::npos)
    return Fail("the authorization request carried no state or no PKCE challenge");
  // Shows that the code came back through the browser's own request to the loopback listener.
  if (ReadText(browserLog).find("GET http://127.0.0.1:") == std::string::npos)
    return Fail("the browser was not sent back to the listener");
  if (!browsed) return Fail("the browse dialog did not list Welcome.pdf at the account's root");

  std::printf("\nthe File page now:\n");
  std::vector<std::string> page = pdfhost.FilePageModel().Render();
  PrintLines(page);
  std::printf("documents open in the host:\n");
  for (const auto& d : pdfhost.Documents().All()) std::printf("  %s (%d page(s))\n", d->path.c_str(), d->pages);
  std::printf("recent documents:\n");
  std::vector<std::string> recent = pdfhost.RenderRecentList();
  PrintLines(recent);

  // The type is selected before the lookup, so that the account is sought among the Google Drive
  // ones.
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  if (GetSiteRegistry().FindSiteKey(u"ada@example.com").empty())
    return Fail("the account ada@example.com was not stored");
  if (!HasLine(page, "[place] ada@example.com")) return Fail("the File page shows no place for ada@example.com");
  // The plug-in and the host each keep their own list of open documents, and both must hold
  // exactly one.
  if (OpenedDocuments().size() != 1 || pdfhost.Documents().All().size() != 1)
    return Fail("Welcome.pdf was not opened in the host");
  if (!HasLine(recent, "Welcome.pdf")) return Fail("the recent-documents list does not show Welcome.pdf");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: signin_demo SEED_DIR\n");
    return 2;
  }
  drivetest::CEmulatorHarness::COptions options;
  options.seedDir = argv[1];
  options.extraArgs = {"--google-strict"};  // no embedded browsers, no retired parameters
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) return Fail("the emulator did not start: " + emulator.Error());
  drivetest::PointPluginAt(emulator);
  drivetest::CPrivateRuntimeFolder runtime;

  demo::CTempFolder config("signin-demo");
  // The log lies in the temporary folder and is removed with it.
  if (config.Path().empty()) return Fail("no temporary configuration folder could be made");
  // The user's browser: a scripted one that plays the user on the emulator's pages.
  const std::string browserLog = config.Path() + "/browser.log";
  // Set before the host and the plug-in start, so that the browser process started later inherits
  // these variables.
  setenv("BROWSER", (std::string(DRIVE_BIN_DIR) + "/scripted-browser").c_str(), 1);
  setenv("SCRIPTED_BROWSER_CA", emulator.CaFile().c_str(), 1);
  setenv("SCRIPTED_BROWSER_EMAIL", "ada@example.com", 1);
  setenv("SCRIPTED_BROWSER_PASSWORD", "ada-emulator", 1);
  setenv("SCRIPTED_BROWSER_LOG", browserLog.c_str(), 1);
  unsetenv("DRIVE_GOOGLE_SIGNIN");  // the default: the user's browser

  // Wraps the curl transport. The plug-in gets only a pointer to this local object, so it is
  // declared before the host and outlives it.
  demo::CTraceTransport trace(net::CurlNetTransport());
  SetHttpTransport(&trace);
  HostOptions hostOptions;
  hostOptions.configFolder = config.Path();
  Host pdfhost(hostOptions);
  if (!pdfhost.LoadPluginFromEntry(&LinkedEntry, "the Google Drive plug-in")) return Fail("the plug-in did not start");
  int result = Run(emulator, pdfhost, browserLog);
  // Goes by the host's list, taking the first document until none is left. The handle is the
  // address of the host's document object, hence the cast.
  while (!pdfhost.Documents().All().empty())
    pdfhost.CloseDocument(reinterpret_cast<PhDocument>(pdfhost.Documents().All().front().get()));
  pdfhost.UnloadPlugin();
  // Withdrawn only after the unload, so that requests made while closing still have a transport,
  // and before the trace object goes out of scope.
  SetHttpTransport(nullptr);
  return result;
}
