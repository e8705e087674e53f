// Tokens on their way into and out of the settings store: sealed for the
// current user (platform/security) and written as Base64 text. In memory a
// token is always the plain text.
#pragma once

#include <optional>
#include <string>

// The sealed form of `token`; none when no sealing key can be used (the
// caller then stores nothing rather than the token in the clear).
std::optional<std::u16string> ProtectToken(const std::u16string& token);

// The token back from a stored text. A text that does not decode or unseal
// (written before sealing, or under another user's key) is taken as the
// token itself.
std::u16string UnprotectToken(const std::u16string& stored);

// The folder of the sealing key: $XDG_CONFIG_HOME/googledrive-plugin (or
// ~/.config/googledrive-plugin).
std::string TokenKeyFolder();
