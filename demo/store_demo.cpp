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
#include <string>

#include "host/core/host.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

const char16_t* kLink = u"https://www.googleapis.com/drive/v2/files/";

int Add(Host& host) {
  CDocStoreSiteInfoRegistry& sites = GetSiteRegistry();
  sites.SetSiteType(kSiteTypeGoogleDrive);
  sites.AddSite(u"ann@example.com", u"1//demo-refresh-token-of-ann");
  sites.AddSite(u"bob@example.com", u"1//demo-refresh-token-of-bob");
  sites.AddRecentFolder(u"ann@example.com", u"Reports 2024/", std::u16string(kLink) + u"FOLDER1");

  RecentFileList& recent = GetRecentFileList();
  recent.SetSiteType(kSiteTypeGoogleDrive);
  recent.AddRecentFile(u"ann@example.com " + std::u16string(kLink) + u"FILE1", u"Budget.pdf", u"", u"", false);
  recent.AddRecentFile(u"bob@example.com " + std::u16string(kLink) + u"FILE2", u"Q1/Q2 review.pdf", u"", u"",
                       false);
  host.PinRecentEntry("Google Drive", u"ann@example.com " + std::u16string(kLink) + u"FILE1/Budget.pdf", true);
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
  for (it->Reset(); !it->AtEnd(); it->Next()) {
    std::u16string key = it->CurrentKey();
    std::u16string token = sites.GetSiteData(key);
    bool clear = bytes.find(U8(token)) != std::string::npos;
    std::printf("  %s  last used %s  refresh token %zu characters, %s in the settings file\n", U8(key).c_str(),
                U8(it->Current()->stamp).c_str(), token.size(), clear ? "IN THE CLEAR" : "sealed");
    for (it->ResetFolders(); !it->AtFoldersEnd(); it->NextFolder())
      std::printf("    recent folder %s\n", U8(it->FolderText()).c_str());
  }
  std::printf("the host's recent documents:\n");
  for (const std::string& line : host.RenderRecentList()) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--config-dir") {
    std::fprintf(stderr, "usage: store_demo --config-dir DIR add|list\n");
    return 2;
  }
  std::string dir = std::filesystem::absolute(argv[2]).string();
  std::string action = argv[3];
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the sealing key's folder
  HostOptions options;
  options.configFolder = dir + "/pdfhost";
  Host host(options);
  if (!host.LoadPluginFromEntry(&LinkedEntry, "linked plug-in")) return 1;
  std::printf("host started over %s/settings.db\n", options.configFolder.c_str());
  int rc = action == "add" ? Add(host) : action == "list" ? List(host, options.configFolder + "/settings.db") : 2;
  host.UnloadPlugin();
  std::printf("host closed\n");
  return rc;
}
