/*
 * Turns bytes, streams and folder trees into stored files, and issues the codes and tokens of the
 * sign-in services. Content takes two steps: a file record is created first, then the bytes are
 * written to a temporary file and committed under the record's id with their size and MD5. Imports
 * stream each file through WriteTempBlob, while PutFileBytes writes bytes it already has in
 * memory. Times come from the shared context's clock, so an adjusted clock shows in records and
 * token expiry.
 */
#include "emu_content.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace emu {

bool WriteTempBlob(CEmuContext& ctx, const std::function<bool(const CChunkSink&)>& source, std::string& tmp,
                   int64_t& size, std::string& md5) {
  tmp = ctx.store.NewTempPath();
  // O_EXCL makes the open fail if the path already exists, so another blob is never overwritten.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr);
  size = 0;
  // Kept apart from the source's own result, because a source might return true even though the
  // sink refused a chunk.
  bool diskOk = true;
  bool ok = source([&](const char* data, size_t n) {
    EVP_DigestUpdate(md.get(), data, n);
    size_t done = 0;
    // write may take fewer bytes than asked. If 100 of 256 bytes go out, the next pass continues
    // at offset 100 with 156 left. The size below grows only once the whole chunk is written.
    while (done < n) {
      ssize_t w = write(fd, data + done, n - done);
      if (w <= 0) {
        diskOk = false;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    size += static_cast<int64_t>(n);
    return true;
  });
  // fsync runs only if everything before it succeeded; its own failure also fails the blob, so
  // true means the bytes were flushed.
  ok = ok && diskOk && fsync(fd) == 0;
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The digest is finished on failure too, so md5 and tmp are filled in either way and only the
  // return value tells whether they can be used.
  EVP_DigestFinal_ex(md.get(), digest, &len);
  md5 = HexOf(digest, len);
  if (!ok) unlink(tmp.c_str());
  return ok;
}

namespace {

// Goes by the text after the last dot, in lower case: "Scan.PDF" gives "pdf" and so
// application/pdf, while "a.tar.gz" gives "gz" and falls through to the general binary type.
std::string GuessMimeType(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  if (ext == "pdf") return "application/pdf";
  if (ext == "txt") return "text/plain";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  return "application/octet-stream";
}

// Copies an open file into a new temporary blob while computing its MD5.
bool CopyIntoTemp(CEmuContext& ctx, int in, std::string& tmp, int64_t& size, std::string& md5) {
  return WriteTempBlob(
      ctx,
      [in](const CChunkSink& sink) {
        // One buffer serves the whole file, so memory use does not grow with its size. The sink
        // must finish with the bytes before it returns, as the next read overwrites them.
        std::vector<char> buf(256 * 1024);
        for (;;) {
          ssize_t n = read(in, buf.data(), buf.size());
          // Zero is the end of the file and a success; a negative count is a read error and makes
          // the blob fail.
          if (n <= 0) return n == 0;
          if (!sink(buf.data(), static_cast<size_t>(n))) return false;
        }
      },
      tmp, size, md5);
}

}  // namespace

// Declared ahead because ImportTree calls it before its definition.
int ImportTreeAt(CEmuContext& ctx, const std::string& dir, const std::string& owner,
                 const std::string& parentId, std::string& error, int depth);

std::optional<CFileRecord> PutFileBytes(CEmuContext& ctx, const std::string& owner,
                                        const std::string& parentId, const std::string& title,
                                        const std::string& mimeType, const std::string& bytes) {
  CFileRecord file;
  // The record comes first because the commit below needs its id.
  if (ctx.store.CreateFile(owner, title, mimeType, parentId, false, ctx.NowMs(), file) !=
      CEmuStore::Result::ok)
    return std::nullopt;
  // An empty file needs no blob; its size and digest are already right.
  if (bytes.empty()) return file;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  std::string md5 = HexOf(digest, len);
  int64_t size = static_cast<int64_t>(bytes.size());
  std::string tmp = ctx.store.NewTempPath();
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // fsync stands on the left so that it runs even after a failed or short write; either failure
  // discards the temporary file.
  ok = fsync(fd) == 0 && ok;
  close(fd);
  if (!ok) {
    unlink(tmp.c_str());
    return std::nullopt;
  }
  CFileRecord out;
  if (ctx.store.CommitContent(file.id, tmp, size, md5, "", ctx.NowMs(), out) != CEmuStore::Result::ok)
    return std::nullopt;
  return out;
}

int ImportTree(CEmuContext& ctx, const std::string& dir, const std::string& owner,
               const std::string& parentId, std::string& error) {
  return ImportTreeAt(ctx, dir, owner, parentId, error, 0);
}

// Returns how many files and folders were created below dir, or -1 with error set. The starting
// folder has depth 0, so depth 32 is still read and 33 is refused.
int ImportTreeAt(CEmuContext& ctx, const std::string& dir, const std::string& owner,
                 const std::string& parentId, std::string& error, int depth) {
  // Folder links can form loops; a seed tree deeper than this is one.
  if (depth > 32) {
    error = "folder tree deeper than 32 levels at " + dir;
    return -1;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    error = "cannot read " + dir + ": " + strerror(errno);
    return -1;
  }
  std::vector<std::string> names;
  // Skipping names with a leading dot also drops "." and "..", which would otherwise send the
  // recursion back into this folder or its parent.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' && IsCleanUtf8(e->d_name)) names.emplace_back(e->d_name);
  closedir(d);
  // readdir promises no order; sorting creates the records in the same order for the same tree.
  // The directory is already closed here, so no handle stays open during the recursion.
  std::sort(names.begin(), names.end());
  int count = 0;
  for (const auto& name : names) {
    std::string path = dir + "/" + name;
    struct stat st {};
    // stat follows links, so a linked folder is walked like a real one. An entry that cannot be
    // examined, such as a dangling link, is skipped without an error.
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CFileRecord folder;
      if (ctx.store.CreateFile(owner, name, "application/vnd.google-apps.folder", parentId, true,
                               ctx.NowMs(), folder) != CEmuStore::Result::ok) {
        error = "cannot create folder " + name;
        return -1;
      }
      int n = ImportTreeAt(ctx, path, owner, folder.id, error, depth + 1);
      if (n < 0) return -1;
      // The one is the folder itself: a folder holding two files returns 2 and adds 3.
      count += n + 1;
    } else if (S_ISREG(st.st_mode)) {
      CFileRecord file;
      if (ctx.store.CreateFile(owner, name, GuessMimeType(name), parentId, false, ctx.NowMs(),
                               file) != CEmuStore::Result::ok) {
        error = "cannot create file " + name;
        return -1;
      }
      int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      std::string tmp, md5;
      int64_t size = 0;
      bool ok = in >= 0 && CopyIntoTemp(ctx, in, tmp, size, md5);
      if (in >= 0) close(in);
      CFileRecord out;
      if (!ok || ctx.store.CommitContent(file.id, tmp, size, md5, "", ctx.NowMs(), out) !=
                     CEmuStore::Result::ok) {
        error = "cannot import " + path;
        return -1;
      }
      ++count;
    }
  }
  return count;
}

std::string LiveFileId(const CAccount& account, const CFileRecord& file) {
  std::string upper = account.cid;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // With cid "ab12" and row 7 a file becomes "file.ab12.AB12!7"; a folder differs only in its
  // prefix.
  return std::string(file.isFolder ? "folder." : "file.") + account.cid + "." + upper + "!" +
         std::to_string(file.row);
}

std::string IssueToken(CEmuContext& ctx, const std::string& kind, const std::string& service,
                       const std::string& email, const std::string& clientId,
                       const std::string& redirectUri, const std::string& scope, int lifetimeSec) {
  std::string value;
  bool google = service == "google";
  // Any kind other than "code" and "access" gets the refresh token form, and any service other
  // than "google" gets the second form of each pair.
  if (kind == "code") value = google ? "4/0A" + RandomToken(70) : "M.C5_BAY.2.U." + RandomToken(36);
  else if (kind == "access") value = google ? "ya29." + RandomToken(150) : "EwB" + RandomToken(160);
  else value = google ? "1//0" + RandomToken(99) : "M.C5_BL2.0.U." + RandomToken(120);
  CTokenRecord r;
  r.kind = kind;
  r.service = service;
  r.email = email;
  r.clientId = clientId;
  r.redirectUri = redirectUri;
  r.scope = scope;
  // A lifetime of 3599 expires that many seconds from now, and 0 stores 0 instead of a time. A
  // negative one stores the second before now, giving a token that is already past its expiry.
  r.expiresAt = lifetimeSec > 0 ? ctx.NowSec() + lifetimeSec : (lifetimeSec == 0 ? 0 : ctx.NowSec() - 1);
  ctx.store.PutToken(value, r);
  return value;
}

}  // namespace emu
