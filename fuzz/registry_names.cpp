// The names the registry and the recent list read back from the settings
// store: an account's "<stamp>@<key>" value names and a recent document's
// entry text ("owner link/title"). The first byte picks which; the rest is
// one name a line. Promises: every account loaded has a usable key and
// comes from a stored name split at its first "@"; removing an account
// leaves no stored name of it; an entry text splits into parts that put
// back together give the text again.
#include <algorithm>
#include <set>

#include "fuzz_host.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "registry/settings_access.h"
#include "unicode/utf.h"

namespace {

const std::u16string kSitesKey = u"Google-Docs\\Sites";

std::u16string KeyOfName(const std::u16string& name) {
  size_t at = name.find(u'@');
  return at == std::u16string::npos ? name : name.substr(at + 1);
}

void CheckSites(const std::vector<std::u16string>& names) {
  DeleteSettingsKey(kSitesKey);
  std::set<std::u16string> written;
  for (std::u16string name : names) {
    name.resize(std::min(name.size(), name.find(u'\0')));  // the host's strings end at a NUL
    if (WriteSetting(kSitesKey, name, u"not a sealed token")) written.insert(name);
  }
  ResetSiteRegistry();
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  registry.LoadSites();
  std::vector<std::u16string> keys;
  if (SiteList* sites = registry.Sites()) {
    for (const auto& [key, site] : *sites) {
      FUZZ_CHECK(IsUsableAccountKey(key), "an account was loaded with a key that names no path");
      bool named = written.count(site.stamp + u"@" + key) > 0 || (site.stamp == key && written.count(key) > 0);
      FUZZ_CHECK(named, "an account was loaded that no stored name splits into");
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    registry.RemoveSite(key);
    CHostWideString name;
    for (int i = 0, count = CountSettings(kSitesKey); i < count; ++i)
      if (SettingNameAt(kSitesKey, i, name))
        FUZZ_CHECK(KeyOfName(name.Text()) != key, "a removed account still has a stored name");
  }
  DeleteSettingsKey(kSitesKey);
  ResetSiteRegistry();
}

void CheckEntry(const std::u16string& entry) {
  GoogleEntryParts parts = SplitGoogleEntry(entry);
  FUZZ_CHECK(parts.owner.find(u' ') == std::u16string::npos, "the owner holds a space");
  std::u16string rest = parts.owner.empty() && entry.find(u' ') == std::u16string::npos ? entry
                        : entry.substr(parts.owner.size() + 1);
  FUZZ_CHECK(entry.find(u' ') == std::u16string::npos || entry.compare(0, parts.owner.size() + 1, parts.owner + u" ") == 0,
             "the owner is not the text before the first space");
  if (!parts.parentPath.empty()) {
    FUZZ_CHECK(parts.parentPath + parts.title == rest, "the parent path and title do not give the entry back");
    FUZZ_CHECK(parts.parentPath == parts.link + u"/", "the parent path is not the link and its \"/\"");
  }
  FUZZ_CHECK(parts.fileId.find(u'/') == std::u16string::npos, "the file id holds a \"/\"");
  FUZZ_CHECK(parts.link.size() >= parts.fileId.size() &&
                 parts.link.compare(parts.link.size() - parts.fileId.size(), std::u16string::npos, parts.fileId) == 0,
             "the file id is not the link's last segment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::u16string> names;
  std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  while (true) {
    size_t end = rest.find('\n');
    names.push_back(unicode::Utf8ToUtf16(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  fuzz::CFuzzHost& host = fuzz::CFuzzHost::Get();
  host.Begin(200, "");
  if (data[0] % 2 == 0) CheckSites(names);
  else
    for (const auto& entry : names) CheckEntry(entry);
  host.End();
  return 0;
}
