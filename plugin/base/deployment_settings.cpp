/*
 * Builds the cloud drive settings in layers, each overriding the one before: fixed hosts, the
 * built-in credentials text, the file named by DRIVE_CREDENTIALS_FILE, then single environment
 * variables. Both credentials texts go through one key=value parser, which writes into the
 * settings through a pointer looked up by key. The first call of GetDeploymentSettings does all
 * this, so later changes to the environment or the file have no effect.
 */
#include "base/deployment_settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "unicode/utf.h"

extern const char kBuiltInCredentials[];  // generated from DRIVE_CREDENTIALS_FILE

namespace {

// Returns a pointer into `s`, usable only while `s` lives, or null for an unknown key. Two keys
// stand alone; the others need a set prefix: "set2.googleClientId" matches at index 1, and the
// text after the five prefix characters must equal a field name exactly, case included.
std::u16string* FindCredentialField(DeploymentSettings& s, const std::string& key) {
  struct Field {
    const char* name;
    // A pointer to member lets one table serve both credential sets.
    std::u16string ServiceCredentials::*member;
  };
  static const Field kFields[] = {
      {"oneDriveClientId", &ServiceCredentials::oneDriveClientId},
      {"oneDriveClientSecret", &ServiceCredentials::oneDriveClientSecret},
      {"oneDriveBusinessClientId", &ServiceCredentials::oneDriveBusinessClientId},
      {"oneDriveRedirectUri", &ServiceCredentials::oneDriveRedirectUri},
      {"googleClientId", &ServiceCredentials::googleClientId},
      {"googleClientSecret", &ServiceCredentials::googleClientSecret},
  };
  if (key == "oneDrivePersonalRedirectUri") return &s.oneDrivePersonalRedirectUri;
  if (key == "googleRedirectUri") return &s.googleRedirectUri;
  for (int set = 0; set < 2; ++set) {
    std::string prefix = "set" + std::to_string(set + 1) + ".";
    if (key.rfind(prefix, 0) != 0) continue;
    for (const Field& f : kFields)
      if (key.compare(prefix.size(), std::string::npos, f.name) == 0) return &(s.credentialSets[set].*f.member);
  }
  return nullptr;
}

// A whole number of bytes from the environment; anything else keeps the
// default. True when the variable set it.
bool OverrideByteCount(const char* variable, uint64_t& value) {
  const char* text = std::getenv(variable);
  // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge count, so the
  // first character must be a digit. This also refuses an empty text.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  // Text after the digits, as in "10MB", refuses the whole value.
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

void OverrideFromEnvironment(const char* variable, std::u16string& value) {
  const char* text = std::getenv(variable);
  // An empty variable counts as unset and can't blank a setting.
  if (text && *text) value = unicode::Utf8ToUtf16(text);
}

DeploymentSettings LoadSettings() {
  DeploymentSettings s;
  s.googleApiHost = u"www.googleapis.com";
  s.googleAccountsHost = u"accounts.google.com";
  s.googleTokenEndpoint = u"https://oauth2.googleapis.com/token";
  s.googleScope = u"https://www.googleapis.com/auth/drive";
  s.googleClientIdSuffix = u".apps.googleusercontent.com";
  s.oneDriveAuthHost = u"login.live.com";
  s.oneDriveApiHost = u"apis.live.net";
  s.oneDriveBusinessAuthHost = u"login.microsoftonline.com";

  // Parsed before the file, so keys the file leaves out keep their built-in values.
  ParseCredentialsText(kBuiltInCredentials, s);
  if (const char* path = std::getenv("DRIVE_CREDENTIALS_FILE"); path && *path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // A file that couldn't be opened leaves its stream failed, and the built-in credentials stand.
    if (file) ParseCredentialsText(text.str(), s);
  }

  OverrideFromEnvironment("DRIVE_GOOGLE_API_HOST", s.googleApiHost);
  OverrideFromEnvironment("DRIVE_GOOGLE_ACCOUNTS_HOST", s.googleAccountsHost);
  OverrideFromEnvironment("DRIVE_GOOGLE_TOKEN_URL", s.googleTokenEndpoint);
  OverrideFromEnvironment("DRIVE_GOOGLE_SCOPE", s.googleScope);
  OverrideFromEnvironment("DRIVE_GOOGLE_REDIRECT_URI", s.googleRedirectUri);
  OverrideFromEnvironment("DRIVE_ONEDRIVE_AUTH_HOST", s.oneDriveAuthHost);
  OverrideFromEnvironment("DRIVE_ONEDRIVE_API_HOST", s.oneDriveApiHost);
  OverrideFromEnvironment("DRIVE_ONEDRIVE_BUSINESS_AUTH_HOST", s.oneDriveBusinessAuthHost);
  if (const char* ca = std::getenv("DRIVE_EXTRA_CA_FILE")) s.extraCaFile = ca;
  // Any value other than exactly "embedded", even an empty one, turns this off; only an unset
  // variable keeps the default.
  if (const char* mode = std::getenv("DRIVE_GOOGLE_SIGNIN")) s.googleSignInEmbedded = std::string(mode) == "embedded";
  if (const char* seconds = std::getenv("DRIVE_GOOGLE_SIGNIN_TIMEOUT_SECONDS"); seconds && *seconds) {
    char* end = nullptr;
    long value = std::strtol(seconds, &end, 10);
    // A day at most: the listener's wait is counted in milliseconds.
    if (*end == '\0' && value > 0) s.googleSignInTimeoutSeconds = static_cast<int>(std::min(value, 86400L));
  }
  if (const char* base = std::getenv("DRIVE_RETRY_BASE_MS"); base && *base) {
    char* end = nullptr;
    long value = std::strtol(base, &end, 10);
    // 0 would retry without a pause; a minute a unit is plenty.
    if (*end == '\0' && value > 0) s.retryBaseMs = static_cast<uint32_t>(std::min(value, 60000L));
  }
  OverrideByteCount("DRIVE_RESUMABLE_THRESHOLD", s.resumableThreshold);
  // Rounds down to whole granules, but never below one: 2.5 granules become 2, and 0 becomes 1.
  // The default is not rounded.
  if (OverrideByteCount("DRIVE_UPLOAD_CHUNK", s.uploadChunkBytes))
    s.uploadChunkBytes = std::max(s.uploadChunkBytes / s.kUploadGranule, uint64_t{1}) * s.kUploadGranule;
  return s;
}

}  // namespace

bool ParseCredentialsText(const std::string& text, DeploymentSettings& settings) {
  std::istringstream lines(text);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    // getline removes only the newline, so a CRLF text would otherwise leave a carriage return at
    // the end of each value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so "key=a=b" gives the value "a=b". Spaces are not trimmed
    // and count as part of the key or value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Unknown keys are skipped, and a repeated key takes its last value. An empty value is stored
    // too, replacing what an earlier layer set.
    if (std::u16string* field = FindCredentialField(settings, line.substr(0, eq))) {
      *field = unicode::Utf8ToUtf16(line.substr(eq + 1));
      any = true;
    }
  }
  return any;
}

const DeploymentSettings& GetDeploymentSettings() {
  // A local static is initialised once even when several threads make the first call together.
  static const DeploymentSettings settings = LoadSettings();
  return settings;
}
