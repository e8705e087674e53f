/*
 * Keeps, for each site type, an in-memory copy of the recent documents in the settings store and
 * publishes it to the host's recent list. SetSiteType chooses the type the member functions work
 * on, so it has to come before them. Loaded reads a type's entries at first need; changes are made
 * in the store, and PublishRecentFiles then rereads it, which brings memory and store together
 * again. The host answers through the free functions at the end, which turn a provider name or an
 * entry text into a call on the one shared list or on an open hook.
 */
#include "registry/recent_file_list.h"

#include <algorithm>
#include <memory>

#include "registry/doc_store_site_info_registry.h"
#include "registry/settings_access.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

// Holds a pointer rather than the list itself so that ResetRecentFileList can destroy it; a
// reference taken from GetRecentFileList earlier dangles after that.
std::unique_ptr<RecentFileList>& ListInstance() {
  static std::unique_ptr<RecentFileList> list;
  return list;
}

GoogleRecentOpenHook& GoogleHook() {
  static GoogleRecentOpenHook hook;
  return hook;
}

OneDriveRecentOpenHook& OneDriveHook() {
  static OneDriveRecentOpenHook hook;
  return hook;
}

bool IsGoogle(const std::u16string& type) { return type == kSiteTypeGoogleDrive; }
bool IsOneDrive(const std::u16string& type) { return type == kSiteTypeOneDrivePersonal; }

// The host's comparison ignoring case (18/46); our own when the host has none,
// so a missing service never reads as "equal".
bool HostEqualsIgnoringCase(const CHostWideString& a, const std::u16string& b) {
  if (LookupHostService(18, 46)) return HOST(18, 46, a.Get(), b.c_str()) == 0;
  return unicode::CompareIgnoringCase(a.Text(), b) == 0;
}

std::u16string SideKey(const std::u16string& entriesKey, const char16_t* side) {
  return entriesKey + u"\\" + side;
}

// The key must be followed by a space: key "ann" matches "ann h/files/ID/T" but not "anna
// h/files/ID/T". The strict size test also keeps the index of that space inside the text.
bool StartsWithAccount(const std::u16string& entry, const std::u16string& accountKey) {
  return entry.size() > accountKey.size() && entry.compare(0, accountKey.size(), accountKey) == 0 &&
         entry[accountKey.size()] == u' ';
}

}  // namespace

// Cuts at the first space, then at the slash that ends the link. "ann h/files/ID/A/B" gives owner
// "ann", link "h/files/ID", fileId "ID", title "A/B" and parentPath "h/files/ID/". Without a space
// the owner stays empty and the whole text is searched.
GoogleEntryParts SplitGoogleEntry(const std::u16string& entry) {
  GoogleEntryParts parts;
  size_t space = entry.find(u' ');
  std::u16string rest = space == std::u16string::npos ? entry : entry.substr(space + 1);
  if (space != std::u16string::npos) parts.owner = entry.substr(0, space);

  // Drive ids hold no "/", titles may: the link ends with the segment after "/files/".
  size_t linkEnd = std::u16string::npos;
  size_t files = rest.find(u"/files/");
  // "/files/" is 7 characters long, so the search starts at the id and finds the slash behind it.
  // Without "/files/" the last slash divides link and title instead.
  if (files != std::u16string::npos) linkEnd = rest.find(u'/', files + 7);
  else linkEnd = rest.rfind(u'/');
  if (linkEnd == std::u16string::npos) {
    if (files != std::u16string::npos) parts.link = rest;  // a link without a title
    else parts.title = rest;
  } else {
    parts.link = rest.substr(0, linkEnd);
    parts.title = rest.substr(linkEnd + 1);
    parts.parentPath = rest.substr(0, linkEnd + 1);
  }
  size_t lastSlash = parts.link.rfind(u'/');
  parts.fileId = lastSlash == std::u16string::npos ? parts.link : parts.link.substr(lastSlash + 1);
  return parts;
}

// ---- RecentFileList

std::u16string RecentFileList::EntriesKey() const {
  if (IsGoogle(siteType_)) return u"Google-Docs\\RecentFile";
  if (IsOneDrive(siteType_)) return u"OneDrive-Personal\\RecentFile";
  // This type has an entries key but no pin key, and Current gives no list for it, so loading,
  // adding and publishing do nothing while it is set.
  if (siteType_ == kSiteTypeOneDriveBusiness) return u"OneDrive-Business\\RecentFile";
  return u"";
}

std::u16string RecentFileList::PinKey() const {
  if (IsGoogle(siteType_)) return u"Google-Docs\\RecentFile\\Pinned";
  if (IsOneDrive(siteType_)) return u"OneDrive-Personal\\RecentFile\\Pinned";
  return u"";
}

// Null means the current type keeps no list here; every caller tests for it before doing any work.
RecentFileList::TypeEntries* RecentFileList::Current() {
  if (IsGoogle(siteType_)) return &googleDrive_;
  if (IsOneDrive(siteType_)) return &oneDrivePersonal_;
  return nullptr;
}

// The way in for code that needs entries in memory but not necessarily the latest state of the
// store: it reads once, and later calls return the same list.
RecentFileList::TypeEntries* RecentFileList::Loaded() {
  TypeEntries* list = Current();
  if (list && !list->loaded) LoadRecentFiles();
  return list;
}

// The reference is to the live list, so a later load, add or removal changes what the caller sees.
// A type without a list gets the shared empty map.
const std::map<std::u16string, std::u16string, StampLess>& RecentFileList::Entries() {
  static const std::map<std::u16string, std::u16string, StampLess> none;
  TypeEntries* list = Loaded();
  return list ? list->entries : none;
}

const std::vector<std::u16string>& RecentFileList::Pinned() {
  static const std::vector<std::u16string> none;
  TypeEntries* list = Loaded();
  return list ? list->pinned : none;
}

bool RecentFileList::IsPinned(const TypeEntries& list, const std::u16string& entry) const {
  for (const std::u16string& pinned : list.pinned)
    if (unicode::CompareIgnoringCase(pinned, entry) == 0) return true;
  return false;
}

void RecentFileList::LoadRecentFiles() {
  TypeEntries* list = Current();
  if (!list) return;
  // Set before reading, so an empty store counts as loaded too and Loaded does not read it again
  // at every call.
  list->loaded = true;
  list->entries.clear();
  const std::u16string entriesKey = EntriesKey();
  int count = CountSettings(entriesKey);
  // Only the highest indexes are read: with 60 values and a limit of 50, i runs from 59 down to
  // 10. A count of 0 gives no pass at all. The map sorts by stamp, so the reading direction does
  // not affect the order of the entries.
  int keep = std::min(count, maxEntries);
  CHostWideString name;
  CHostWideString data;
  for (int i = count - 1; i >= count - keep; --i) {
    if (!SettingNameAt(entriesKey, i, name)) continue;
    std::u16string stamp = name.Text();
    if (ReadSetting(entriesKey, stamp, data)) list->entries[stamp] = data.Text();
  }
  list->pinned.clear();
  const std::u16string pinKey = PinKey();
  int pins = CountSettings(pinKey);
  for (int i = 0; i < pins; ++i)
    if (SettingNameAt(pinKey, i, name)) list->pinned.push_back(name.Text());
}

// A type is remembered only after the host accepted it, so a refused registration is tried again
// at the next add or publish.
void RecentFileList::RegisterRecentProvider() {
  if (!Current() || registeredProviders_.count(siteType_)) return;
  std::u16string title = LoadPluginString(IsGoogle(siteType_) ? kStringGoogleDrive : kStringOneDrive);
  if (title.empty()) title = siteType_;  // the OneDrive title has no text in the table
  std::string provider = unicode::Utf16ToUtf8(siteType_);
  if (HOST(20, 86, provider.c_str(), ".pdf", 0, title.c_str(), -1)) registeredProviders_.insert(siteType_);
}

// Reloads first, so what is shown is the store's content and not leftovers in memory. The map runs
// from oldest to newest and is walked backwards: with stamps "999" and "1000", the entry of "1000"
// gets position 1.
void RecentFileList::PublishRecentFiles() {
  TypeEntries* list = Current();
  if (!list) return;
  LoadRecentFiles();
  RegisterRecentProvider();
  std::string provider = unicode::Utf16ToUtf8(siteType_);
  HOST(20, 89, provider.c_str());
  int position = 1;
  for (auto it = list->entries.rbegin(); it != list->entries.rend(); ++it) PublishEntry(position++, it->second, *list);
}

// Builds the texts for one row. With the ribbon the display text is the title, a line break and
// the parent path; without it, the position and the title, such as "1 Report.pdf". The full entry
// text is passed as well, and it is what the pin, remove and open callbacks work with.
void RecentFileList::PublishEntry(int position, const std::u16string& entry, const TypeEntries& list) {
  const bool ribbon = HOST(20, 60) != 0;
  std::u16string prefix = ribbon ? u"" : unicode::Utf8ToUtf16(std::to_string(position) + " ");
  std::string provider = unicode::Utf16ToUtf8(siteType_);
  int pinned = IsPinned(list, entry) ? 1 : 0;

  std::u16string shortText, parentPath, title;
  PhRecentOpenFn open = nullptr;
  if (IsGoogle(siteType_)) {
    // The short text leaves out the owner in front of the first space.
    size_t space = entry.find(u' ');
    shortText = space == std::u16string::npos ? entry : entry.substr(space + 1);
    GoogleEntryParts parts = SplitGoogleEntry(entry);
    parentPath = parts.parentPath;
    title = parts.title;
    open = &GoogleRecentOpen;
  } else {
    shortText = entry;
    // A OneDrive entry has no owner part and is cut at its last slash: "a/b/Doc.pdf" gives parent
    // path "a/b/" and title "Doc.pdf". Without a slash the whole entry is the title.
    size_t slash = entry.rfind(u'/');
    parentPath = slash == std::u16string::npos ? u"" : entry.substr(0, slash + 1);
    title = slash == std::u16string::npos ? entry : entry.substr(slash + 1);
    open = &OneDriveRecentOpen;
  }
  std::u16string display = prefix + title + (ribbon ? u"\n" + parentPath : u"");
  HOST(20, 142, provider.c_str(), entry.c_str(), display.c_str(), shortText.c_str(), open, 1, pinned, 0);
}

bool RecentFileList::AddRecentFile(const std::u16string& callerText, const std::u16string& title,
                                   const std::u16string& siteData, const std::u16string& parentId,
                                   bool keepDuplicates) {
  TypeEntries* list = Loaded();
  if (!list) return false;
  RegisterRecentProvider();
  const std::u16string entry = callerText + u"/" + title;
  // Dropping the older value of the same text first lets the document move to the top under its
  // new stamp instead of being listed twice.
  if (!keepDuplicates) RemoveRecentFile(entry);

  const std::u16string entriesKey = EntriesKey();
  int64_t seconds = RegistryClockNow();
  if (seconds < 0) return false;
  // The stamp names the value: a second document in the same second takes the next free one.
  CHostWideString existing;
  std::u16string stamp;
  for (;; ++seconds) {
    std::string digits = std::to_string(seconds);
    stamp.assign(digits.begin(), digits.end());
    // Both places are asked because memory holds at most maxEntries stamps while the store may
    // hold more; writing under a stamp in use would replace another document. If 100 and 101 are
    // taken, the new entry gets 102.
    if (!list->entries.count(stamp) && !ReadSetting(entriesKey, stamp, existing)) break;
  }

  // The new value reaches memory only when PublishRecentFiles reloads, so this counts the entries
  // without it: with 50 loaded, the new one is number 51 and one has to go.
  const size_t before = list->entries.size();
  bool written = WriteSetting(entriesKey, stamp, entry);
  // Reopening a OneDrive entry needs both side values.
  if (written && IsOneDrive(siteType_))
    written = WriteSetting(SideKey(entriesKey, u"Sites"), entry, siteData) &&
              WriteSetting(SideKey(entriesKey, u"ParentID"), entry, parentId);
  if (!written) {
    TellNotStored(kStoredRecentDocument, title, entriesKey);
    return false;
  }
  if (before >= static_cast<size_t>(maxEntries)) TrimRecentFiles();
  PublishRecentFiles();
  return true;
}

// Removes an entry from the store and from memory; for OneDrive also its two side values, which
// are named by the entry text and not by the stamp. The result tells only whether the host deleted
// the main value.
bool RecentFileList::DeleteEntry(TypeEntries& list, const std::u16string& stamp, const std::u16string& entry) {
  const std::u16string entriesKey = EntriesKey();
  bool deleted = DeleteSetting(entriesKey, stamp);
  if (IsOneDrive(siteType_)) {
    DeleteSetting(SideKey(entriesKey, u"Sites"), entry);
    DeleteSetting(SideKey(entriesKey, u"ParentID"), entry);
  }
  list.entries.erase(stamp);
  return deleted;
}

// Compares exactly, case included, and removes the first match, which is the oldest. Does not
// publish; that is left to the caller.
void RecentFileList::RemoveRecentFile(const std::u16string& entry) {
  TypeEntries* list = Loaded();
  if (!list) return;
  for (const auto& [stamp, text] : list->entries) {
    if (text != entry) continue;
    // Copied because the erase in DeleteEntry destroys the map's own string. It also invalidates
    // the loop's iterator, so the function has to return right after it.
    std::u16string found = stamp;
    DeleteEntry(*list, found, entry);
    return;
  }
}

// Removes at most one entry, the oldest without a pin. When all loaded entries are pinned, nothing
// is removed and the store grows past the limit.
void RecentFileList::TrimRecentFiles() {
  TypeEntries* list = Loaded();
  if (!list) return;
  for (const auto& [stamp, text] : list->entries) {
    if (IsPinned(*list, text)) continue;
    std::u16string oldest = stamp, entry = text;
    DeleteEntry(*list, oldest, entry);
    return;
  }
}

void RecentFileList::RemoveAccountFiles(const std::u16string& accountKey) {
  if (!IsUsableAccountKey(accountKey)) return;
  // The shared list stays on Google Drive after this call, so a caller working with another type
  // has to set it again.
  SetSiteType(kSiteTypeGoogleDrive);
  Loaded();
  // Walk the store, not the loaded list: entries older than the newest 50 go too.
  const std::u16string entriesKey = EntriesKey();
  const std::u16string pinKey = PinKey();
  CHostWideString name;
  CHostWideString data;
  // Stamps and pins are collected first and deleted afterwards, so no index is used after a
  // deletion may have moved the values behind it.
  std::vector<std::u16string> stamps;
  for (int i = 0, n = CountSettings(entriesKey); i < n; ++i) {
    if (!SettingNameAt(entriesKey, i, name)) continue;
    std::u16string stamp = name.Text();
    if (ReadSetting(entriesKey, stamp, data) && StartsWithAccount(data.Text(), accountKey)) stamps.push_back(stamp);
  }
  std::vector<std::u16string> pins;
  for (int i = 0, n = CountSettings(pinKey); i < n; ++i)
    if (SettingNameAt(pinKey, i, name) && StartsWithAccount(name.Text(), accountKey)) pins.push_back(name.Text());
  for (const std::u16string& stamp : stamps) DeleteSetting(entriesKey, stamp);
  for (const std::u16string& pin : pins) DeleteSetting(pinKey, pin);
  PublishRecentFiles();
  HOST(20, 114);
}

// Changes the store only when the wanted state differs from the present one, then publishes in
// either case so the host's list shows what the store holds.
void RecentFileList::SetPinned(const std::u16string& entry, int pin) {
  if (!Current()) return;
  const std::u16string pinKey = PinKey();
  CHostWideString name;
  std::u16string match;
  bool found = false;
  for (int i = 0, n = CountSettings(pinKey); i < n && !found; ++i) {
    if (!SettingNameAt(pinKey, i, name)) continue;
    if (HostEqualsIgnoringCase(name, entry)) {
      // The comparison ignores case, so the stored spelling is kept: the deletion below then names
      // the value as the store has it.
      match = name.Text();
      found = true;
    }
  }
  // A pin is a value named by the entry text with empty data. If it cannot be written, the user is
  // told the title alone for Google Drive, without owner and link.
  if (found && pin == 0) DeleteSetting(pinKey, match);
  else if (!found && pin != 0 && !WriteSetting(pinKey, entry, u""))
    TellNotStored(kStoredPin, IsGoogle(siteType_) ? SplitGoogleEntry(entry).title : entry, pinKey);
  PublishRecentFiles();
}

int RecentFileList::OnHostRemovedEntry(const std::u16string& entry) {
  if (!Current()) return 0;
  RemoveRecentFile(entry);
  // A removed entry keeps no pin: opening the document again must not bring it back pinned.
  DeleteSetting(PinKey(), entry);
  std::string provider = unicode::Utf16ToUtf8(siteType_);
  return HOST(20, 87, provider.c_str(), entry.c_str());
}

// Builds the list at first use. Its site type is empty then, so it has no entries to offer until
// SetSiteType is called.
RecentFileList& GetRecentFileList() {
  auto& list = ListInstance();
  if (!list) list = std::make_unique<RecentFileList>();
  return *list;
}

void ResetRecentFileList() { ListInstance().reset(); }

// ---- Host callbacks

namespace {

// The site type a provider name stands for, compared ignoring case; empty
// when it is none of ours. `order` gets the last comparison's result.
std::u16string ProviderType(const char* provider, int& order) {
  std::u16string name = unicode::Utf8ToUtf16(provider ? provider : "");
  order = unicode::CompareIgnoringCase(name, kSiteTypeOneDrivePersonal);
  if (order == 0) return kSiteTypeOneDrivePersonal;
  order = unicode::CompareIgnoringCase(name, kSiteTypeGoogleDrive);
  if (order == 0) return kSiteTypeGoogleDrive;
  return u"";
}

}  // namespace

int RecentProviderSetPinned(uintptr_t, const char* provider, uintptr_t, const char16_t* entry, int pin) {
  int order = 0;
  std::u16string type = ProviderType(provider, order);
  // No type matched, so the last comparison gave a nonzero result; returning it keeps 0 for the
  // providers handled here.
  if (type.empty()) return order;
  RecentFileList& list = GetRecentFileList();
  // The shared list may still be on the type of an earlier call, so the host's provider decides
  // before the entry is touched.
  list.SetSiteType(type);
  list.SetPinned(entry ? entry : u"", pin);
  return 0;
}

int RecentProviderEntryRemoved(uintptr_t, const char* provider, uintptr_t, const char16_t* entry) {
  int order = 0;
  std::u16string type = ProviderType(provider, order);
  if (type.empty()) return order;
  RecentFileList& list = GetRecentFileList();
  list.SetSiteType(type);
  list.OnHostRemovedEntry(entry ? entry : u"");
  return 0;
}

// Needs neither the list nor the store, as the file id is part of the entry text.
int GoogleRecentOpen(const char16_t* entry) {
  const std::u16string text = entry ? entry : u"";
  GoogleEntryParts parts = SplitGoogleEntry(text);
  if (GoogleHook()) GoogleHook()(text, parts.fileId);
  return 1;
}

// The entry text does not name the account, so it is looked up in the side value AddRecentFile
// stored under that text. This leaves the shared list on OneDrive-Personal.
int OneDriveRecentOpen(const char16_t* entry) {
  const std::u16string text = entry ? entry : u"";
  RecentFileList& list = GetRecentFileList();
  list.SetSiteType(kSiteTypeOneDrivePersonal);
  CHostWideString accountKey;
  ReadSetting(SideKey(list.EntriesKey(), u"Sites"), text, accountKey);
  if (OneDriveHook()) OneDriveHook()(text, accountKey.Text());
  return 1;
}

void SetGoogleRecentOpenHook(GoogleRecentOpenHook hook) { GoogleHook() = std::move(hook); }
void SetOneDriveRecentOpenHook(OneDriveRecentOpenHook hook) { OneDriveHook() = std::move(hook); }
