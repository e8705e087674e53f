// Persistent content of the emulator: accounts, OAuth clients, tokens, and
// each account's files and folders.
//
// Metadata lives in one SQLite database (meta.sqlite3 in the data folder);
// file content lives in blobs/, one file per content version. New content is
// streamed into tmp/, synced, renamed into blobs/ and only then made current
// by a committed transaction, so a killed emulator never shows half-written
// content: either the old version or the new one is current. Tokens and
// client secrets are stored as SHA-256 digests, passwords as salted
// PBKDF2-HMAC-SHA256; none is kept as given.
// All operations are safe to call from several threads at once.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct CAccount {
  std::string email;
  std::string name;
  std::string rootId;
  std::string cid;  // the 16-hex-digit Microsoft account id
};

struct CClient {
  std::string clientId;
  std::string clientSecret;  // given to PutClient; FindClient leaves it empty
  std::vector<std::string> redirectUris;
};

// A code, access token or refresh token as the token endpoint issued it.
struct CTokenRecord {
  std::string kind;  // "code", "access", "refresh"
  std::string service;  // "google" or "live"
  std::string email;
  std::string clientId;
  std::string redirectUri;
  std::string scope;
  int64_t expiresAt = 0;  // seconds since the epoch; 0 never expires
  bool used = false;
};

// A metadata update of files.update / files.patch: members left empty stay as they are.
struct CFileChange {
  std::optional<std::string> title;
  std::optional<bool> starred;
  std::optional<bool> trashed;
  std::optional<bool> hidden;
};

struct CFileRecord {
  int64_t row = 0;
  std::string id;
  std::string owner;  // account e-mail
  std::string title;
  std::string mimeType;
  std::string parentId;  // empty for the root folder
  bool isRoot = false;
  bool isFolder = false;
  int64_t size = 0;
  std::string md5;
  std::string blob;  // name in blobs/, empty before any content
  int64_t createdMs = 0;
  int64_t modifiedMs = 0;
  int64_t version = 1;
  std::string etag;
  bool trashed = false;
  bool hidden = false;
  bool starred = false;
};

class CEmuStore {
 public:
  CEmuStore() = default;
  ~CEmuStore();
  CEmuStore(const CEmuStore&) = delete;
  CEmuStore& operator=(const CEmuStore&) = delete;

  // Opens or creates the data folder; false with a reason on failure.
  bool Open(const std::string& dataDir, std::string& error);

  enum class Result { ok, exists, notFound, invalid, conflict, failed };

  Result CreateAccount(const std::string& email, const std::string& name,
                       const std::string& password, int64_t nowMs, CAccount& out);
  std::optional<CAccount> FindAccount(const std::string& email);
  bool CheckPassword(const std::string& email, const std::string& password);

  void PutClient(const CClient& client);
  std::optional<CClient> FindClient(const std::string& clientId);
  bool CheckClientSecret(const std::string& clientId, const std::string& secret);

  void PutToken(const std::string& value, const CTokenRecord& record);
  std::optional<CTokenRecord> FindToken(const std::string& value);
  // Marks a code used; false when it was used already (or is unknown), so a
  // code can be redeemed once even when two requests race.
  bool ConsumeCode(const std::string& value);
  // Ends every access and refresh token of the account at one service (a
  // revocation); returns how many there were.
  int RevokeTokens(const std::string& email, const std::string& service);

  // A new file or folder below parentId; empty content.
  Result CreateFile(const std::string& owner, const std::string& title, const std::string& mimeType,
                    const std::string& parentId, bool isFolder, int64_t nowMs, CFileRecord& out);
  std::optional<CFileRecord> GetFile(const std::string& id);
  std::optional<CFileRecord> GetFileByRow(int64_t row);
  // Children of a folder in creation order, from offset, at most limit.
  std::vector<CFileRecord> ListChildren(const std::string& parentId, int64_t offset, int64_t limit);
  // An owner's files in creation order, from offset, at most limit: below
  // parentId when it is given, trashed or not when `trashed` is given.
  std::vector<CFileRecord> ListFiles(const std::string& owner, const std::optional<std::string>& parentId,
                                     std::optional<bool> trashed, int64_t offset, int64_t limit);

  void SetLabels(const std::string& id, bool trashed, bool hidden);

  // A fresh path in tmp/ for content being received.
  std::string NewTempPath();
  // Makes the content at tmpPath the file's current content. expectedEtag, when
  // not empty, must match the current etag (conflict otherwise). Renames the
  // temporary file away on success; removes it on failure.
  Result CommitContent(const std::string& id, const std::string& tmpPath, int64_t size,
                       const std::string& md5, const std::string& expectedEtag, int64_t nowMs,
                       CFileRecord& out);
  std::string BlobPath(const CFileRecord& file) const;
  // Applies a metadata change: a new version and etag, the content as it was.
  // expectedEtag as for CommitContent.
  Result UpdateMetadata(const std::string& id, const CFileChange& change, const std::string& expectedEtag,
                        CFileRecord& out);

  // Closes the database; later calls find nothing and change nothing.
  void Close();

  // Removes every account, client, token and file.
  void Reset();

 private:
  bool Exec(const char* sql);
  std::string dataDir_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace emu
