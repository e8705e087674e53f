#include "registry/token_protection.h"

#include "security/sealing.h"
#include "unicode/utf.h"

namespace {

using security::CSealer;

// The key file is read at every use (tokens are sealed a few times per
// sign-in), so a key file that became unsafe is refused at once.
std::optional<CSealer> OpenSealer(int* sealCode = nullptr) {
  auto opened = CSealer::Open(TokenKeyFolder());
  if (sealCode) *sealCode = opened.code();
  if (!opened.ok()) return std::nullopt;
  return std::move(opened.value());
}

}  // namespace

std::string TokenKeyFolder() { return security::UserConfigFolder("googledrive-plugin"); }

std::optional<std::u16string> ProtectToken(const std::u16string& token, int* sealCode) {
  std::optional<CSealer> sealer = OpenSealer(sealCode);
  if (!sealer) return std::nullopt;
  auto sealed = sealer->Seal(unicode::Utf16ToUtf8(token));
  if (sealCode) *sealCode = sealed.code();
  if (!sealed.ok()) return std::nullopt;
  return unicode::Utf8ToUtf16(sealed.value());
}

std::optional<std::u16string> UnprotectToken(const std::u16string& stored) {
  const std::string text = unicode::Utf16ToUtf8(stored);
  if (!CSealer::HasSealedForm(text)) return stored;
  std::optional<CSealer> sealer = OpenSealer();
  if (!sealer) return std::nullopt;
  auto secret = sealer->Unseal(text);
  if (!secret.ok()) return std::nullopt;
  return unicode::Utf8ToUtf16(secret.value());
}
