// A prepared SQLite statement that finalizes itself, with binding by position.
// Every value reaches SQL as a bound parameter, never as part of the text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

class CSqliteStatement {
 public:
  CSqliteStatement(sqlite3* db, const char* sql) {
    if (db) sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~CSqliteStatement() { sqlite3_finalize(stmt_); }
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  CSqliteStatement& Bind(int index, std::string_view text) {
    // An empty view may have no pointer, and SQLite binds a null pointer as
    // NULL: the empty text would become a missing one.
    if (stmt_)
      sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  CSqliteStatement& Bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  bool Run() { return Step() == SQLITE_DONE; }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column))
                : std::string();
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};
