// The host's settings store: one SQLite database file in the user's
// configuration folder.
//
// A key is a path of names joined by single backslashes ("Google-Docs\Sites");
// under a key lie named text values. Names and data are opaque texts (they may
// hold "\", "/", "..", quotes, any Unicode); only the key is a path. Values of
// a key enumerate in the order they were first written: rewriting a value
// keeps its place, deleting and writing it again puts it last.
//
// Durability: WAL journal with synchronous=FULL. Every change is one
// transaction, so a killed process leaves each value either old or new, and
// FULL makes a committed write survive a power cut as well: the store holds
// refresh tokens that cost the user a sign-in when lost, and it is written a
// few times per user action, so the extra sync costs nothing anyone notices.
// Two hosts may share the file; a writer waits for the other (busy timeout)
// instead of failing.
//
// The folder is created with mode 0700 and the file with 0600. A file that is
// not a database, or a damaged one, is never used and never deleted: Open
// moves it aside under a time-stamped name and starts an empty store, and
// tells the caller so (the store itself prints nothing).
//
// Text is UTF-8 here; the host services convert from and to UTF-16.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// A key path is usable when it is not empty and has no empty segment (no
// leading, trailing or doubled backslash).
bool IsUsableKeyPath(std::string_view key);

// What Open found when the file it was given could not be used.
struct SettingsOpenReport {
  bool setAside = false;     // the damaged file was moved to movedTo
  bool inMemory = false;     // no file could be used: changes last until exit
  std::string path;          // the database file
  std::string movedTo;       // where the damaged file went
  std::string reason;        // SQLite's account of the damage
};

class CSettingsStore {
 public:
  // Opens (creating when needed) folder/settings.db. Never fails: when no
  // file can be used the store lives in memory, and `report` says why.
  static std::unique_ptr<CSettingsStore> Open(const std::string& folder, SettingsOpenReport& report);
  ~CSettingsStore();
  CSettingsStore(const CSettingsStore&) = delete;
  CSettingsStore& operator=(const CSettingsStore&) = delete;

  const std::string& Path() const { return path_; }

  bool Write(std::string_view key, std::string_view name, std::string_view data);
  std::optional<std::string> Read(std::string_view key, std::string_view name);
  int Count(std::string_view key);
  std::optional<std::string> NameAt(std::string_view key, int index);
  // Deletes the key's values and those of every key below it. True when the
  // key is usable and the deletion committed (also when nothing was there).
  bool DeleteKey(std::string_view key);
  // True when the value existed and is gone.
  bool DeleteValue(std::string_view key, std::string_view name);
  // The names under a key, in enumeration order.
  std::vector<std::string> Names(std::string_view key);

  // The connection, for the host's other tables in the same file (the
  // recent-documents list). Callers use bound parameters only.
  sqlite3* Connection() { return db_; }

 private:
  CSettingsStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  sqlite3* db_;
  std::string path_;
};

// The folder the host keeps its settings in: `configured` when not empty,
// else $PDFHOST_CONFIG_DIR, else $XDG_CONFIG_HOME/pdfhost, else
// ~/.config/pdfhost.
std::string HostConfigFolder(const std::string& configured);
