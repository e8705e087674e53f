/*
 * Keeps the recent list in two vectors and mirrors them in two SQLite tables. The constructor
 * fills the vectors from the tables; after that reads and changes touch memory only, and a change
 * to saved data sets dirty_. Save then rewrites both tables from the vectors, and the destructor
 * calls it a last time. An entry is identified by its provider and entry text together, in memory
 * as in the table's UNIQUE constraint.
 */
#include "recent/recent_documents.h"

#include <sqlite3.h>

#include <algorithm>

#include "settings/sqlite_statement.h"
#include "unicode/utf.h"

namespace {

// The list's tables in the settings file: the providers, and the entries in
// list order (`id`), one per provider and entry text.
constexpr const char* kRecentSchema =
    "CREATE TABLE IF NOT EXISTS recent_provider ("
    "  name TEXT PRIMARY KEY,"
    "  extension TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  icon INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS recent_entry ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  provider TEXT NOT NULL,"
    "  entry TEXT NOT NULL,"
    "  display TEXT NOT NULL,"
    "  short_text TEXT NOT NULL,"
    "  removable INTEGER NOT NULL,"
    "  pinned INTEGER NOT NULL,"
    "  UNIQUE (provider, entry));";

}  // namespace

CRecentDocuments::CRecentDocuments(CSettingsStore& store) : store_(store) { Load(); }

// The store is held by reference and used here, so it must outlive this object. A failed save goes
// unreported at this point.
CRecentDocuments::~CRecentDocuments() { Save(); }

void CRecentDocuments::Load() {
  sqlite3* db = store_.Connection();
  // Made on the list's first use of the file; a file that cannot hold them
  // loads nothing and saves nothing, as one whose tables cannot be read.
  if (db) sqlite3_exec(db, kRecentSchema, nullptr, nullptr, nullptr);
  // Save inserts in vector order, so reading by rowid here, and by id below, brings back the order
  // the lists had.
  CSqliteStatement p(db, "SELECT name, extension, title, icon FROM recent_provider ORDER BY rowid");
  while (p.Step() == SQLITE_ROW)
    providers_.push_back({p.Text(0), p.Text(1), unicode::Utf8ToUtf16(p.Text(2)), static_cast<int>(p.Int(3))});
  CSqliteStatement e(db,
                     "SELECT provider, entry, display, short_text, removable, pinned FROM recent_entry ORDER BY id");
  // Rows go straight into entries_ without AddEntry, so loading does not set dirty_ and an entry
  // whose provider has no row is still listed.
  while (e.Step() == SQLITE_ROW) {
    RecentEntryInfo info;
    info.provider = e.Text(0);
    info.entry = unicode::Utf8ToUtf16(e.Text(1));
    info.display = unicode::Utf8ToUtf16(e.Text(2));
    info.shortText = unicode::Utf8ToUtf16(e.Text(3));
    info.removable = e.Int(4) != 0;
    info.pinned = e.Int(5) != 0;
    entries_.push_back(std::move(info));
  }
}

bool CRecentDocuments::Save() {
  if (!dirty_) return true;
  sqlite3* db = store_.Connection();
  if (!db) return false;
  // IMMEDIATE takes the write lock at once, so a database locked by another writer fails here,
  // before any row is deleted. dirty_ stays true and a later Save tries again.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // Both tables are emptied and refilled, so removals, replacements and order need no tracking of
  // their own.
  bool ok = sqlite3_exec(db, "DELETE FROM recent_provider; DELETE FROM recent_entry;", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
  for (const RecentProviderInfo& p : providers_) {
    if (!ok) break;
    CSqliteStatement s(db, "INSERT INTO recent_provider (name, extension, title, icon) VALUES (?1, ?2, ?3, ?4)");
    ok = s.Bind(1, p.name).Bind(2, p.extension).Bind(3, unicode::Utf16ToUtf8(p.title)).Bind(4, int64_t{p.icon}).Run();
  }
  for (const RecentEntryInfo& e : entries_) {
    // After the first failure the remaining inserts are skipped and the transaction goes to the
    // rollback below.
    if (!ok) break;
    CSqliteStatement s(db,
                       "INSERT INTO recent_entry (provider, entry, display, short_text, removable, pinned) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ok = s.Bind(1, e.provider)
             .Bind(2, unicode::Utf16ToUtf8(e.entry))
             .Bind(3, unicode::Utf16ToUtf8(e.display))
             .Bind(4, unicode::Utf16ToUtf8(e.shortText))
             .Bind(5, int64_t{e.removable})
             .Bind(6, int64_t{e.pinned})
             .Run();
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail. Rolling
  // back also restores the rows deleted above, so the file keeps its previous list.
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // Cleared only on success, so changes that did not reach the file stay pending.
  dirty_ = !ok;
  return ok;
}

bool CRecentDocuments::RegisterProvider(const std::string& name, const std::string& extension,
                                        const std::u16string& title, int icon) {
  if (name.empty()) return false;
  auto it = std::find_if(providers_.begin(), providers_.end(), [&](const auto& p) { return p.name == name; });
  // A new name is appended with blank fields, filled in just below; a known one keeps its position
  // and gets the new values.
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

// The pointer aims into entries_, so adding or dropping entries can invalidate it.
RecentEntryInfo* CRecentDocuments::Find(const std::string& provider, const std::u16string& entry) {
  for (RecentEntryInfo& e : entries_)
    if (e.provider == provider && e.entry == entry) return &e;
  return nullptr;
}

bool CRecentDocuments::AddEntry(RecentEntryInfo entry) {
  if (entry.entry.empty() || !IsRegistered(entry.provider)) return false;
  // The listed entry is overwritten whole, pin mark and open callback included, so the caller must
  // pass on whatever should survive. A second copy of the same pair would break the UNIQUE
  // constraint and fail every Save.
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

// Only the entries go; the provider stays registered and can add new ones without registering
// again.
void CRecentDocuments::DropProvider(const std::string& provider) {
  if (std::erase_if(entries_, [&](const auto& e) { return e.provider == provider; })) dirty_ = true;
}

// The entry must be an element of entries_, such as one from Find, or the change is not saved.
// Setting the mark it already has leaves dirty_ alone and costs no write.
void CRecentDocuments::SetPinnedMark(RecentEntryInfo& entry, bool pinned) {
  if (entry.pinned == pinned) return;
  entry.pinned = pinned;
  dirty_ = true;
}

void CRecentDocuments::ForgetCallbacks() {
  // Callbacks are not stored in the file, so dirty_ is left as it is.
  for (RecentEntryInfo& e : entries_) e.open = nullptr;
}

std::vector<std::string> CRecentDocuments::Render() const { return RenderLines(false); }

std::vector<std::string> CRecentDocuments::RenderTitles() const { return RenderLines(true); }

std::u16string CRecentDocuments::Title(const RecentEntryInfo& entry) {
  // Without a line break find gives npos and the whole text is returned; "a.pdf\nDrive" gives
  // "a.pdf".
  return entry.display.substr(0, entry.display.find(u'\n'));
}

std::vector<std::string> CRecentDocuments::RenderLines(bool titlesOnly) const {
  std::vector<std::string> lines;
  for (const RecentEntryInfo& e : entries_) {
    std::string heading = e.provider;
    // The provider's name remains the heading when its title is empty or no provider of that name
    // is registered.
    for (const RecentProviderInfo& p : providers_)
      if (p.name == e.provider && !p.title.empty()) heading = unicode::Utf16ToUtf8(p.title);
    std::string display = unicode::Utf16ToUtf8(titlesOnly ? Title(e) : e.display);
    // The search resumes at the replaced spot, which ends because " - " holds no line break:
    // "a\nb" becomes "a - b".
    for (size_t at = display.find('\n'); at != std::string::npos; at = display.find('\n', at))
      display.replace(at, 1, " - ");
    lines.push_back(heading + ": " + display + (e.pinned ? " [pinned]" : ""));
  }
  return lines;
}
