// Tokens on their way into and out of the settings store: sealed for the
// current user (platform/security) and written as Base64 text. In memory a
// token is always the plain text.
#pragma once

#include <optional>
#include <string>

// The sealed form of `token`; none when no sealing key can be used (the
// caller then stores nothing rather than the token in the clear).
// `sealCode` (when given) says why not (platform/security's SealCode).
std::optional<std::u16string> ProtectToken(const std::u16string& token, int* sealCode = nullptr);

// The token back from a stored text. A text that is not of the sealed form
// (a plain value written before sealing existed) is taken as the token
// itself. A text of the sealed form that does not unseal (the key was lost
// or replaced, or the text changed) is no token at all: none, so that it is
// never sent anywhere as if it were one.
std::optional<std::u16string> UnprotectToken(const std::u16string& stored);

// The folder of the sealing key: $XDG_CONFIG_HOME/googledrive-plugin (or
// ~/.config/googledrive-plugin).
std::string TokenKeyFolder();
