// signin_demo SEED_DIR: a user adds a Google account from the host's File
// page, against a cloud emulator serving SEED_DIR as the Drive of
// ada@example.com: the "Google Drive" action, the sign-in page in the
// embedded browser (e-mail, password, Allow), the browse dialog at the new
// account's root, a PDF picked and opened in the host from Drive.
#include <cstdio>
#include <filesystem>
#include <string>

#include "browser/web_view.h"
#include "demo_support.h"
#include "emulator_harness.h"
#include "host/core/host.h"
#include "plugin_emulator.h"
#include "registry/doc_store_site_info_registry.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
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

int RowOf(WindowHandle list, const std::u16string& title) {
  for (int row = 0; row < windowing::ListViewGetItemCount(list); ++row)
    if (windowing::ListViewGetItemText(list, row, 0) == title) return row;
  return -1;
}

int Fail(const std::string& what) { return demo::Failed("signin_demo", what); }

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The user's session; a non-zero result once a step did not have its effect.
int Run(drivetest::CEmulatorHarness& emulator, Host& pdfhost) {
  const DeploymentSettings& s = GetDeploymentSettings();
  if (!emulator.RegisterClient(Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix),
                               Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret), {Utf16ToUtf8(s.googleRedirectUri)}))
    return Fail("the emulator did not take the plug-in's OAuth client");

  std::printf("the user opens the File page:\n");
  pdfhost.OpenFilePage();
  PrintLines(pdfhost.FilePageModel().Render());

  CUserDriver user;
  bool browsed = false;
  auto view = [](CUserDriver& d) { return d.FindById(d.ModalWindow(), 3002); };
  auto showing = [&](const char* formId) {
    return [&, formId] {
      WindowHandle v = view(user);
      if (!v || browser::IsLoading(v)) return false;
      auto forms = browser::Forms(v);
      return !forms.empty() && forms[0].id == formId;
    };
  };
  user.ThenWhen(showing("signin"), [&](CUserDriver& d) {
    std::printf("\nthe sign-in dialog shows %s\n", browser::CurrentUrl(view(d)).c_str());
    std::printf("the user types ada@example.com and the password, and presses Next\n");
    browser::SubmitForm(view(d), 0, {{"email", "ada@example.com"}, {"password", "ada-emulator"}}, "signin=next");
  });
  user.ThenWhen(showing("consent"), [&](CUserDriver& d) {
    std::printf("the consent page asks for Drive; the user presses Allow\n");
    browser::SubmitForm(view(d), 0, {}, "decision=allow");
  });
  user.ThenWhen([&] { return windowing::GetWindowText(user.ModalWindow()) == u"Open"; }, [&](CUserDriver& d) {
    WindowHandle list = d.FindById(d.ModalWindow(), 3009);
    std::printf("\nsigned in; the browse dialog opens at the account's root:\n%s",
                windowing::DumpWindowTree(d.ModalWindow()).c_str());
    int row = RowOf(list, u"Welcome.pdf");
    if (row < 0) return;
    std::printf("the user double-clicks Welcome.pdf\n");
    d.DoubleClickItem(list, row);
    browsed = true;
  });
  std::printf("\nthe user chooses \"Google Drive\" on the Open page\n");
  pdfhost.ChooseFilePageAction("OpenAddPlaceGoogleDocs");
  if (!user.Failures().empty()) return Fail("the user's script could not go on: " + user.FailureText());
  if (!browsed) return Fail("the browse dialog did not list Welcome.pdf at the account's root");

  std::printf("\nthe File page now:\n");
  std::vector<std::string> page = pdfhost.FilePageModel().Render();
  PrintLines(page);
  std::printf("documents open in the host:\n");
  for (const auto& d : pdfhost.Documents().All()) std::printf("  %s (%d page(s))\n", d->path.c_str(), d->pages);
  std::printf("recent documents:\n");
  std::vector<std::string> recent = pdfhost.RenderRecentList();
  PrintLines(recent);

  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  if (GetSiteRegistry().FindSiteKey(u"ada@example.com").empty())
    return Fail("the account ada@example.com was not stored");
  if (!HasLine(page, "[place] ada@example.com")) return Fail("the File page shows no place for ada@example.com");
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
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) return Fail("the emulator did not start: " + emulator.Error());
  drivetest::PointPluginAt(emulator);
  setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator.BaseUrl().c_str(), 1);
  drivetest::CPrivateRuntimeFolder runtime;

  demo::CTempFolder config("signin-demo");
  if (config.Path().empty()) return Fail("no temporary configuration folder could be made");
  HostOptions hostOptions;
  hostOptions.configFolder = config.Path();
  Host pdfhost(hostOptions);
  if (!pdfhost.LoadPluginFromEntry(&LinkedEntry, "the Google Drive plug-in")) return Fail("the plug-in did not start");
  int result = Run(emulator, pdfhost);
  while (!pdfhost.Documents().All().empty())
    pdfhost.CloseDocument(reinterpret_cast<PhDocument>(pdfhost.Documents().All().front().get()));
  pdfhost.UnloadPlugin();
  return result;
}
