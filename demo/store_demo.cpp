// store_demo: the plug-in's accounts and remembered documents across two runs
// of the host over one configuration folder.
//
//   store_demo --config-dir DIR add    a host starts, the plug-in stores two
//                                      accounts, a recent folder and two
//                                      documents, the user pins one; the host closes
//   store_demo --config-dir DIR list   a new host on the same folder: what the
//                                      plug-in and the host's recent list show now
//
// The host keeps its settings in DIR/pdfhost/settings.db and the plug-in its
// sealing key in DIR/googledrive-plugin/seal.key. The plug-in is linked in,
// as in the unit tests, because no flow of the loaded module adds accounts yet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "demo_support.h"
#include "core/host.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

const char16_t* kLink = u"https://www.googleapis.com/drive/v2/files/";

// What `add` stores and `list` must find again.
struct DemoAccount {
  const char16_t* email;
  const char16_t* refreshToken;
};
const DemoAccount kAccounts[] = {{u"ann@example.com", u"1//demo-refresh-token-of-ann"},
                                 {u"bob@example.com", u"1//demo-refresh-token-of-bob"}};
const char16_t* kFolderText = u"Reports 2024/";
const char* kRecentLines[] = {
    "Google Drive: Q1/Q2 review.pdf - https://www.googleapis.com/drive/v2/files/FILE2/",
    "Google Drive: Budget.pdf - https://www.googleapis.com/drive/v2/files/FILE1/ [pinned]"};

int Fail(const std::string& what) { return demo::Failed("store_demo", what); }

// The host's recent list as the user sees it must be exactly the two documents, Budget.pdf pinned.
int CheckRecentList(Host& host) {
  std::vector<std::string> lines = host.RenderRecentList();
  if (lines != std::vector<std::string>(std::begin(kRecentLines), std::end(kRecentLines))) {
    std::string seen;
    for (const std::string& line : lines) seen += "\n  " + line;
    return Fail("the host's recent documents are not the two stored ones, Budget.pdf pinned; it lists:" +
                (seen.empty() ? std::string(" nothing") : seen));
  }
  return 0;
}

int Add(Host& host) {
  CDocStoreSiteInfoRegistry& sites = GetSiteRegistry();
  sites.SetSiteType(kSiteTypeGoogleDrive);
  for (const DemoAccount& account : kAccounts)
    if (!sites.AddSite(account.email, account.refreshToken))
      return Fail("the account " + U8(account.email) + " was not stored (is it there from an earlier run?)");
  sites.AddRecentFolder(kAccounts[0].email, kFolderText, std::u16string(kLink) + u"FOLDER1");

  RecentFileList& recent = GetRecentFileList();
  recent.SetSiteType(kSiteTypeGoogleDrive);
  if (!recent.AddRecentFile(u"ann@example.com " + std::u16string(kLink) + u"FILE1", u"Budget.pdf", u"", u"", false) ||
      !recent.AddRecentFile(u"bob@example.com " + std::u16string(kLink) + u"FILE2", u"Q1/Q2 review.pdf", u"", u"",
                            false))
    return Fail("a recent document was not stored");
  if (!host.PinRecentEntry("Google Drive", u"ann@example.com " + std::u16string(kLink) + u"FILE1/Budget.pdf", true))
    return Fail("the host did not pin Budget.pdf");
  if (int failed = CheckRecentList(host)) return failed;
  std::printf("stored 2 accounts, 1 recent folder and 2 recent documents; pinned Budget.pdf\n");
  return 0;
}

int List(Host& host, const std::string& database) {
  CDocStoreSiteInfoRegistry& sites = GetSiteRegistry();
  sites.SetSiteType(kSiteTypeGoogleDrive);
  auto it = sites.Iterator();
  std::ifstream in(database, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ifstream wal(database + "-wal", std::ios::binary);
  bytes.append(std::istreambuf_iterator<char>(wal), {});
  std::printf("accounts, oldest first:\n");
  std::set<std::u16string> found;
  bool folderFound = false;
  for (it->Reset(); !it->AtEnd(); it->Next()) {
    std::u16string key = it->CurrentKey();
    std::u16string token = sites.GetSiteData(key);
    bool clear = bytes.find(U8(token)) != std::string::npos;
    std::printf("  %s  last used %s  refresh token %zu characters, %s in the settings file\n", U8(key).c_str(),
                U8(it->Current()->stamp).c_str(), token.size(), clear ? "IN THE CLEAR" : "sealed");
    if (clear) return Fail("the refresh token of " + U8(key) + " is in the clear in " + database);
    for (const DemoAccount& account : kAccounts)
      if (key == account.email && token == account.refreshToken) found.insert(key);
    for (it->ResetFolders(); !it->AtFoldersEnd(); it->NextFolder()) {
      std::printf("    recent folder %s\n", U8(it->FolderText()).c_str());
      folderFound |= key == kAccounts[0].email && it->FolderText() == kFolderText;
    }
  }
  for (const DemoAccount& account : kAccounts)
    if (!found.count(account.email))
      return Fail("the account " + U8(account.email) + " with its refresh token did not survive the restart");
  if (!folderFound) return Fail("the recent folder " + U8(kFolderText) + " of ann@example.com did not survive the restart");
  std::printf("the host's recent documents:\n");
  for (const std::string& line : host.RenderRecentList()) std::printf("  %s\n", line.c_str());
  return CheckRecentList(host);
}

}  // namespace

int main(int argc, char** argv) {
  std::string action = argc == 4 ? argv[3] : "";
  if (argc != 4 || std::string(argv[1]) != "--config-dir" || (action != "add" && action != "list")) {
    std::fprintf(stderr, "usage: store_demo --config-dir DIR add|list\n");
    return 2;
  }
  std::string dir = std::filesystem::absolute(argv[2]).string();
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the sealing key's folder
  HostOptions options;
  options.configFolder = dir + "/pdfhost";
  Host host(options);
  if (!host.LoadPluginFromEntry(&LinkedEntry, "linked plug-in")) return Fail("the plug-in did not start");
  std::printf("host started over %s/settings.db\n", options.configFolder.c_str());
  int rc = action == "add" ? Add(host) : List(host, options.configFolder + "/settings.db");
  host.UnloadPlugin();
  std::printf("host closed\n");
  return rc;
}
