// Sealing: keeping a secret (a refresh token, an access token) on disk so that
// only the current user can read it back, as the desktop's per-user data
// protection would.
//
// A sealed text is Base64 of a version byte, a random 24-byte nonce and the
// secret under XSalsa20-Poly1305 (libsodium's secretbox), so a changed or
// foreign text never unseals to garbage: it fails. The 32-byte key comes from
// the system's random source the first time it is needed and lives in the
// file "seal.key" (mode 0600) in the user's configuration folder (mode 0700).
// The key file is created atomically: a second process starting at the same
// moment ends up with the same key. A key file that others may read or write,
// that is a link, or that has the wrong size is refused with its own code and
// never used, and never replaced either: the user decides what happens to it.
//
// Nothing here prints. Every failure is a SealCode.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "result/result.h"

namespace security {

enum SealCode : int {
  sealOk = 0,
  sealNoCrypto = 1,          // libsodium would not start
  sealFolderUnusable = 2,    // the folder cannot be made or read
  sealFolderUnsafe = 3,      // the folder is not ours, or others may write to it
  sealKeyFileUnsafe = 4,     // the key file is a link, not ours, or open to others
  sealKeyFileWrongSize = 5,  // the key file does not hold exactly 32 bytes
  sealKeyFileUnreadable = 6,
  sealKeyFileNotCreated = 7,
  sealNotBase64 = 8,         // the stored text is no Base64
  sealNotSealed = 9,         // decodes, but is too short or of another format
  sealTampered = 10,         // sealed under another key, or changed since
};

// A short English name of a code, for logs and error texts.
const char* SealCodeText(int code);

// A value, or the SealCode that kept it back.
using result::CResult;

// The configuration folder of `appFolder`: $XDG_CONFIG_HOME/<appFolder>/, or
// ~/.config/<appFolder>/ when XDG_CONFIG_HOME is unset or not absolute.
// Empty when neither that nor HOME is known.
std::string UserConfigFolder(std::string_view appFolder);

// Seals and unseals with one user's key.
class CSealer {
 public:
  // Loads the key from `folder`, making the folder and the key on first use.
  static CResult<CSealer, SealCode> Open(const std::string& folder);

  CSealer() = default;  // holds no key; Seal and Unseal fail
  CSealer(CSealer&&) noexcept = default;
  CSealer& operator=(CSealer&&) noexcept = default;

  // The sealed form of `secret`, as Base64 text.
  CResult<std::string, SealCode> Seal(std::string_view secret) const;

  // The secret back from its sealed form.
  CResult<std::string, SealCode> Unseal(std::string_view sealed) const;

  // True when `text` has the sealed form (Base64 of the version byte, a
  // nonce and at least an authenticator), whether or not any key opens it.
  static bool HasSealedForm(std::string_view text);

  // The secret back, or the stored text itself when it does not decode or
  // unseal (a value written before sealing existed, or under another key).
  std::string UnsealOrKeep(std::string_view stored) const;

 private:
  struct KeyFree {
    void operator()(unsigned char* key) const;
  };
  std::unique_ptr<unsigned char, KeyFree> key_;
};

}  // namespace security
