/*
 * Keeps the accounts of the selected site type in memory and in the settings store, changing both
 * together. List operations go through LoadedList, which reads the store on first use, so the site
 * type has to be set beforehand. Each stored name carries a stamp, and the order of stamps decides
 * which account TrimSites evicts. Renewals write the new name before they delete older ones, so
 * LoadSites and StoredNamesOf both cope with several values for one account. Sign-in data and
 * tokens are sealed on the way out and unsealed on the way in.
 */
#include "registry/doc_store_site_info_registry.h"

#include "registry/registry_clock.h"
#include "registry/settings_access.h"
#include "registry/token_protection.h"

namespace {

constexpr const char16_t* kTokenKey = u"token";
constexpr const char16_t* kAccessTokenName = u"accesstoken";
constexpr const char16_t* kRefreshTokenName = u"Refreshtoken";
constexpr size_t kMaxSites = 10;

// "<stamp>@<rest>" split at the first "@"; a name without one is both.
void SplitStampName(const std::u16string& name, std::u16string& stamp, std::u16string& rest) {
  // Only the first "@" separates: "1700@ann@home" gives the stamp "1700" and the rest "ann@home",
  // so a key may itself contain the sign.
  size_t at = name.find(u'@');
  if (at == std::u16string::npos) {
    stamp = rest = name;
    return;
  }
  stamp = name.substr(0, at);
  rest = name.substr(at + 1);
}

// Seals `secret` and writes it; a failure of either is told to the user
// (what: `whatId` about `subject`) and the result is false.
bool WriteSealed(const std::u16string& key, const std::u16string& name, const std::u16string& secret, int whatId,
                 const std::u16string& subject) {
  int sealCode = 0;
  std::optional<std::u16string> sealed = ProtectToken(secret, &sealCode);
  // Nothing is written when sealing fails, so the secret does not reach the store in plain form.
  if (!sealed) {
    TellKeyNotKept(whatId, subject, sealCode);
    return false;
  }
  if (!WriteSetting(key, name, *sealed)) {
    TellNotStored(whatId, subject, key);
    return false;
  }
  return true;
}

std::unique_ptr<CDocStoreSiteInfoRegistry>& RegistryInstance() {
  // Held by pointer so that ResetSiteRegistry can destroy the object and a later GetSiteRegistry
  // can build another.
  static std::unique_ptr<CDocStoreSiteInfoRegistry> registry;
  return registry;
}

}  // namespace

// ---- CRegistryIterator

bool CRegistryIterator::OrderKey::operator<(const OrderKey& other) const {
  // The key breaks ties. order_ is a map, so without it two accounts with one stamp would count as
  // the same entry and one would drop out of the walk.
  if (stamp != other.stamp) return StampLess{}(stamp, other.stamp);
  return key < other.key;
}

// Takes a snapshot of stamps and keys. Accounts added, touched or removed afterwards do not change
// the walk until the next Reset.
void CRegistryIterator::Reset() {
  order_.clear();
  for (const auto& [key, site] : *list_) order_.emplace(OrderKey{site.stamp, key}, key);
  position_ = order_.begin();
  if (position_ != order_.end()) {
    currentKey_ = position_->second;
    hasCurrent_ = true;
    folderIndex_ = 0;
  }
}

// Stepping past the last account leaves that account current, so a loop has to test AtEnd and not
// Current.
void CRegistryIterator::Next() {
  if (position_ == order_.end()) return;
  if (++position_ != order_.end()) {
    currentKey_ = position_->second;
    hasCurrent_ = true;
    folderIndex_ = 0;
  }
}

// Changes the current account but not the walk's position: a following Next continues from where
// the walk stood.
bool CRegistryIterator::Seek(const std::u16string& key) {
  if (!list_->count(key)) return false;
  currentKey_ = key;
  hasCurrent_ = true;
  folderIndex_ = 0;
  return true;
}

// Looks the key up anew each time, so an account removed in the meantime gives null and not a
// stale pointer.
DocStoreSiteInfo* CRegistryIterator::Current() const {
  if (!hasCurrent_) return nullptr;
  auto it = list_->find(currentKey_);
  return it == list_->end() ? nullptr : &it->second;
}

size_t CRegistryIterator::FolderCount() const {
  DocStoreSiteInfo* site = Current();
  return site ? site->recentFolders.size() : 0;
}

// The index counts in the map's name order, so adding or deleting a folder can make the same index
// mean another one.
const std::pair<const std::u16string, std::u16string>* CRegistryIterator::CurrentFolder() const {
  DocStoreSiteInfo* site = Current();
  if (!site || folderIndex_ >= site->recentFolders.size()) return nullptr;
  return &*std::next(site->recentFolders.begin(), static_cast<std::ptrdiff_t>(folderIndex_));
}

std::u16string CRegistryIterator::FolderText() const {
  auto* folder = CurrentFolder();
  if (!folder) return u"";
  size_t at = folder->first.find(u'@');
  return at == std::u16string::npos ? folder->first : folder->first.substr(at + 1);
}

std::u16string CRegistryIterator::FolderId() const {
  auto* folder = CurrentFolder();
  return folder ? folder->second : u"";
}

// ---- CDocStoreSiteInfoRegistry

CDocStoreSiteInfoRegistry::CDocStoreSiteInfoRegistry() {
  LoadSites();  // the type is still empty: reads nothing
  // The iterators keep the addresses of these member lists. LoadSites clears and refills a list in
  // place, so the addresses stay valid across a reload.
  oneDrivePersonal_.iterator = std::make_shared<CRegistryIterator>(&oneDrivePersonal_.sites);
  googleDrive_.iterator = std::make_shared<CRegistryIterator>(&googleDrive_.sites);
}

std::u16string CDocStoreSiteInfoRegistry::SitesKey() const {
  if (siteType_ == kSiteTypeGoogleDrive) return u"Google-Docs\\Sites";
  if (siteType_ == kSiteTypeOneDrivePersonal) return u"OneDrive-Personal\\Sites";
  if (siteType_ == kSiteTypeOneDriveBusiness) return u"OneDrive-Business\\Sites";
  return u"";
}

CDocStoreSiteInfoRegistry::TypeList* CDocStoreSiteInfoRegistry::ListOf(const std::u16string& siteType) {
  if (siteType == kSiteTypeGoogleDrive) return &googleDrive_;
  if (siteType == kSiteTypeOneDrivePersonal) return &oneDrivePersonal_;
  // OneDrive Business ends here: it has a sites key, so its tokens can be saved and loaded, but no
  // account list, so AddSite and the other list methods do nothing for it.
  return nullptr;
}

CDocStoreSiteInfoRegistry::TypeList* CDocStoreSiteInfoRegistry::CurrentList() { return ListOf(siteType_); }

CDocStoreSiteInfoRegistry::TypeList* CDocStoreSiteInfoRegistry::LoadedList() {
  TypeList* list = CurrentList();
  if (list && !list->loaded) LoadSites();
  return list;
}

SiteList* CDocStoreSiteInfoRegistry::Sites() {
  TypeList* list = LoadedList();
  return list ? &list->sites : nullptr;
}

std::shared_ptr<CRegistryIterator> CDocStoreSiteInfoRegistry::Iterator() {
  TypeList* list = LoadedList();
  return list ? list->iterator : nullptr;
}

bool CDocStoreSiteInfoRegistry::LoadSites() {
  TypeList* list = CurrentList();
  if (!list) return false;
  list->sites.clear();
  // Set before the count is checked, so an empty store is not read again on every access.
  list->loaded = true;
  const std::u16string sitesKey = SitesKey();
  int count = CountSettings(sitesKey);
  if (count <= 0) return false;

  CHostWideString name;
  CHostWideString data;
  for (int i = 0; i < count; ++i) {
    if (!SettingNameAt(sitesKey, i, name)) continue;
    std::u16string valueName = name.Text();
    if (!ReadSetting(sitesKey, valueName, data)) continue;
    std::u16string stamp, key;
    SplitStampName(valueName, stamp, key);
    // A key that cannot name its own path could never be removed safely.
    if (!IsUsableAccountKey(key)) continue;
    std::optional<std::u16string> token = UnprotectToken(data.Text());
    // A token that does not unseal still gets an entry, with empty data and the flag set. That
    // keeps the account listed and lets TouchSite preserve the sealed value.
    DocStoreSiteInfo site{token.value_or(u""), stamp, token.value_or(u""), {}, !token};
    // Of two values of one account (a touch cut short) the first one read
    // stays, unless only a later one can be read.
    auto [it, inserted] = list->sites.emplace(key, site);
    if (!inserted && it->second.signInUnreadable && token) it->second = site;
  }
  // Folders are read only after the choice between duplicate values is settled, since replacing an
  // entry above would discard its folders.
  for (auto& [key, site] : list->sites) LoadSiteFolders(key, site);
  return true;
}

// Code still holding the earlier iterator keeps it alive through its shared pointer; it walks the
// same list, but in the order of its own last Reset.
void CDocStoreSiteInfoRegistry::ReloadSites() {
  LoadSites();
  if (TypeList* list = CurrentList()) list->iterator = std::make_shared<CRegistryIterator>(&list->sites);
}

// Adds to the folders already in `site` without clearing them. A count of zero or less simply
// skips the loop.
void CDocStoreSiteInfoRegistry::LoadSiteFolders(const std::u16string& key, DocStoreSiteInfo& site) {
  if (SitesKey().empty() || !IsUsableAccountKey(key)) return;
  const std::u16string path = AccountPath(key);
  int count = CountSettings(path);
  CHostWideString name;
  CHostWideString data;
  for (int i = 0; i < count; ++i) {
    if (!SettingNameAt(path, i, name)) continue;
    std::u16string valueName = name.Text();
    if (ReadSetting(path, valueName, data)) site.recentFolders[valueName] = data.Text();
  }
}

bool CDocStoreSiteInfoRegistry::AddSite(const std::u16string& key, const std::u16string& siteData) {
  TypeList* list = LoadedList();
  if (!list || !IsUsableAccountKey(key)) return false;
  if (auto listed = list->sites.find(key); listed != list->sites.end()) {
    // Signing in again is how an account gets a working sign-in back: its
    // token was revoked, expired, dropped by Google, or cannot be unsealed.
    if (!siteData.empty()) {
      if (std::optional<std::u16string> stamp = CurrentStamp(1)) StoreSite(key, listed->second, *stamp, siteData);
    } else {
      TouchSite(key);
    }
    // False means "not newly added" and says nothing about whether the renewal above succeeded.
    return false;
  }
  std::optional<std::u16string> stamp = CurrentStamp();
  if (!stamp) return false;
  // The store comes first: if this write fails, the account is not put in the list either.
  if (!WriteSealed(SitesKey(), *stamp + u"@" + key, siteData, kStoredSignIn, key)) return false;

  // Make the account's own key exist, as a store with explicit keys needs.
  const std::u16string path = AccountPath(key);
  if (WriteSetting(path, key, key)) DeleteSetting(path, key);

  DocStoreSiteInfo& site = list->sites[key] = DocStoreSiteInfo{siteData, *stamp, siteData, {}};
  LoadSiteFolders(key, site);
  // Comes last because it may erase list entries, and `site` above refers to one.
  TrimSites();
  return true;
}

// An account stamped "1700" and touched at 1705 gets the value "1706@key", after which "1700@key"
// is deleted. A second touch within the same second produces the same name again, which the
// cleanup must spare, or it would delete the value just written.
bool CDocStoreSiteInfoRegistry::TouchSite(const std::u16string& key) {
  TypeList* list = LoadedList();
  if (!list) return false;
  auto it = list->sites.find(key);
  if (it == list->sites.end()) return false;
  std::optional<std::u16string> stamp = CurrentStamp(1);
  if (!stamp) return false;
  const std::u16string name = *stamp + u"@" + key;
  if (it->second.signInUnreadable) {
    // Kept as it is: with the old key back it would unseal again.
    CHostWideString data;
    // Copies the sealed text unchanged. Sealing siteData here would store an empty secret, because
    // that field is empty for an unreadable account.
    if (!ReadSetting(SitesKey(), it->second.stamp + u"@" + key, data)) return false;
    if (!WriteSetting(SitesKey(), name, data.Text())) {
      TellNotStored(kStoredSignIn, key, SitesKey());
      return false;
    }
  } else if (!WriteSealed(SitesKey(), name, it->second.siteData, kStoredSignIn, key)) {
    return false;
  }
  // Only once the new value is written: a crash before leaves the old one.
  for (const std::u16string& old : StoredNamesOf(key))
    if (old != name) DeleteSetting(SitesKey(), old);
  const bool renewed = *stamp != it->second.stamp;  // else the value was only rewritten
  it->second.stamp = *stamp;
  return renewed;
}

// The entry in memory changes only after the sealed write has succeeded, so a failure leaves the
// earlier sign-in in use. Clearing signInUnreadable makes later touches seal siteData again; the
// recent folders stay as they are.
bool CDocStoreSiteInfoRegistry::StoreSite(const std::u16string& key, DocStoreSiteInfo& site,
                                          const std::u16string& stamp, const std::u16string& siteData) {
  const std::u16string name = stamp + u"@" + key;
  if (!WriteSealed(SitesKey(), name, siteData, kStoredSignIn, key)) return false;
  for (const std::u16string& old : StoredNamesOf(key))
    if (old != name) DeleteSetting(SitesKey(), old);
  site.siteData = site.siteData2 = siteData;
  site.stamp = stamp;
  site.signInUnreadable = false;
  return true;
}

// Collects the names first and leaves deletion to the callers, since deleting during a walk by
// index could shift the values still to be visited. The whole text after the first "@" must equal
// the key.
std::vector<std::u16string> CDocStoreSiteInfoRegistry::StoredNamesOf(const std::u16string& key) const {
  std::vector<std::u16string> names;
  const std::u16string sitesKey = SitesKey();
  if (sitesKey.empty()) return names;
  CHostWideString name;
  const int count = CountSettings(sitesKey);
  for (int i = 0; i < count; ++i) {
    if (!SettingNameAt(sitesKey, i, name)) continue;
    std::u16string stamp, named;
    SplitStampName(name.Text(), stamp, named);
    if (named == key) names.push_back(name.Text());
  }
  return names;
}

void CDocStoreSiteInfoRegistry::RemoveSite(const std::u16string& key) {
  TypeList* list = LoadedList();
  if (!list || !IsUsableAccountKey(key)) return;
  auto it = list->sites.find(key);
  if (it == list->sites.end()) return;
  // Every value that names the account: one left behind would bring it back.
  for (const std::u16string& name : StoredNamesOf(key)) DeleteSetting(SitesKey(), name);
  DeleteSettingsKey(AccountPath(key));
  list->sites.erase(it);
}

void CDocStoreSiteInfoRegistry::TrimSites() {
  TypeList* list = LoadedList();
  while (list && list->sites.size() > kMaxSites) {
    // Sorted again on each pass, because the previous eviction changed the list. This is the same
    // iterator that Iterator() hands out, so a caller's walk is repositioned as well.
    list->iterator->Reset();
    std::u16string oldest = list->iterator->CurrentKey();
    size_t before = list->sites.size();
    RemoveSite(oldest);
    if (list->sites.size() == before) return;  // nothing could be evicted: stop rather than spin
    siteRemoved_ = true;
    // Set before Notify so that observers can ask which account went. It still names the evicted
    // account afterwards.
    currentSiteKey_ = oldest;
    Notify();
    siteRemoved_ = false;
  }
}

void CDocStoreSiteInfoRegistry::AddRecentFolder(const std::u16string& key, const std::u16string& folderText,
                                                const std::u16string& folderId) {
  if (!IsUsableAccountKey(key)) return;
  currentSiteKey_ = key;
  TypeList* list = LoadedList();
  if (!list) return;
  auto it = list->sites.find(key);
  if (it == list->sites.end()) return;
  std::optional<std::u16string> stamp = CurrentStamp();
  if (!stamp) return;
  const std::u16string path = AccountPath(key);
  const std::u16string name = *stamp + u"@" + folderText;

  auto& folders = it->second.recentFolders;
  // Written before any older entry is deleted, so a failure loses nothing in the store or in
  // memory.
  if (!WriteSetting(path, name, folderId)) {
    // The folder keeps its old place, if it had one.
    TellNotStored(kStoredRecentFolder, folderText, path);
    return;
  }
  for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
    // Folders are matched by id and not by text, so a renamed folder moves: with "1700@Old" and
    // "1800@New" both carrying id 42, only the second remains.
    if (folder->second != folderId) continue;
    std::u16string oldName = folder->first;
    folders[name] = folderId;
    TouchSite(key);
    // Equal names occur when the same folder is used twice within one second; deleting then would
    // remove the value just written. The copy in oldName is needed because erase destroys the
    // entry it came from.
    if (oldName != name) {
      DeleteSetting(path, oldName);
      folders.erase(oldName);
    }
    Notify();
    return;
  }
  folders[name] = folderId;
  // Using a folder also counts as using its account, which moves the account away from eviction.
  TouchSite(key);
  Notify();
}

// An unreadable sign-in gives "" just like an unlisted account; SignInUnreadable tells the two
// apart.
std::u16string CDocStoreSiteInfoRegistry::GetSiteData(const std::u16string& key) {
  SiteList* sites = Sites();
  if (!sites) return u"";
  auto it = sites->find(key);
  return it == sites->end() ? u"" : it->second.siteData;
}

std::u16string CDocStoreSiteInfoRegistry::FindSiteKey(const std::u16string& key) {
  SiteList* sites = Sites();
  if (!sites) return u"";
  for (const auto& entry : *sites)
    if (entry.first == key) return entry.first;
  return u"";
}

// Needs only a sites key and not a listed account, so it also works for OneDrive Business.
bool CDocStoreSiteInfoRegistry::SaveTokens(const std::u16string& key, const OAuthToken& token) {
  if (SitesKey().empty() || !IsUsableAccountKey(key)) return false;
  const std::u16string path = AccountPath(key) + u"\\" + kTokenKey;
  // One message at most: the refresh token is what a later session needs.
  int sealCode = 0;
  // Both tokens are sealed before either is written, so a sealing failure leaves the stored pair
  // as it was.
  std::optional<std::u16string> access = ProtectToken(token.access_token, &sealCode);
  std::optional<std::u16string> refresh = ProtectToken(token.refresh_token, &sealCode);
  if (!access || !refresh) {
    TellKeyNotKept(kStoredOneDriveSignIn, key, sealCode);
    return false;
  }
  // The access token goes first, and if that write fails the refresh token is not attempted;
  // either failure leads to the single message below.
  if (!WriteSetting(path, kAccessTokenName, *access) || !WriteSetting(path, kRefreshTokenName, *refresh)) {
    TellNotStored(kStoredOneDriveSignIn, key, path);
    return false;
  }
  return true;
}

std::u16string CDocStoreSiteInfoRegistry::LoadRefreshToken(const std::u16string& key, bool* unreadable) {
  // Cleared first, so the early returns for a missing key or value report "none stored" and not
  // "unreadable".
  if (unreadable) *unreadable = false;
  if (SitesKey().empty() || !IsUsableAccountKey(key)) return u"";
  CHostWideString data;
  if (!ReadSetting(AccountPath(key) + u"\\" + kTokenKey, kRefreshTokenName, data)) return u"";
  std::optional<std::u16string> token = UnprotectToken(data.Text());
  if (unreadable) *unreadable = !token;
  return token.value_or(u"");
}

bool CDocStoreSiteInfoRegistry::SignInUnreadable(const std::u16string& key) {
  SiteList* sites = Sites();
  if (!sites) return false;
  auto it = sites->find(key);
  return it != sites->end() && it->second.signInUnreadable;
}

CDocStoreSiteInfoRegistry& GetSiteRegistry() {
  auto& registry = RegistryInstance();
  if (!registry) registry = std::make_unique<CDocStoreSiteInfoRegistry>();
  return *registry;
}

// References obtained earlier from GetSiteRegistry dangle after this and must be fetched again.
void ResetSiteRegistry() { RegistryInstance().reset(); }
