/*
 * Keeps accounts, clients, tokens and file records in SQLite, and file content as separate files
 * on disk. Open must run first, before other threads use the store, since it sets the folder and
 * the connection without locking. The methods that query or change the database then hold mutex_
 * for their whole run. That mutex is not recursive, so they must not call one another, which is
 * why CreateFile, CommitContent and UpdateMetadata repeat the lookup of GetFile. Content travels
 * from NewTempPath through CommitContent, which makes it current, to BlobPath, which finds it
 * again.
 */
#include "emu_store.h"

#include "emu_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {
namespace {

// One prepared statement, finalized on scope exit.
class CStmt {
 public:
  // When preparing fails, or db is null after Close, stmt_ stays null. Step and Run then return
  // false, so callers see no row or a failed write.
  CStmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~CStmt() { sqlite3_finalize(stmt_); }
  CStmt(const CStmt&) = delete;
  CStmt& operator=(const CStmt&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary can be bound: ListFiles binds the
  // result of value_or, which is gone before the first Step. Parameter indexes count from 1, while
  // the columns read by Text and Int count from 0.
  CStmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  CStmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // True while there is a row to read. The end of the result and an error both give false, so a
  // loop over Step stops on either.
  bool Step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Run() {
    if (!stmt_) return false;
    int rc = sqlite3_step(stmt_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  std::string Text(int col) const {
    // The text has to be fetched before its length, because sqlite3_column_text may convert the
    // value and sqlite3_column_bytes then reports the converted size. Using that length keeps
    // embedded zero bytes. SQL NULL becomes an empty string.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs at each Open, and IF NOT EXISTS leaves present tables as they are, so a column added here
// does not reach an existing database. Accounts, clients and tokens are inserted by position,
// which ties their column order to those VALUES lists. AUTOINCREMENT keeps row numbers rising
// without reuse, so ordering by row is creation order. The index on parent_id and row serves both
// the filter and the order of ListChildren.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts(
  email TEXT PRIMARY KEY, name TEXT NOT NULL, salt TEXT NOT NULL, password_hash TEXT NOT NULL,
  root_id TEXT NOT NULL, cid TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS clients(
  client_id TEXT PRIMARY KEY, client_secret_hash TEXT NOT NULL, redirect_uris TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY, kind TEXT NOT NULL, service TEXT NOT NULL, email TEXT NOT NULL,
  client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL, scope TEXT NOT NULL,
  expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS files(
  row INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, owner TEXT NOT NULL,
  title TEXT NOT NULL, mime_type TEXT NOT NULL, parent_id TEXT NOT NULL, is_root INTEGER NOT NULL,
  is_folder INTEGER NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL, blob TEXT NOT NULL,
  created_ms INTEGER NOT NULL, modified_ms INTEGER NOT NULL, version INTEGER NOT NULL,
  etag TEXT NOT NULL, trashed INTEGER NOT NULL DEFAULT 0, hidden INTEGER NOT NULL DEFAULT 0,
  starred INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS files_parent ON files(parent_id, row);
)";

// The order here is a contract with ReadFile, which reads by position: row is column 0 and starred
// is column 17. Change both together.
const char* kFileColumns =
    "row, id, owner, title, mime_type, parent_id, is_root, is_folder, size, md5, blob, created_ms, "
    "modified_ms, version, etag, trashed, hidden, starred";

// Expects a statement that selects kFileColumns and whose last Step returned true.
CFileRecord ReadFile(const CStmt& s) {
  CFileRecord f;
  f.row = s.Int(0);
  f.id = s.Text(1);
  f.owner = s.Text(2);
  f.title = s.Text(3);
  f.mimeType = s.Text(4);
  f.parentId = s.Text(5);
  f.isRoot = s.Int(6) != 0;
  f.isFolder = s.Int(7) != 0;
  f.size = s.Int(8);
  f.md5 = s.Text(9);
  f.blob = s.Text(10);
  f.createdMs = s.Int(11);
  f.modifiedMs = s.Int(12);
  f.version = s.Int(13);
  f.etag = s.Text(14);
  f.trashed = s.Int(15) != 0;
  f.hidden = s.Int(16) != 0;
  f.starred = s.Int(17) != 0;
  return f;
}

// The double quotes are part of the stored value, so an expected etag must carry them too in order
// to match. With 27 random characters the whole etag has 29.
std::string NewEtag() { return "\"" + RandomToken(27) + "\""; }

// The salt goes in as its hex text, not as decoded bytes. Neither the 10000 rounds nor the digest
// is stored beside the hash, so changing either makes existing passwords stop matching. The result
// is 64 hex digits.
std::string PasswordHash(const std::string& salt, const std::string& password) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    10000, EVP_sha256(), sizeof out, out);
  return HexOf(out, sizeof out);
}

// Digest comparison that takes the same time wherever the texts differ.
bool SameDigest(const std::string& a, const std::string& b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Creates one level, so the parent must exist. An existing path counts as success, which lets Open
// run again on the same folder.
bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// Not recursive: unlink leaves subfolders in place. A folder that cannot be opened is skipped
// silently.
void RemoveFilesIn(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

}  // namespace

CEmuStore::~CEmuStore() {
  if (db_) sqlite3_close(db_);
}

// Takes no lock itself: CreateAccount and Reset call it with mutex_ held, and Open before the
// store is shared. The text may hold several statements, and sqlite3_exec stops at the first that
// fails.
bool CEmuStore::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CEmuStore::Open(const std::string& dataDir, std::string& error) {
  dataDir_ = dataDir;
  // The data folder comes first because the other two are made inside it. Sharing one parent also
  // lets CommitContent move content from tmp/ to blobs/ by a plain rename.
  if (!MakeDir(dataDir) || !MakeDir(dataDir + "/blobs") || !MakeDir(dataDir + "/tmp")) {
    error = "cannot create data folder " + dataDir + ": " + strerror(errno);
    return false;
  }
  // Content that was still arriving when the last run ended is not wanted.
  RemoveFilesIn(dataDir + "/tmp");
  std::string path = dataDir + "/meta.sqlite3";
  // SQLite usually hands back a connection even when opening fails. It stays in db_ to supply the
  // error text, and the destructor closes it.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") || !Exec(kSchema)) {
    error = "cannot set up " + path + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// Inserts the account and its root folder in one transaction, so neither exists without the other.
// Since out is filled before the inserts, its content counts only when the result is ok.
CEmuStore::Result CEmuStore::CreateAccount(const std::string& email, const std::string& name,
                                           const std::string& password, int64_t nowMs,
                                           CAccount& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    // The inner scope finalizes this lookup before the write transaction starts.
    CStmt s(db_, "SELECT 1 FROM accounts WHERE email = ?");
    if (s.Bind(1, email).Step()) return Result::exists;
  }
  out.email = email;
  out.name = name;
  // The root id has 2 + 17 + 6 = 25 characters. It is stored in the account and is also the id of
  // the folder row below, which links the two.
  out.rootId = "0A" + RandomToken(17) + "Uk9PVA";
  out.cid = RandomHex(8);
  std::string salt = RandomHex(16);
  Exec("BEGIN IMMEDIATE");
  bool ok = CStmt(db_, "INSERT INTO accounts VALUES(?,?,?,?,?,?)")
                .Bind(1, email).Bind(2, name).Bind(3, salt)
                .Bind(4, PasswordHash(salt, password)).Bind(5, out.rootId).Bind(6, out.cid)
                .Run();
  // Skipped when the account insert failed, and the transaction is then rolled back. Title, type
  // and flags are literals, so just five values are bound. The empty parent_id together with
  // is_root = 1 marks the top of the tree.
  ok = ok && CStmt(db_,
                   "INSERT INTO files(id, owner, title, mime_type, parent_id, is_root, is_folder, "
                   "size, md5, blob, created_ms, modified_ms, version, etag) "
                   "VALUES(?,?,'My Drive','application/vnd.google-apps.folder','',1,1,0,'','',?,?,1,?)")
                 .Bind(1, out.rootId).Bind(2, email).Bind(3, nowMs).Bind(4, nowMs)
                 .Bind(5, NewEtag()).Run();
  Exec(ok ? "COMMIT" : "ROLLBACK");
  return ok ? Result::ok : Result::failed;
}

std::optional<CAccount> CEmuStore::FindAccount(const std::string& email) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The statement is declared after the lock, so it is finalized while the mutex is still held.
  // The same order holds in the other methods.
  CStmt s(db_, "SELECT email, name, root_id, cid FROM accounts WHERE email = ?");
  if (!s.Bind(1, email).Step()) return std::nullopt;
  return CAccount{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

bool CEmuStore::CheckPassword(const std::string& email, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt s(db_, "SELECT salt, password_hash FROM accounts WHERE email = ?");
  if (!s.Bind(1, email).Step()) return false;
  // Derives the hash again from the stored salt and compares the digests, since the password
  // itself is not kept.
  return SameDigest(PasswordHash(s.Text(0), password), s.Text(1));
}

void CEmuStore::PutClient(const CClient& client) {
  std::string uris;
  // Each URI gets its own closing newline, which FindClient relies on when splitting. Two URIs a
  // and b are stored as a, newline, b, newline. A URI must not contain a newline itself, or it
  // would come back as two.
  for (const auto& u : client.redirectUris) uris += u + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the whole row of a known client id, including its secret digest and its URI list.
  CStmt(db_, "INSERT OR REPLACE INTO clients VALUES(?,?,?)")
      .Bind(1, client.clientId).Bind(2, Sha256Hex(client.clientSecret)).Bind(3, uris).Run();
}

std::optional<CClient> CEmuStore::FindClient(const std::string& clientId) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt s(db_, "SELECT client_secret_hash, redirect_uris FROM clients WHERE client_id = ?");
  if (!s.Bind(1, clientId).Step()) return std::nullopt;
  CClient c;
  c.clientId = clientId;
  std::string uris = s.Text(1);
  size_t pos = 0, nl;
  // Takes the text before each newline. An empty list is stored as empty text, finds no newline
  // and gives an empty vector.
  while ((nl = uris.find('\n', pos)) != std::string::npos) {
    c.redirectUris.push_back(uris.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return c;
}

bool CEmuStore::CheckClientSecret(const std::string& clientId, const std::string& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt s(db_, "SELECT client_secret_hash FROM clients WHERE client_id = ?");
  // The && matters: the digest column can be read only after Step has found a row.
  return s.Bind(1, clientId).Step() && SameDigest(Sha256Hex(secret), s.Text(0));
}

// The row is keyed by the digest of the value, so a lookup has to hash the value it is given in
// the same way. Storing the same value again replaces the earlier record.
void CEmuStore::PutToken(const std::string& value, const CTokenRecord& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt(db_, "INSERT OR REPLACE INTO tokens VALUES(?,?,?,?,?,?,?,?,?)")
      .Bind(1, Sha256Hex(value)).Bind(2, r.kind).Bind(3, r.service).Bind(4, r.email)
      .Bind(5, r.clientId).Bind(6, r.redirectUri).Bind(7, r.scope).Bind(8, r.expiresAt)
      .Bind(9, static_cast<int64_t>(r.used)).Run();
}

// Expired and used tokens are returned as well, so the caller has to judge expiresAt and used.
std::optional<CTokenRecord> CEmuStore::FindToken(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt s(db_,
          "SELECT kind, service, email, client_id, redirect_uri, scope, expires_at, used "
          "FROM tokens WHERE hash = ?");
  if (!s.Bind(1, Sha256Hex(value)).Step()) return std::nullopt;
  CTokenRecord r;
  r.kind = s.Text(0);
  r.service = s.Text(1);
  r.email = s.Text(2);
  r.clientId = s.Text(3);
  r.redirectUri = s.Text(4);
  r.scope = s.Text(5);
  r.expiresAt = s.Int(6);
  r.used = s.Int(7) != 0;
  return r;
}

int CEmuStore::RevokeTokens(const std::string& email, const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  // sqlite3_changes needs an open connection, so a closed store returns before reaching it.
  if (!db_) return 0;
  // The expiry is set to 1 and not 0, because 0 stands for a token that does not expire. The rows
  // stay and can still be found. Authorization codes are left alone, and tokens that had already
  // expired are counted too.
  CStmt(db_, "UPDATE tokens SET expires_at = 1 WHERE email = ? AND service = ? AND kind IN ('access', 'refresh')")
      .Bind(1, email).Bind(2, service).Run();
  return sqlite3_changes(db_);
}

bool CEmuStore::ConsumeCode(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  // Test and mark happen in one statement. Of two requests with the same code, the first changes 1
  // row and gets true; the second finds used = 1, changes 0 rows and gets false. Expiry is not
  // looked at here.
  CStmt(db_, "UPDATE tokens SET used = 1 WHERE hash = ? AND kind = 'code' AND used = 0")
      .Bind(1, Sha256Hex(value)).Run();
  // Read under the same lock as the update, because the count belongs to the connection and
  // another thread's write would replace it.
  return sqlite3_changes(db_) == 1;
}

CEmuStore::Result CEmuStore::CreateFile(const std::string& owner, const std::string& title,
                                        const std::string& mimeType, const std::string& parentId,
                                        bool isFolder, int64_t nowMs, CFileRecord& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    CStmt p(db_, "SELECT owner, is_folder FROM files WHERE id = ?");
    // A missing parent and a parent of another owner give the same result. A parent that exists
    // but is not a folder is reported as invalid.
    if (!p.Bind(1, parentId).Step() || p.Text(0) != owner) return Result::notFound;
    if (p.Int(1) == 0) return Result::invalid;
  }
  std::string id = "1" + RandomToken(32);
  std::string etag = NewEtag();
  // The size starts at 0, the version at 1 and the blob name empty, which BlobPath reports as no
  // content. The trashed, hidden and starred flags take their defaults from the schema.
  bool ok = CStmt(db_,
                  "INSERT INTO files(id, owner, title, mime_type, parent_id, is_root, is_folder, "
                  "size, md5, blob, created_ms, modified_ms, version, etag) "
                  "VALUES(?,?,?,?,?,0,?,0,?,'',?,?,1,?)")
                .Bind(1, id).Bind(2, owner).Bind(3, title).Bind(4, mimeType).Bind(5, parentId)
                .Bind(6, static_cast<int64_t>(isFolder))
                // The digest of no bytes, as the service reports for an empty file.
                .Bind(7, std::string(isFolder ? "" : "d41d8cd98f00b204e9800998ecf8427e"))
                .Bind(8, nowMs).Bind(9, nowMs).Bind(10, etag).Run();
  if (!ok) return Result::failed;
  // Reading the row back fills in what the database assigned, above all the row number.
  CStmt s(db_, (std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?").c_str());
  if (!s.Bind(1, id).Step()) return Result::failed;
  out = ReadFile(s);
  return Result::ok;
}

std::optional<CFileRecord> CEmuStore::GetFile(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Just the constant column list is joined into the SQL, while the id is bound. The joined string
  // is a temporary, which is enough because the statement is prepared within this expression.
  CStmt s(db_, (std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?").c_str());
  if (!s.Bind(1, id).Step()) return std::nullopt;
  return ReadFile(s);
}

std::optional<CFileRecord> CEmuStore::GetFileByRow(int64_t row) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt s(db_, (std::string("SELECT ") + kFileColumns + " FROM files WHERE row = ?").c_str());
  if (!s.Bind(1, row).Step()) return std::nullopt;
  return ReadFile(s);
}

std::vector<CFileRecord> CEmuStore::ListChildren(const std::string& parentId, int64_t offset,
                                                 int64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CFileRecord> out;
  // Trashed and hidden children are included. With offset 20 and limit 10 the 21st to 30th child
  // by row number come back, and an offset past the end gives an empty list.
  CStmt s(db_, (std::string("SELECT ") + kFileColumns +
                " FROM files WHERE parent_id = ? ORDER BY row LIMIT ? OFFSET ?")
                   .c_str());
  s.Bind(1, parentId).Bind(2, limit).Bind(3, offset);
  while (s.Step()) out.push_back(ReadFile(s));
  return out;
}

std::vector<CFileRecord> CEmuStore::ListFiles(const std::string& owner, const std::optional<std::string>& parentId,
                                              std::optional<bool> trashed, int64_t offset, int64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CFileRecord> out;
  // A condition not asked for is switched off by its flag, so one statement serves every case.
  CStmt s(db_, (std::string("SELECT ") + kFileColumns +
                " FROM files WHERE owner = ? AND is_root = 0 AND (? OR parent_id = ?) AND (? OR trashed = ?)"
                " ORDER BY row LIMIT ? OFFSET ?")
                   .c_str());
  // Each flag is 1 when its filter is absent, which makes that OR true whatever follows. With no
  // parentId and trashed = false the four values are 1, empty, 0, 0: files in any folder that are
  // not trashed. The root folder is excluded in each case.
  s.Bind(1, owner)
      .Bind(2, static_cast<int64_t>(!parentId))
      .Bind(3, parentId.value_or(""))
      .Bind(4, static_cast<int64_t>(!trashed))
      .Bind(5, static_cast<int64_t>(trashed.value_or(false)))
      .Bind(6, limit)
      .Bind(7, offset);
  while (s.Step()) out.push_back(ReadFile(s));
  return out;
}

// Overwrites both flags and leaves version and etag unchanged, unlike UpdateMetadata, so etags
// held by clients still match afterwards. An unknown id changes nothing and is not reported.
void CEmuStore::SetLabels(const std::string& id, bool trashed, bool hidden) {
  std::lock_guard<std::mutex> lock(mutex_);
  CStmt(db_, "UPDATE files SET trashed = ?, hidden = ? WHERE id = ?")
      .Bind(1, static_cast<int64_t>(trashed)).Bind(2, static_cast<int64_t>(hidden)).Bind(3, id).Run();
}

// Makes up a name of 24 hex digits and creates no file. It needs no lock, since dataDir_ does not
// change after Open.
std::string CEmuStore::NewTempPath() { return dataDir_ + "/tmp/" + RandomHex(12); }

// Works from the record alone. A record read before a later CommitContent names a blob which that
// commit removes, so fetch the record afresh before opening the path.
std::string CEmuStore::BlobPath(const CFileRecord& file) const {
  return file.blob.empty() ? std::string() : dataDir_ + "/blobs/" + file.blob;
}

// The steps are ordered so that the row names an existing file throughout: move the new blob in,
// update the row, then delete the old blob. Whatever the result, tmpPath is used up and a retry
// needs new content. The size and digest are stored as the caller gives them.
CEmuStore::Result CEmuStore::CommitContent(const std::string& id, const std::string& tmpPath,
                                           int64_t size, const std::string& md5,
                                           const std::string& expectedEtag, int64_t nowMs,
                                           CFileRecord& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  CFileRecord current;
  {
    CStmt s(db_, (std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?").c_str());
    if (!s.Bind(1, id).Step()) {
      unlink(tmpPath.c_str());
      return Result::notFound;
    }
    current = ReadFile(s);
  }
  // An empty expected etag and "*" both skip the check. The comparison is on the exact text,
  // quotes included.
  if (!expectedEtag.empty() && expectedEtag != "*" && expectedEtag != current.etag) {
    unlink(tmpPath.c_str());
    return Result::conflict;
  }
  // A fresh name per version, such as "12-" and 16 hex digits for row 12, keeps the rename from
  // replacing the blob that is still current.
  std::string blob = std::to_string(current.row) + "-" + RandomHex(8);
  std::string blobPath = dataDir_ + "/blobs/" + blob;
  if (rename(tmpPath.c_str(), blobPath.c_str()) != 0) {
    unlink(tmpPath.c_str());
    return Result::failed;
  }
  std::string etag = NewEtag();
  bool ok = CStmt(db_,
                  "UPDATE files SET size = ?, md5 = ?, blob = ?, modified_ms = ?, "
                  "version = version + 1, etag = ? WHERE id = ?")
                .Bind(1, size).Bind(2, md5).Bind(3, blob).Bind(4, nowMs).Bind(5, etag).Bind(6, id)
                .Run();
  // The row still names the old blob here, so removing the new one restores the state before the
  // call.
  if (!ok) {
    unlink(blobPath.c_str());
    return Result::failed;
  }
  // The old version is unreferenced once the update is committed.
  if (!current.blob.empty()) unlink((dataDir_ + "/blobs/" + current.blob).c_str());
  // The result is built from the earlier row instead of a second read, so these assignments must
  // mirror the columns set by the UPDATE above.
  out = current;
  out.size = size;
  out.md5 = md5;
  out.blob = blob;
  out.modifiedMs = nowMs;
  out.version = current.version + 1;
  out.etag = etag;
  return Result::ok;
}

CEmuStore::Result CEmuStore::UpdateMetadata(const std::string& id, const CFileChange& change,
                                            const std::string& expectedEtag, CFileRecord& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  CFileRecord f;
  {
    CStmt s(db_, (std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?").c_str());
    if (!s.Bind(1, id).Step()) return Result::notFound;
    f = ReadFile(s);
  }
  // Checked under the same lock as the write, so two racing updates with the
  // same etag cannot both pass.
  if (!expectedEtag.empty() && expectedEtag != "*" && expectedEtag != f.etag) return Result::conflict;
  // Absent members keep the values just read. Version and etag move on even when no member is
  // given, whereas modifiedMs and the content columns are not touched.
  if (change.title) f.title = *change.title;
  if (change.starred) f.starred = *change.starred;
  if (change.trashed) f.trashed = *change.trashed;
  if (change.hidden) f.hidden = *change.hidden;
  f.version += 1;
  f.etag = NewEtag();
  bool ok = CStmt(db_,
                  "UPDATE files SET title = ?, starred = ?, trashed = ?, hidden = ?, version = ?, etag = ? "
                  "WHERE id = ?")
                .Bind(1, f.title).Bind(2, static_cast<int64_t>(f.starred))
                .Bind(3, static_cast<int64_t>(f.trashed)).Bind(4, static_cast<int64_t>(f.hidden))
                .Bind(5, f.version).Bind(6, f.etag).Bind(7, id).Run();
  if (!ok) return Result::failed;
  // Copied only after the write succeeded, so a failed update leaves the caller's record as it
  // was.
  out = f;
  return Result::ok;
}

void CEmuStore::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_) sqlite3_close(db_);
  // A null handle keeps the destructor from closing twice and makes later statements fail to
  // prepare.
  db_ = nullptr;
}

// Rows go before blobs, so a stop in between leaves spare blobs and not rows whose content is
// gone. Row numbers continue from where they were, because deleting rows does not reset
// AUTOINCREMENT.
void CEmuStore::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  Exec("DELETE FROM accounts; DELETE FROM clients; DELETE FROM tokens; DELETE FROM files;");
  RemoveFilesIn(dataDir_ + "/blobs");
}

}  // namespace emu
