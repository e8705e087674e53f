// Small helpers the emulator's services share: random identifiers, digests,
// base64, RFC 3339 time stamps, form and query decoding, HTML escaping, and
// an owning handle for cJSON trees. Nothing here talks to the network.
#pragma once

#include <cJSON.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace emu {

// Owning cJSON tree; cJSON_Delete on scope exit.
struct CJsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using CJson = std::unique_ptr<cJSON, CJsonDeleter>;

// Parses UTF-8 JSON text; null when it is not JSON.
CJson ParseJson(std::string_view text);
// Formatted print (two-space indented like Google's APIs answer).
std::string PrintJsonPretty(const cJSON* j);
// String member or the fallback when it is missing or not a string.
std::string JsonString(const cJSON* obj, const char* name, const std::string& fallback = {});
// Number member or the fallback.
long long JsonInt(const cJSON* obj, const char* name, long long fallback);
bool JsonBool(const cJSON* obj, const char* name, bool fallback);

// Random identifier of n characters from [A-Za-z0-9_-], from the OS's CSPRNG.
std::string RandomToken(size_t n);
// Lower-case hex of n random bytes.
std::string RandomHex(size_t bytes);

std::string Sha256Hex(std::string_view data);
std::string HexOf(const unsigned char* data, size_t n);

// False when the text is not base64.
bool Base64Decode(std::string_view text, std::string& out);

// Milliseconds since the epoch to "2026-12-22T18:16:52.000Z".
std::string Rfc3339(int64_t epochMillis);
// Seconds since the epoch to "Tue, 22 Dec 2026 18:16:52 GMT" (HTTP dates).
std::string HttpDate(int64_t epochSeconds);

// Percent-decoding as in application/x-www-form-urlencoded ('+' is a space).
std::string FormDecode(std::string_view text);
// Percent-encodes every byte but the unreserved characters (letters, digits,
// "-_.~") and those of `keep`.
std::string PercentEncode(std::string_view text, std::string_view keep = {});
// "a=1&b=2" into a map; the first occurrence of a name wins, as Google reads it.
std::multimap<std::string, std::string> ParseForm(std::string_view text);

std::string HtmlEscape(std::string_view text);

// True when the text is valid UTF-8 without NUL characters.
bool IsCleanUtf8(std::string_view text);

}  // namespace emu
