#include "host/recent/recent_documents.h"

#include <sqlite3.h>

#include <algorithm>

#include "host/core/host.h"
#include "host/settings/sqlite_statement.h"
#include "unicode/utf.h"

CRecentDocuments::CRecentDocuments(CSettingsStore& store) : store_(store) { Load(); }

CRecentDocuments::~CRecentDocuments() { Save(); }

void CRecentDocuments::Load() {
  sqlite3* db = store_.Connection();
  CSqliteStatement p(db, "SELECT name, extension, title, icon FROM recent_provider ORDER BY rowid");
  while (p.Step() == SQLITE_ROW)
    providers_.push_back({p.Text(0), p.Text(1), Utf8ToUtf16(p.Text(2)), static_cast<int>(p.Int(3))});
  CSqliteStatement e(db,
                     "SELECT provider, entry, display, short_text, removable, pinned FROM recent_entry ORDER BY id");
  while (e.Step() == SQLITE_ROW) {
    RecentEntryInfo info;
    info.provider = e.Text(0);
    info.entry = Utf8ToUtf16(e.Text(1));
    info.display = Utf8ToUtf16(e.Text(2));
    info.shortText = Utf8ToUtf16(e.Text(3));
    info.removable = e.Int(4) != 0;
    info.pinned = e.Int(5) != 0;
    entries_.push_back(std::move(info));
  }
}

bool CRecentDocuments::Save() {
  if (!dirty_) return true;
  sqlite3* db = store_.Connection();
  if (!db) return false;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db, "DELETE FROM recent_provider; DELETE FROM recent_entry;", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
  for (const RecentProviderInfo& p : providers_) {
    if (!ok) break;
    CSqliteStatement s(db, "INSERT INTO recent_provider (name, extension, title, icon) VALUES (?1, ?2, ?3, ?4)");
    ok = s.Bind(1, p.name).Bind(2, p.extension).Bind(3, Utf16ToUtf8(p.title)).Bind(4, int64_t{p.icon}).Run();
  }
  for (const RecentEntryInfo& e : entries_) {
    if (!ok) break;
    CSqliteStatement s(db,
                       "INSERT INTO recent_entry (provider, entry, display, short_text, removable, pinned) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ok = s.Bind(1, e.provider)
             .Bind(2, Utf16ToUtf8(e.entry))
             .Bind(3, Utf16ToUtf8(e.display))
             .Bind(4, Utf16ToUtf8(e.shortText))
             .Bind(5, int64_t{e.removable})
             .Bind(6, int64_t{e.pinned})
             .Run();
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  dirty_ = !ok;
  return ok;
}

bool CRecentDocuments::RegisterProvider(const std::string& name, const std::string& extension,
                                        const std::u16string& title, int icon) {
  if (name.empty()) return false;
  auto it = std::find_if(providers_.begin(), providers_.end(), [&](const auto& p) { return p.name == name; });
  if (it == providers_.end()) it = providers_.insert(providers_.end(), RecentProviderInfo{name, {}, {}, -1});
  it->extension = extension;
  it->title = title;
  it->icon = icon;
  dirty_ = true;
  return true;
}

bool CRecentDocuments::IsRegistered(const std::string& name) const {
  return std::any_of(providers_.begin(), providers_.end(), [&](const auto& p) { return p.name == name; });
}

RecentEntryInfo* CRecentDocuments::Find(const std::string& provider, const std::u16string& entry) {
  for (RecentEntryInfo& e : entries_)
    if (e.provider == provider && e.entry == entry) return &e;
  return nullptr;
}

bool CRecentDocuments::AddEntry(RecentEntryInfo entry) {
  if (entry.entry.empty() || !IsRegistered(entry.provider)) return false;
  if (RecentEntryInfo* listed = Find(entry.provider, entry.entry))
    *listed = std::move(entry);
  else
    entries_.push_back(std::move(entry));
  dirty_ = true;
  return true;
}

bool CRecentDocuments::DropEntry(const std::string& provider, const std::u16string& entry) {
  auto gone = std::erase_if(entries_, [&](const auto& e) { return e.provider == provider && e.entry == entry; });
  if (gone) dirty_ = true;
  return gone > 0;
}

void CRecentDocuments::DropProvider(const std::string& provider) {
  if (std::erase_if(entries_, [&](const auto& e) { return e.provider == provider; })) dirty_ = true;
}

void CRecentDocuments::SetPinnedMark(RecentEntryInfo& entry, bool pinned) {
  if (entry.pinned == pinned) return;
  entry.pinned = pinned;
  dirty_ = true;
}

void CRecentDocuments::ForgetCallbacks() {
  for (RecentEntryInfo& e : entries_) e.open = nullptr;
}

std::vector<std::string> CRecentDocuments::Render() const { return RenderLines(false); }

std::vector<std::string> CRecentDocuments::RenderTitles() const { return RenderLines(true); }

std::u16string CRecentDocuments::Title(const RecentEntryInfo& entry) {
  return entry.display.substr(0, entry.display.find(u'\n'));
}

std::vector<std::string> CRecentDocuments::RenderLines(bool titlesOnly) const {
  std::vector<std::string> lines;
  for (const RecentEntryInfo& e : entries_) {
    std::string heading = e.provider;
    for (const RecentProviderInfo& p : providers_)
      if (p.name == e.provider && !p.title.empty()) heading = Utf16ToUtf8(p.title);
    std::string display = Utf16ToUtf8(titlesOnly ? Title(e) : e.display);
    for (size_t at = display.find('\n'); at != std::string::npos; at = display.find('\n', at))
      display.replace(at, 1, " - ");
    lines.push_back(heading + ": " + display + (e.pinned ? " [pinned]" : ""));
  }
  return lines;
}

// ---- The user's actions on the list

namespace {

// Asks the registered providers in turn; the one whose name it is answers 0.
template <typename Call>
bool AskProviders(Host& host, Call call) {
  std::vector<HostRegistrations::Provider> providers = host.Registrations().recentProviders;
  for (const HostRegistrations::Provider& p : providers)
    if (call(*p.record) == 0) return true;
  return false;
}

}  // namespace

// The texts are copied first: the caller may pass the list's own strings, and
// a provider republishing from its callback replaces them.
bool Host::PinRecentEntry(std::string provider, std::u16string text, bool pin) {
  RecentEntryInfo* listed = Recent().Find(provider, text);
  if (!listed) return false;
  Recent().SetPinnedMark(*listed, pin);
  AskProviders(*this, [&](PhRecentProviderRecord& r) {
    return r.setPinned ? r.setPinned(0, provider.c_str(), 0, text.c_str(), pin ? 1 : 0) : 1;
  });
  AddTrace(std::string(pin ? "recent list: pinned " : "recent list: unpinned ") + Utf16ToUtf8(text));
  Recent().Save();
  return true;
}

bool Host::RemoveRecentEntry(std::string provider, std::u16string text) {
  if (!Recent().Find(provider, text)) return false;
  AskProviders(*this, [&](PhRecentProviderRecord& r) {
    return r.entryRemoved ? r.entryRemoved(0, provider.c_str(), 0, text.c_str()) : 1;
  });
  // A provider that did not answer, or did not drop it, loses it all the same:
  // the user removed it.
  Recent().DropEntry(provider, text);
  AddTrace("recent list: removed " + Utf16ToUtf8(text));
  Recent().Save();
  return true;
}

int Host::ClearRecentEntries() {
  std::vector<std::pair<std::string, std::u16string>> unpinned;
  for (const RecentEntryInfo& e : Recent().Entries())
    if (!e.pinned && e.removable) unpinned.emplace_back(e.provider, e.entry);
  int removed = 0;
  for (const auto& [provider, entry] : unpinned) removed += RemoveRecentEntry(provider, entry);
  return removed;
}

bool Host::OpenRecentEntry(std::string provider, std::u16string text) {
  RecentEntryInfo* listed = Recent().Find(provider, text);
  if (!listed) return false;
  if (!listed->open) {
    AddTrace("recent list: nothing can open " + Utf16ToUtf8(text) + " now (its provider is not loaded)");
    return false;
  }
  PhRecentOpenFn open = listed->open;
  AddTrace("recent list: opening " + Utf16ToUtf8(text));
  open(text.c_str());
  return true;
}

std::vector<std::string> Host::RenderRecentList() { return Recent().Render(); }
