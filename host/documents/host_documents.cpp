/*
 * Keeps the list of open PDF documents, each holding its parsed file and a shared lock on it, and
 * tracks which one is active. Opening locks before parsing; saving writes and locks a new file,
 * renames it over the target, then moves the document onto it. Callers pass raw pointers, which
 * are looked up in the list before use, so a closed or null one is refused. Failures come back as
 * false or null, usually with a reason in why.
 */
#include "documents/host_documents.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Returns a descriptor that holds the lock until it is closed, or -1. A symbolic link as the last
// path component is refused, and LOCK_NB makes a conflicting exclusive lock fail at once instead
// of waiting.
int OpenLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<QPDF> ReadPdf(const std::string& path, int& pages, std::string& why) {
  auto pdf = std::make_unique<QPDF>();
  try {
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str());
    // Walking the page tree here makes a damaged one throw inside this try, so opening fails
    // rather than a later call.
    pages = static_cast<int>(pdf->getAllPages().size());
    return pdf;
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

bool WritePdf(QPDF& pdf, const std::string& path, std::string& why) {
  try {
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

// Writes the document to `target` through a new file beside it that is
// locked and synced before it takes the target's place, so a reader never
// sees half a file and the result is never unlocked. The lock on the result
// goes to `lock`. Without `overwrite` an existing target is left alone.
bool WriteLockedInPlace(QPDF& pdf, const std::string& target, bool overwrite, int& lock, std::string& why) {
  std::string temporary = target + ".saving";
  if (!WritePdf(pdf, temporary, why)) {
    ::unlink(temporary.c_str());
    return false;
  }
  int error = 0;
  // The lock belongs to the open file, not its name, so it survives the rename below.
  lock = OpenLocked(temporary);
  if (lock < 0) error = errno ? errno : EIO;
  if (!error) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
  }
  // RENAME_NOREPLACE checks and renames in one step, so a target created meanwhile yields EEXIST
  // and is kept.
  if (!error && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), overwrite ? 0 : RENAME_NOREPLACE) != 0)
    error = errno;
  if (error) {
    why = error == EEXIST ? "the file exists" : std::strerror(error);
    if (lock >= 0) ::close(lock);
    lock = -1;
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

HostDocument::~HostDocument() {
  if (lockFd >= 0) ::close(lockFd);  // closing the descriptor drops its lock
}

HostDocument* CHostDocuments::Open(const std::string& path, std::string& why) {
  int lock = OpenLocked(path);
  if (lock < 0) {
    why = std::strerror(errno ? errno : EWOULDBLOCK);
    return nullptr;
  }
  auto document = std::make_unique<HostDocument>();
  document->path = path;
  document->lockFd = lock;
  document->pdf = ReadPdf(path, document->pages, why);
  // On failure the document's destructor releases the lock.
  if (!document->pdf) return nullptr;
  documents_.push_back(std::move(document));
  active_ = documents_.back().get();
  return active_;
}

bool CHostDocuments::Save(HostDocument* document, std::string& why) {
  if (!Find(document)) return false;
  return SaveAs(document, document->path, true, why);
}

bool CHostDocuments::SaveAs(HostDocument* document, const std::string& path, bool overwrite, std::string& why) {
  if (!Find(document) || path.empty()) return false;
  bool samePath = path == document->path;
  for (const auto& other : documents_) {
    if (other.get() != document && other->path == path) {
      why = "the file is open as another document";
      return false;
    }
  }
  int lock = -1;
  // Saving to the document's own path must replace it, so samePath overrides a false overwrite.
  if (!WriteLockedInPlace(*document->pdf, path, overwrite || samePath, lock, why)) return false;
  ::close(document->lockFd);
  document->lockFd = lock;
  document->path = path;
  // The document now reads from its new file, not from the one it replaced.
  int pages = 0;
  // If rereading fails, the old QPDF stays in use and the save still counts as done.
  if (auto reread = ReadPdf(document->path, pages, why)) document->pdf = std::move(reread);
  document->modified = false;
  return true;
}

bool CHostDocuments::SaveCopy(HostDocument* document, const std::string& path, bool overwrite, std::string& why) {
  if (!Find(document) || path.empty()) return false;
  if (!overwrite && ::access(path.c_str(), F_OK) == 0) {
    why = "the file exists";
    return false;
  }
  return WritePdf(*document->pdf, path, why);
}

void CHostDocuments::Close(HostDocument* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return;
  // Cleared before the erase so it never dangles. With A, B and C open and B active, closing B
  // activates C, the last in the list.
  if (active_ == document) active_ = nullptr;
  documents_.erase(it);
  if (!active_ && !documents_.empty()) active_ = documents_.back().get();
}

HostDocument* CHostDocuments::Find(const void* handle) const {
  // Compares addresses only, so a stale handle is never dereferenced.
  for (const auto& d : documents_)
    if (d.get() == handle) return d.get();
  return nullptr;
}

void CHostDocuments::Activate(HostDocument* document) {
  if (Find(document)) active_ = document;
}
