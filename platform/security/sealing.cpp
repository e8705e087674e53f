// Sealing with a per-user key file and libsodium's secretbox.
#include "security/sealing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace security {
namespace {

// Turns secrets into Base64 text under one 32-byte key file, and back again. Open prepares the
// folder, then loads the key, creating the file first when there is none, and keeps the key in
// libsodium's own guarded memory. Seal encodes a version byte, a random nonce and the
// authenticated ciphertext as one block; Unseal has DecodeSealed check that layout before it
// decrypts. Failures travel as SealCode values, and both directions refuse to work without a key.
constexpr const char* kKeyFileName = "seal.key";
constexpr unsigned char kFormatVersion = 1;
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == 32);
// The version byte and the 24-byte nonce make 25 bytes, so the ciphertext starts at offset 25.
constexpr size_t kHeaderSize = 1 + crypto_secretbox_NONCEBYTES;

// RAII for a file descriptor.
class CFd {
 public:
  explicit CFd(int fd = -1) : fd_(fd) {}
  ~CFd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, perhaps hitting one that was opened in between.
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// Makes the folder (and its parents) with mode 0700, and checks that nobody
// else could put a key file of their own into it.
SealCode PrepareFolder(const std::string& folder) {
  if (folder.empty()) return sealFolderUnusable;
  // Each slash ends a parent and the full length ends the folder itself: "/a/b" makes "/a", then
  // "/a/b". Starting at 1 skips the root's slash.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return sealFolderUnusable;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return sealFolderUnusable;
  if (!S_ISDIR(st.st_mode)) return sealFolderUnusable;
  // 022 covers the write bits of group and others: mode 0755 passes, 0775 does not.
  if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) return sealFolderUnsafe;
  return sealOk;
}

bool ReadAll(int fd, unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file before `size` bytes counts as failure, so a short file never passes as a full
    // key.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads an existing key file into `key`. ENOENT-like absence gives
// sealKeyFileNotCreated so that the caller makes one.
SealCode LoadKey(const std::string& path, unsigned char* key) {
  // O_NOFOLLOW makes a link under this name fail with ELOOP. O_NONBLOCK keeps the open from
  // hanging on a FIFO, which the regular-file check then turns away.
  const CFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return sealKeyFileNotCreated;
    return errno == ELOOP ? sealKeyFileUnsafe : sealKeyFileUnreadable;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks and the read concern the same file even
  // if the name is replaced meanwhile.
  if (fstat(fd.get(), &st) != 0) return sealKeyFileUnreadable;
  // Only the owner's read and write bits may be set.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07177) != 0) return sealKeyFileUnsafe;
  if (st.st_size != static_cast<off_t>(kKeySize)) return sealKeyFileWrongSize;
  unsigned char extra = 0;
  // The extra read must meet end of file, which catches a file that grew after its size was taken.
  if (!ReadAll(fd.get(), key, kKeySize) || read(fd.get(), &extra, 1) != 0) return sealKeyFileWrongSize;
  return sealOk;
}

// Writes a fresh key under a temporary name and links it into place, which
// fails rather than replaces when another process was quicker.
SealCode CreateKey(const std::string& folder, const std::string& path, unsigned char* key) {
  // The temporary file sits in the key's own folder because a hard link cannot cross file systems.
  // `folder` must already end in a slash.
  std::string temp = folder + ".seal.key.XXXXXX";
  const int raw = mkstemp(temp.data());
  if (raw < 0) return sealKeyFileNotCreated;
  const CFd fd(raw);
  randombytes_buf(key, kKeySize);
  // Mode, content and flush come before the link, so no other process can find a half-written key
  // under the final name.
  const bool written = fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key, kKeySize) && fsync(fd.get()) == 0;
  const int linked = written ? link(temp.c_str(), path.c_str()) : -1;
  // Saved at once, since unlink may overwrite errno.
  const int linkErr = errno;
  unlink(temp.c_str());
  // This key may have lost the race, so it is dropped and LoadKey fills the buffer from the file.
  sodium_memzero(key, kKeySize);
  if (!written) return sealKeyFileNotCreated;
  if (linked != 0 && linkErr != EEXIST) return sealKeyFileNotCreated;
  // Flushes the folder so that the new name survives a crash; a failure here is not reported.
  if (const CFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) fsync(dir.get());
  // Whoever won, the key is now the one in the file.
  return LoadKey(path, key);
}

}  // namespace

const char* SealCodeText(int code) {
  switch (code) {
    case sealOk: return "ok";
    case sealNoCrypto: return "the cryptography library did not start";
    case sealFolderUnusable: return "the key folder cannot be made or read";
    case sealFolderUnsafe: return "the key folder is not private to the user";
    case sealKeyFileUnsafe: return "the key file is a link, not the user's, or open to others";
    case sealKeyFileWrongSize: return "the key file does not hold a 32-byte key";
    case sealKeyFileUnreadable: return "the key file cannot be read";
    case sealKeyFileNotCreated: return "the key file cannot be created";
    case sealNotBase64: return "the text is not Base64";
    case sealNotSealed: return "the text is not a sealed value";
    case sealTampered: return "the text was sealed under another key or changed";
    default: return "unknown sealing error";
  }
}

std::string UserConfigFolder(std::string_view appFolder) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute path counts; otherwise HOME decides. HOME "/home/u" with "demo" gives
  // "/home/u/.config/demo/". Without either the result is empty, which Open answers with
  // sealFolderUnusable.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = WithSlash(home) + ".config";
  }
  return WithSlash(WithSlash(base) + std::string(appFolder));
}

void CSealer::KeyFree::operator()(unsigned char* key) const { sodium_free(key); }

CResult<CSealer, SealCode> CSealer::Open(const std::string& folder) {
  using Opened = CResult<CSealer, SealCode>;
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return Opened::Failure(sealNoCrypto);
  if (const SealCode code = PrepareFolder(folder); code != sealOk) return Opened::Failure(code);
  CSealer sealer;
  sealer.key_.reset(static_cast<unsigned char*>(sodium_malloc(kKeySize)));
  if (!sealer.key_) return Opened::Failure(sealNoCrypto);

  const std::string dir = WithSlash(folder);
  const std::string path = dir + kKeyFileName;
  SealCode code = LoadKey(path, sealer.key_.get());
  // Only a missing file leads to a new key. A rejected one is reported and left alone, as
  // replacing it would make texts sealed under it unreadable.
  if (code == sealKeyFileNotCreated) code = CreateKey(dir, path, sealer.key_.get());
  if (code != sealOk) return Opened::Failure(code);
  return sealer;
}

CResult<std::string, SealCode> CSealer::Seal(std::string_view secret) const {
  if (!key_) return CResult<std::string, SealCode>::Failure(sealNoCrypto);
  // A 5-byte secret takes 25 + 16 + 5 = 46 bytes.
  std::string box(kHeaderSize + crypto_secretbox_MACBYTES + secret.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(box.data());
  bytes[0] = kFormatVersion;
  unsigned char* nonce = bytes + 1;
  // Secretbox must never see a nonce twice under one key; a random one per call also makes equal
  // secrets seal to different texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + kHeaderSize, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                        nonce, key_.get());

  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the closing zero: 46 bytes need 65 characters of room and leave 64
  // of text.
  text.resize(std::strlen(text.c_str()));
  return text;
}

namespace {

// The bytes of a text of the sealed form into `box` (its first `length`
// bytes): sealOk, sealNotBase64 or sealNotSealed.
SealCode DecodeSealed(std::string_view sealed, std::string& box, size_t& length) {
  // Four characters carry three bytes, and the 3 added cover a remainder: 64 characters reserve 51
  // bytes.
  box.assign(sealed.size() / 4 * 3 + 3, '\0');
  length = 0;
  const char* end = nullptr;
  // Decoding stops at the first foreign character without failing, so `end` must also have reached
  // the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), sealed.data(), sealed.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != sealed.data() + sealed.size())
    return sealNotBase64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
  if (length < kHeaderSize + crypto_secretbox_MACBYTES || bytes[0] != kFormatVersion) return sealNotSealed;
  return sealOk;
}

}  // namespace

// Judges the form alone, without a key, so Unseal can still answer sealTampered for a text
// accepted here.
bool CSealer::HasSealedForm(std::string_view text) {
  if (sodium_init() < 0) return false;
  std::string box;
  size_t length = 0;
  return DecodeSealed(text, box, length) == sealOk;
}

CResult<std::string, SealCode> CSealer::Unseal(std::string_view sealed) const {
  using Unsealed = CResult<std::string, SealCode>;
  if (!key_) return Unsealed::Failure(sealNoCrypto);
  std::string box;
  size_t length = 0;
  if (const SealCode code = DecodeSealed(sealed, box, length); code != sealOk) return Unsealed::Failure(code);
  const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());

  const size_t cipherLength = length - kHeaderSize;
  // Cannot underflow: DecodeSealed demands at least 41 bytes, which is a sealed empty secret.
  std::string secret(cipherLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), bytes + kHeaderSize, cipherLength,
                                 bytes + 1, key_.get()) != 0)
    return Unsealed::Failure(sealTampered);
  return secret;
}

// Every failure, a missing key included, returns the stored text unchanged; callers who must tell
// the cases apart need Unseal.
std::string CSealer::UnsealOrKeep(std::string_view stored) const {
  CResult<std::string, SealCode> secret = Unseal(stored);
  return secret.ok() ? std::move(secret.value()) : std::string(stored);
}

}  // namespace security
