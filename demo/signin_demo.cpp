// signin_demo SEED_DIR: a user adds a Google account from the host's File
// page, against a cloud emulator serving SEED_DIR as the Drive of
// ada@example.com: the "Google Drive" action, the sign-in page in the
// embedded browser (e-mail, password, Allow), the browse dialog at the new
// account's root, a PDF picked and opened in the host from Drive.
#include <cstdio>
#include <filesystem>
#include <string>

#include "browser/web_view.h"
#include "emulator_harness.h"
#include "host/core/host.h"
#include "plugin_emulator.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: signin_demo SEED_DIR\n");
    return 2;
  }
  drivetest::CEmulatorHarness::COptions options;
  options.seedDir = argv[1];
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) return 1;
  drivetest::PointPluginAt(emulator);
  setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator.BaseUrl().c_str(), 1);
  drivetest::CPrivateRuntimeFolder runtime;

  std::filesystem::path config = std::filesystem::temp_directory_path() / ("signin-demo-" + std::to_string(getpid()));
  HostOptions hostOptions;
  hostOptions.configFolder = config.string();
  Host pdfhost(hostOptions);
  pdfhost.LoadPluginFromEntry(&LinkedEntry, "the Google Drive plug-in");
  const DeploymentSettings& s = GetDeploymentSettings();
  emulator.RegisterClient(Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix),
                          Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret), {Utf16ToUtf8(s.googleRedirectUri)});

  std::printf("the user opens the File page:\n");
  pdfhost.OpenFilePage();
  PrintLines(pdfhost.FilePageModel().Render());

  CUserDriver user;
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
    std::printf("the user double-clicks Welcome.pdf\n");
    d.DoubleClickItem(list, RowOf(list, u"Welcome.pdf"));
  });
  std::printf("\nthe user chooses \"Google Drive\" on the Open page\n");
  pdfhost.ChooseFilePageAction("OpenAddPlaceGoogleDocs");
  for (const std::string& failure : user.Failures()) std::printf("  (the script could not: %s)\n", failure.c_str());

  std::printf("\nthe File page now:\n");
  PrintLines(pdfhost.FilePageModel().Render());
  std::printf("documents open in the host:\n");
  for (const auto& d : pdfhost.Documents().All()) std::printf("  %s (%d page(s))\n", d->path.c_str(), d->pages);
  std::printf("recent documents:\n");
  PrintLines(pdfhost.RenderRecentList());
  bool opened = OpenedDocuments().size() == 1;
  while (!pdfhost.Documents().All().empty())
    pdfhost.CloseDocument(reinterpret_cast<PhDocument>(pdfhost.Documents().All().front().get()));
  pdfhost.UnloadPlugin();
  std::filesystem::remove_all(config);
  return opened ? 0 : 1;
}
