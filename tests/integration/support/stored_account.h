// Accounts stored as the plug-in keeps them, for tests that start with a
// user who signed in before: "<stamp>@<email>" under the sites key, the
// refresh token sealed with the user's key.
#pragma once

#include <optional>
#include <string>

#include "core/host.h"
#include "security/sealing.h"

namespace drivetest {

inline constexpr const char* kStoredSitesKey = "Google-Docs\\Sites";

// `refreshToken` sealed with the user's key; nothing when it cannot be.
inline std::optional<std::string> SealedRefreshToken(const std::string& refreshToken) {
  auto sealer = security::CSealer::Open(security::UserConfigFolder("googledrive-plugin"));
  if (!sealer.ok()) return std::nullopt;
  auto sealed = sealer.value().Seal(refreshToken);
  if (!sealed.ok()) return std::nullopt;
  return sealed.value();
}

// Stores the account in `host`'s settings; false when it could not be sealed or written.
inline bool StoreAccount(Host& host, const std::string& email, const std::string& refreshToken,
                         long stamp = 1700000000) {
  std::optional<std::string> sealed = SealedRefreshToken(refreshToken);
  return sealed && host.Settings().Write(kStoredSitesKey, std::to_string(stamp) + "@" + email, *sealed);
}

}  // namespace drivetest
