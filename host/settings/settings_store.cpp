/*
 * Keeps named text values in one SQLite table and answers each call with a single prepared
 * statement on a shared connection. Opening does the heavy work: it makes the folder and file,
 * checks the database, moves a damaged one aside and, if no file will do, goes on in memory. The
 * row id carries the enumeration order, so the statements that list names sort by it and the one
 * that rewrites a value must preserve it. Keys are compared as plain bytes, which lets a whole
 * subtree be deleted as one range.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "settings/sqlite_statement.h"

namespace {

constexpr const char* kFileName = "settings.db";
// Ten seconds, after which a statement still blocked by another connection's lock fails.
constexpr int kBusyTimeoutMs = 10000;

// One row per value; `id` gives the first-written order. Rewriting a value
// updates its row in place, so it keeps its place in the enumeration.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings_value ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  data TEXT NOT NULL,"
    "  UNIQUE (key, name));"
    "CREATE INDEX IF NOT EXISTS settings_value_by_key ON settings_value (key, id);"
    "PRAGMA user_version = 1;";

// For "/a/b" the search starts at index 1, past the leading slash, so the parts made are "/a" and
// then "/a/b". The last round, with no slash left, takes the whole path.
bool MakeFolder(const std::string& folder) {
  // Each missing component is made private; existing ones are left as they are.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // to be a directory.
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the file with mode 0600 before SQLite sees it; SQLite gives its
// -wal and -shm files the database file's mode.
bool MakePrivateFile(const std::string& path) {
  // Without O_TRUNC a file that appeared in the meantime keeps its content. O_NOFOLLOW makes the
  // call fail on a symbolic link.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Opens `path` and proves it is a sound database of ours. Null with `reason`
// when it is not; `damaged` tells a file that is not a database or is
// corrupt from one that is only out of reach (locked, no permission).
sqlite3* OpenChecked(const std::string& path, std::string& reason, bool& damaged) {
  damaged = false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  auto fail = [&](const char* what) -> sqlite3* {
    // Extended codes carry the basic code in their low byte: 267, a special case of
    // SQLITE_CORRUPT, gives 267 & 0xFF = 11, SQLITE_CORRUPT itself.
    int code = db ? sqlite3_errcode(db) & 0xFF : rc;
    damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    reason = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // The message is copied before this, as it belongs to the connection. A statement of the
    // calling block may still be alive; close_v2 allows that and lets the connection go once the
    // statement is finalized.
    sqlite3_close_v2(db);
    return nullptr;
  };
  if (rc != SQLITE_OK) return fail("cannot open");
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  {
    // sqlite3_open_v2 does not yet read the file, so one that is not a database is found out here.
    // The mode in the row is not compared, which lets ":memory:" pass although it cannot use WAL.
    CSqliteStatement mode(db, "PRAGMA journal_mode=WAL");
    if (!mode.Ok() || mode.Step() != SQLITE_ROW) return fail("not a database");
  }
  {
    CSqliteStatement check(db, "PRAGMA quick_check");
    if (!check.Ok() || check.Step() != SQLITE_ROW) return fail("cannot be checked");
    // quick_check reports damage as ordinary rows, not as an error code. The fail helper would
    // find no error to report, so this branch sets the reason and damaged itself.
    if (check.Text(0) != "ok") {
      reason = "damaged: " + check.Text(0);
      damaged = true;
      sqlite3_close_v2(db);
      return nullptr;
    }
  }
  // The synchronous setting belongs to the connection and is not stored in the file, so it is set
  // at each opening.
  if (!Exec(db, "PRAGMA synchronous=FULL") || !Exec(db, kSchema)) return fail("cannot hold settings");
  return db;
}

std::string TimeStampNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &utc);
  return buffer;
}

bool Exists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so even a link that leads nowhere counts as a taken name.
  return lstat(path.c_str(), &st) == 0;
}

// Moves the damaged file and its journal files aside; the new name is free.
bool SetAside(const std::string& path, std::string& movedTo) {
  std::string base = path + ".damaged-" + TimeStampNow();
  movedTo = base;
  // Within one second the stamp repeats, so a taken name gets "-1", then "-2" and so on. A
  // leftover "-wal" also counts as taken, since SQLite would pair it with the moved file.
  for (int n = 1; Exists(movedTo) || Exists(movedTo + "-wal"); ++n) movedTo = base + "-" + std::to_string(n);
  if (std::rename(path.c_str(), movedTo.c_str()) != 0) return false;
  // SQLite finds these files by the database's name. They move along so that they stay paired with
  // the old file and do not lie beside the new one.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string side = path + suffix;
    if (Exists(side)) std::rename(side.c_str(), (movedTo + suffix).c_str());
  }
  return true;
}

// Upper bound of the keys below `key`: "\" is 0x5C, "]" the byte after it,
// so in byte order every "key\..." lies in [key + "\", key + "]").
std::string BelowEnd(std::string_view key) { return std::string(key) + "]"; }
// For the key "A\B" the range runs from "A\B\" up to "A\B]": "A\B\C" lies inside, while "A\Bc"
// lies beyond it, as "c" is above "]".
std::string BelowStart(std::string_view key) { return std::string(key) + "\\"; }

}  // namespace

bool IsUsableKeyPath(std::string_view key) {
  if (key.empty() || key.front() == '\\' || key.back() == '\\') return false;
  return key.find("\\\\") == std::string_view::npos;
}

// An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over. With HOME
// missing too, the result is a folder relative to the working directory.
std::string HostConfigFolder(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (const char* dir = std::getenv("PDFHOST_CONFIG_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/pdfhost";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/pdfhost";
  return "pdfhost";
}

std::unique_ptr<CSettingsStore> CSettingsStore::Open(const std::string& folder, SettingsOpenReport& report) {
  report = SettingsOpenReport{};
  report.path = folder + "/" + kFileName;
  sqlite3* db = nullptr;
  bool damaged = false;
  if (MakeFolder(folder)) {
    // Noted before the file is made, so that only a file that was there beforehand can be set
    // aside.
    bool existed = Exists(report.path);
    if (existed || MakePrivateFile(report.path)) db = OpenChecked(report.path, report.reason, damaged);
    else report.reason = "cannot create the file";
    // A file that is merely locked or unreadable leaves damaged false and stays in place; the
    // store then goes to memory. movedTo may be filled even when the move fails, so setAside is
    // the field to test.
    if (!db && existed && damaged && SetAside(report.path, report.movedTo)) {
      report.setAside = true;
      // A separate text, so that report.reason keeps the account of the first failure.
      std::string again;
      if (MakePrivateFile(report.path)) db = OpenChecked(report.path, again, damaged);
    }
  } else {
    report.reason = "the folder " + folder + " cannot be made";
  }
  if (db) return std::unique_ptr<CSettingsStore>(new CSettingsStore(db, report.path));

  // Reached also when a file was set aside but its replacement could not be opened, so both flags
  // can be true. report.path still names the intended file, while Path() gives ":memory:".
  report.inMemory = true;
  std::string ignored;
  db = OpenChecked(":memory:", ignored, damaged);
  return std::unique_ptr<CSettingsStore>(new CSettingsStore(db, ":memory:"));
}

CSettingsStore::~CSettingsStore() { sqlite3_close_v2(db_); }

bool CSettingsStore::Write(std::string_view key, std::string_view name, std::string_view data) {
  if (!IsUsableKeyPath(key)) return false;
  // The update keeps the row and its id, and with it the place in the order. INSERT OR REPLACE
  // would delete the row and give the value a new id at the end.
  CSqliteStatement s(db_,
                     "INSERT INTO settings_value (key, name, data) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (key, name) DO UPDATE SET data = excluded.data");
  return s.Bind(1, key).Bind(2, name).Bind(3, data).Run();
}

// A stored empty text comes back as an empty string; nullopt means no such value or a failed read.
std::optional<std::string> CSettingsStore::Read(std::string_view key, std::string_view name) {
  CSqliteStatement s(db_, "SELECT data FROM settings_value WHERE key = ?1 AND name = ?2");
  if (s.Bind(1, key).Bind(2, name).Step() != SQLITE_ROW) return std::nullopt;
  return s.Text(0);
}

// Counts only values directly under the key, not those of keys below it. A failed query gives 0
// too.
int CSettingsStore::Count(std::string_view key) {
  CSqliteStatement s(db_, "SELECT count(*) FROM settings_value WHERE key = ?1");
  return s.Bind(1, key).Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : 0;
}

std::optional<std::string> CSettingsStore::NameAt(std::string_view key, int index) {
  // SQLite treats a negative OFFSET as 0, so without this test -1 would return the first name.
  if (index < 0) return std::nullopt;
  // The index is a position, not the id, so later names move up after a deletion: of a, b, c with
  // a deleted, index 1 is c.
  CSqliteStatement s(db_, "SELECT name FROM settings_value WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  if (s.Bind(1, key).Bind(2, int64_t{index}).Step() != SQLITE_ROW) return std::nullopt;
  return s.Text(0);
}

// One query reads the whole list, so positions cannot shift between names as they can between
// calls of NameAt.
std::vector<std::string> CSettingsStore::Names(std::string_view key) {
  std::vector<std::string> names;
  CSqliteStatement s(db_, "SELECT name FROM settings_value WHERE key = ?1 ORDER BY id");
  s.Bind(1, key);
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

bool CSettingsStore::DeleteKey(std::string_view key) {
  if (!IsUsableKeyPath(key)) return false;
  // One statement removes the key and its subtree together or not at all. Comparing a range also
  // keeps "%" and "_" in a key literal, which LIKE would take as wildcards.
  CSqliteStatement s(db_, "DELETE FROM settings_value WHERE key = ?1 OR (key >= ?2 AND key < ?3)");
  return s.Bind(1, key).Bind(2, BelowStart(key)).Bind(3, BelowEnd(key)).Run();
}

bool CSettingsStore::DeleteValue(std::string_view key, std::string_view name) {
  CSqliteStatement s(db_, "DELETE FROM settings_value WHERE key = ?1 AND name = ?2");
  // A DELETE that matches nothing also runs to the end, so the row count tells whether the value
  // existed. It must be read right after Run, before another change on this connection replaces
  // it.
  return s.Bind(1, key).Bind(2, name).Run() && sqlite3_changes(db_) > 0;
}
