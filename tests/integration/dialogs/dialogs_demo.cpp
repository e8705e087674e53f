// dialogs_demo: the account page and the browse dialog as a user sees them,
// over cloud-emulator's sample content (tests/data/emulator/seed).
//
// Starts the emulator with the sample account, signs that account in, gives
// it two recent folders, shows its account page, presses Browse, walks into
// "Reports", sorts by date and prints each window tree along the way.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dialogs_support.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_token_cmd.h"
#include "shell/google_drive_app.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "ui/google_site_entry_page.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

constexpr const char* kSeedAccount = "ada@example.com";

void Show(const std::string& title, windowing::WindowHandle window) {
  std::printf("\n== %s ==\n%s", title.c_str(), windowing::DumpWindowTree(window).c_str());
}

// The child of `folderLink` titled `title`, read through the plug-in's Drive client.
std::u16string FindChild(const std::u16string& folderLink, const std::u16string& title) {
  std::vector<std::u16string> links;
  DriveListing listing;
  if (!ListGoogleChildren(folderLink + u"/children", links) || !FetchGoogleItems(links, listing)) return {};
  for (const auto& [id, item] : listing)
    if (item.title == title) return item.selfLink;
  return {};
}

}  // namespace

int main() {
  drivetest::CEmulatorHarness::COptions options;
  options.seedDir = std::string(DRIVE_TEST_DATA) + "/emulator/seed";
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) {
    std::fprintf(stderr, "dialogs_demo: the emulator did not start: %s\n", emulator.Error().c_str());
    return 1;
  }
  std::printf("cloud-emulator on %s with the sample content of %s\n", emulator.BaseUrl().c_str(), kSeedAccount);
  dialogstest::PointPluginAt(emulator);
  dialogstest::CDialogsSession session(emulator);
  std::string refresh = session.Ready() ? session.AddAccount(kSeedAccount, "Ada Lovelace") : "";
  if (refresh.empty()) {
    std::fprintf(stderr, "dialogs_demo: could not sign the sample account in\n");
    return 1;
  }

  // Two recent folders, as opening documents from them would have left.
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  RefreshGoogleAccessToken(Utf8ToUtf16(refresh), token);
  std::u16string root = session.FileLink("root");
  std::u16string reports = FindChild(root, u"Reports");
  std::u16string archive = reports.empty() ? u"" : FindChild(reports, u"Archive");
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.AddRecentFolder(Utf8ToUtf16(kSeedAccount), u"Archive", archive);
  registry.AddRecentFolder(Utf8ToUtf16(kSeedAccount), u"Reports", reports);

  CGoogleSiteEntryPage page(Utf8ToUtf16(kSeedAccount), kBrowseOpen);
  if (!page.Create(session.HostApp().MainWindow())) {
    std::fprintf(stderr, "dialogs_demo: the account page did not open\n");
    return 1;
  }
  Show("Account page of " + std::string(kSeedAccount) + " (File > Open)", page.Window());

  windowing::testing::CUserDriver user;
  bool done = false;
  auto list = [&](windowing::testing::CUserDriver& d) { return d.FindById(d.ModalWindow(), kBrowseListId); };
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Browse pressed: the root folder, sorted by name", d.ModalWindow());
    std::vector<std::string> names = dialogstest::ColumnTexts(list(d), 0);
    int row = static_cast<int>(std::find(names.begin(), names.end(), "Reports") - names.begin());
    d.DoubleClickItem(list(d), row);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Double-clicked \"Reports\"", d.ModalWindow());
    d.ClickColumnHeader(list(d), 1);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Clicked \"Date modified\": newest first", d.ModalWindow());
    d.ClickColumnHeader(list(d), 2);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Clicked \"Size\": smallest first", d.ModalWindow());
    d.PressEscape();
    done = true;
  });
  windowing::WindowHandle button =
      dialogstest::Inner(windowing::FindDescendant(page.Window(), kPageBrowseButtonId));
  if (!user.Click(button) || !user.WaitUntil([&] { return done && !user.ModalWindow(); }, 5000)) {
    std::fprintf(stderr, "dialogs_demo: %s\n", user.FailureText().c_str());
    return 1;
  }
  std::printf("\nThe browse dialog was closed with Escape.\n");
  for (const std::string& line : session.HostApp().Trace())
    if (line.rfind("progress: ", 0) == 0) std::printf("  %s\n", line.c_str());
  return 0;
}
