// Temporary paths for documents, in the user's private temporary folder.
#include "unicode/utf.h"
#include "util/temp_file_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "locale/locale.h"

namespace {

constexpr std::string_view kTempFolderName = "googledrive";
constexpr size_t kNameMax = 255;       // bytes in one file name
constexpr size_t kCounterRoom = 12;    // "(" + up to ten digits + ")"
constexpr size_t kExtensionMax = (kNameMax - kCounterRoom) / 2;

struct SplitName {
  std::string base;
  std::string extension;  // with its dot, or empty
};

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void CutUtf8(std::string& s, size_t limit) {
  if (s.size() <= limit) return;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
}

// The title made harmless as one file name in the folder, split at its last
// dot.
SplitName SafeName(std::u16string_view title) {
  std::u16string clean(title);
  bool onlyDots = true;
  for (char16_t& c : clean) {
    if (c == u'/' || c == u'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'_';
    if (c != u'.') onlyDots = false;
  }
  // "", "." and ".." would name the folder or its parent.
  if (onlyDots) {
    for (char16_t& c : clean) c = u'_';
    if (clean.empty()) clean.push_back(u'_');
  }
  const std::string name = unicode::Utf16ToUtf8(clean);

  SplitName split;
  const size_t dot = name.rfind('.');
  split.base = dot == std::string::npos ? name : name.substr(0, dot);
  split.extension = dot == std::string::npos ? std::string() : name.substr(dot);
  CutUtf8(split.extension, kExtensionMax);
  CutUtf8(split.base, kNameMax - kCounterRoom - split.extension.size());
  return split;
}

// True when anything at all (a file, a folder, a link, even a dangling one)
// has the name. Such a file may be a copy that an earlier session left with
// bytes that exist nowhere else: it is never deleted to free its name. A
// name that cannot be looked at is left to the reservation to decide.
bool NameTaken(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

enum class Reserve { done, taken, failed };

// Makes the file at `path` exclusively, never through a link, and already
// locked: it is created and locked under a private name first and only then
// linked to `path`, so nobody ever sees it there unlocked. `lockFd` keeps
// the shared lock.
Reserve ReservePath(const std::string& folder, const std::string& path, int& lockFd) {
  std::string privateName = folder + ".reserving-XXXXXX";
  const int fd = mkostemp(privateName.data(), O_CLOEXEC);
  if (fd < 0) return Reserve::failed;
  if (flock(fd, LOCK_SH) != 0) {
    unlink(privateName.c_str());
    close(fd);
    return Reserve::failed;
  }
  const int linked = link(privateName.c_str(), path.c_str());
  const int linkError = errno;
  unlink(privateName.c_str());
  if (linked != 0) {
    close(fd);
    return linkError == EEXIST ? Reserve::taken : Reserve::failed;
  }
  lockFd = fd;
  return Reserve::done;
}

}  // namespace

CTempFileReservation::CTempFileReservation(CTempFileReservation&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(other.lockFd_) {
  other.lockFd_ = -1;
}

CTempFileReservation& CTempFileReservation::operator=(CTempFileReservation&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    lockFd_ = other.lockFd_;
    other.lockFd_ = -1;
  }
  return *this;
}

void CTempFileReservation::Release() {
  if (lockFd_ >= 0) close(lockFd_);  // closing the descriptor drops its lock
  lockFd_ = -1;
}

CTempFileReservation ReserveTempFile(std::u16string_view fileName) {
  const locale::CResult<std::string> folder = locale::UserTempFolder(kTempFolderName);
  if (!folder.ok()) return {};
  return ReserveTempFile(fileName, folder.value());
}

CTempFileReservation ReserveTempFile(std::u16string_view fileName, const std::string& folder) {
  const SplitName name = SafeName(fileName);
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  // "(n)" goes between the base name and the extension.
  const auto numbered = [&](int counter) {
    std::string path = prefix;
    path.append(name.base);
    if (counter > 0) path.append("(").append(std::to_string(counter)).append(")");
    path.append(name.extension);
    return path;
  };
  for (int counter = 0;; ++counter) {
    const std::string candidate = numbered(counter);
    if (NameTaken(candidate)) continue;
    int lockFd = -1;
    const Reserve reserved = ReservePath(prefix, candidate, lockFd);
    if (reserved == Reserve::done) return CTempFileReservation(unicode::Utf8ToUtf16(candidate), lockFd);
    // A failure other than "exists" is left to the writer to report.
    if (reserved == Reserve::failed) return CTempFileReservation(unicode::Utf8ToUtf16(candidate), -1);
  }
}

std::u16string MakeTempFilePath(std::u16string_view fileName) { return ReserveTempFile(fileName).Path(); }

std::u16string MakeTempFilePath(std::u16string_view fileName, const std::string& folder) {
  return ReserveTempFile(fileName, folder).Path();
}
