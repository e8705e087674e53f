#include "registry/token_protection.h"

#include "security/sealing.h"
#include "unicode/utf.h"

namespace {

using platform::security::CSealer;

// The key is read once per folder; tests move the folder between cases.
const CSealer* Sealer() {
  static std::string openedFolder;
  static CSealer sealer;
  static bool open = false;
  std::string folder = TokenKeyFolder();
  if (!open || folder != openedFolder) {
    auto opened = CSealer::Open(folder);
    open = opened.ok();
    openedFolder = folder;
    sealer = open ? std::move(opened.value) : CSealer();
  }
  return open ? &sealer : nullptr;
}

}  // namespace

std::string TokenKeyFolder() { return platform::security::UserConfigFolder("googledrive-plugin"); }

std::optional<std::u16string> ProtectToken(const std::u16string& token) {
  const CSealer* sealer = Sealer();
  if (!sealer) return std::nullopt;
  auto sealed = sealer->Seal(Utf16ToUtf8(token));
  if (!sealed.ok()) return std::nullopt;
  return Utf8ToUtf16(sealed.value);
}

std::u16string UnprotectToken(const std::u16string& stored) {
  const CSealer* sealer = Sealer();
  if (!sealer) return stored;
  return Utf8ToUtf16(sealer->UnsealOrKeep(Utf16ToUtf8(stored)));
}
