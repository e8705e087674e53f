// dialogs_demo: the account page and the browse dialog as a user sees them,
// over cloud-emulator's sample content (tests/data/emulator/seed).
//
// Starts the emulator with the sample account, signs that account in, gives
// it two recent folders, shows its account page, presses Browse, walks into
// "Reports", sorts by date and by size and prints each window tree along the
// way, checking at each step that the rows are in the order the header shows.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialogs_support.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "ui/google_site_entry_page.h"
#include "unicode/utf.h"
#include "util/date_value.h"
#include "windowing/testing/user_driver.h"

namespace {

constexpr const char* kSeedAccount = "ada@example.com";

void Show(const std::string& title, windowing::WindowHandle window) {
  std::printf("\n== %s ==\n%s", title.c_str(), windowing::DumpWindowTree(window).c_str());
}

int Fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "dialogs_demo: %s\n", what.c_str());
  return 1;
}

// A folder's items by title, read through the plug-in's Drive client; empty when it cannot be listed.
std::map<std::string, DocStoreFileInfo> ListFolder(const std::u16string& folderLink) {
  std::vector<std::u16string> links;
  DriveListing listing;
  std::map<std::string, DocStoreFileInfo> items;
  if (!ListGoogleChildren(folderLink + u"/children", links) || !FetchGoogleItems(links, listing)) return items;
  for (const auto& [id, item] : listing) items[unicode::Utf16ToUtf8(item.title)] = item;
  return items;
}

std::string Folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What is wrong with the browse list's rows for the sort on `column` (0 name
// A to Z, 1 newest first, 2 smallest first) over the folder's `items`: the
// header's arrow, every item shown once below the parent row, folders before
// documents, documents in order. Empty when the list is right.
std::string CheckSorted(windowing::WindowHandle list, const std::map<std::string, DocStoreFileInfo>& items,
                        int column) {
  const char* arrows[] = {"^--", "-v-", "--^"};
  std::string shown = dialogstest::SortArrows(list);
  if (shown != arrows[column]) return "the header shows the sort arrows " + shown + ", not " + arrows[column];
  std::vector<std::string> names = dialogstest::ColumnTexts(list, 0);
  if (!names.empty() && !items.count(names.front())) names.erase(names.begin());  // the parent row
  std::set<std::string> distinct(names.begin(), names.end());
  if (names.size() != items.size() || distinct.size() != items.size())
    return "the list shows " + std::to_string(names.size()) + " rows for the folder's " +
           std::to_string(items.size()) + " items";
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    auto a = items.find(names[i]), b = items.find(names[i + 1]);
    if (a == items.end() || b == items.end()) return "the list shows an item the folder does not hold";
    const DocStoreFileInfo &x = a->second, &y = b->second;
    if (!x.isFolder && y.isFolder) return "the document " + names[i] + " comes before the folder " + names[i + 1];
    if (x.isFolder || y.isFolder) continue;
    bool inOrder = column == 0   ? Folded(names[i]) <= Folded(names[i + 1])
                   : column == 1 ? !IsEarlier(x.modified, y.modified)
                                 : x.size <= y.size;
    if (!inOrder) return names[i] + " comes before " + names[i + 1] + ", against the sort";
  }
  return "";
}

}  // namespace

int main() {
  drivetest::CEmulatorHarness::COptions options;
  options.seedDir = std::string(DRIVE_TEST_DATA) + "/emulator/seed";
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) return Fail("the emulator did not start: " + emulator.Error());
  std::printf("cloud-emulator on %s with the sample content of %s\n", emulator.BaseUrl().c_str(), kSeedAccount);
  dialogstest::PointPluginAt(emulator);
  dialogstest::CDialogsSession session(emulator);
  std::string refresh = session.Ready() ? session.AddAccount(kSeedAccount, "Ada Lovelace") : "";
  if (refresh.empty()) return Fail("could not sign the sample account in");

  OAuthToken& token = GetGoogleDriveApp().currentToken;
  if (!RefreshGoogleAccessToken(unicode::Utf8ToUtf16(refresh), token)) return Fail("the refresh token bought no access token");
  std::u16string root = session.FileLink("root");
  std::map<std::string, DocStoreFileInfo> rootItems = ListFolder(root);
  if (!rootItems.count("Reports")) return Fail("the root folder lists no \"Reports\"");
  const DocStoreFileInfo reports = rootItems["Reports"];
  // Two more documents in "Reports", a minute apart and of different sizes,
  // so that each column puts the folder's documents in a different order.
  const std::pair<const char*, size_t> added[] = {{"Annual summary.pdf", 30000}, {"Minutes.pdf", 200}};
  for (const auto& [title, size] : added) {
    std::string bytes = "%PDF-1.4\n" + std::string(size - 9, ' ');
    if (!emulator.AdvanceClock(60) || emulator.PutFile(kSeedAccount, title, bytes, unicode::Utf16ToUtf8(reports.id)).empty())
      return Fail(std::string("could not put ") + title + " in \"Reports\"");
  }
  std::map<std::string, DocStoreFileInfo> reportItems = ListFolder(reports.selfLink);
  if (!reportItems.count("Archive")) return Fail("\"Reports\" lists no \"Archive\"");

  // Two recent folders, as opening documents from them would have left.
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.AddRecentFolder(unicode::Utf8ToUtf16(kSeedAccount), u"Archive", reportItems["Archive"].selfLink);
  registry.AddRecentFolder(unicode::Utf8ToUtf16(kSeedAccount), u"Reports", reports.selfLink);

  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kSeedAccount), kBrowseOpen);
  if (!page.Create(session.HostApp().MainWindow())) return Fail("the account page did not open");
  Show("Account page of " + std::string(kSeedAccount) + " (File > Open)", page.Window());

  windowing::testing::CUserDriver user;
  bool done = false;
  std::string wrong;  // the first check that failed
  auto list = [&](windowing::testing::CUserDriver& d) { return d.FindById(d.ModalWindow(), kBrowseListId); };
  auto check = [&](windowing::testing::CUserDriver& d, const std::map<std::string, DocStoreFileInfo>& items,
                   int column, const char* step) {
    std::string problem = CheckSorted(list(d), items, column);
    if (wrong.empty() && !problem.empty()) wrong = std::string(step) + ": " + problem;
  };
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Browse pressed: the root folder, sorted by name", d.ModalWindow());
    check(d, rootItems, 0, "the root folder");
    std::vector<std::string> names = dialogstest::ColumnTexts(list(d), 0);
    int row = static_cast<int>(std::find(names.begin(), names.end(), "Reports") - names.begin());
    d.DoubleClickItem(list(d), row);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Double-clicked \"Reports\": sorted by name", d.ModalWindow());
    check(d, reportItems, 0, "\"Reports\" by name");
    d.ClickColumnHeader(list(d), 1);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Clicked \"Date modified\": newest first", d.ModalWindow());
    check(d, reportItems, 1, "\"Reports\" by date");
    d.ClickColumnHeader(list(d), 2);
  });
  user.Then([&](windowing::testing::CUserDriver& d) {
    Show("Clicked \"Size\": smallest first", d.ModalWindow());
    check(d, reportItems, 2, "\"Reports\" by size");
    d.PressEscape();
    done = true;
  });
  windowing::WindowHandle button =
      dialogstest::Inner(windowing::FindDescendant(page.Window(), kPageBrowseButtonId));
  if (!user.Click(button) || !user.WaitUntil([&] { return done && !user.ModalWindow(); }, 5000))
    return Fail(user.FailureText());
  if (!wrong.empty()) return Fail(wrong);
  std::printf("\nThe browse dialog was closed with Escape.\n");
  for (const std::string& line : session.HostApp().Trace())
    if (line.rfind("progress: ", 0) == 0) std::printf("  %s\n", line.c_str());
  return 0;
}
