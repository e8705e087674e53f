/*
 * Makes the secrets and the address that start a Google sign-in, and reads the address that ends
 * it. MakeOAuthSecrets comes first, as GoogleAuthorizationUrl puts its state and challenge in the
 * query, while the verifier stays out of the address. ReadOAuthRedirect splits the address
 * received and the one expected with the same SplitUrl, so both get the same defaults before they
 * are compared. Nothing is kept between calls.
 */
#include "signin/oauth_request.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "unicode/percent.h"
#include "unicode/utf.h"

namespace {

// 32 bytes come out of Base64UrlEncode as 43 characters: ten groups of three give 40, and the two
// bytes left over give 3.
constexpr size_t kSecretBytes = 32;

// Empty means the generator failed. MakeOAuthSecrets relies on that, since a successful result has
// 43 characters.
std::string RandomText() {
  unsigned char bytes[kSecretBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return Base64UrlEncode(bytes, sizeof bytes);
}

// As SplitUrl fills it: `path` is at least "/", `query` has no leading '?', and `port` is 0 when
// the address names none and its scheme is neither http nor https.
struct UrlParts {
  std::string scheme, host, path, query;
  int port = 0;
};

// Whole texts equal ignoring ASCII case. strcasecmp would stop at a NUL
// and take "host\0.evil" for "host".
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int DefaultPort(const std::string& scheme) {
  if (SameIgnoringCase(scheme, "https")) return 443;
  if (SameIgnoringCase(scheme, "http")) return 80;
  return 0;
}

// scheme://host[:port][/path][?query][#fragment]; false for anything else
// (user information included: "a.example@b.example" is host b.example, and
// no redirect address has it).
bool SplitUrl(const std::string& url, UrlParts& parts) {
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  parts.scheme = url.substr(0, colon);
  size_t authorityStart = colon + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  std::string authority = url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                        : authorityEnd - authorityStart);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string hostPart = authority;
  std::string portText;
  // An IPv6 literal has colons of its own, so the port is looked for only after the bracket:
  // "[::1]:8080" gives host "[::1]", brackets kept, and port 8080.
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    hostPart = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
    }
  } else if (size_t c = authority.rfind(':'); c != std::string::npos) {
    hostPart = authority.substr(0, c);
    portText = authority.substr(c + 1);
  }
  if (hostPart.empty()) return false;
  parts.host = hostPart;
  parts.port = DefaultPort(parts.scheme);
  if (!portText.empty()) {
    // Five digits at most keep atoi within an int, and the digit test turns away signs and spaces.
    // A colon with nothing after it keeps the scheme's default port.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    parts.port = std::atoi(portText.c_str());
  }
  std::string rest = authorityEnd == std::string::npos ? "" : url.substr(authorityEnd);
  // The fragment goes before the '?' is looked for, so a '?' inside it cannot start a query.
  rest = rest.substr(0, rest.find('#'));
  size_t question = rest.find('?');
  parts.path = rest.substr(0, question);
  if (parts.path.empty()) parts.path = "/";
  parts.query = question == std::string::npos ? "" : rest.substr(question + 1);
  return true;
}

}  // namespace

// Each three bytes become four characters of six bits. One byte left over gives two characters and
// two give three, with no '=' added: the single byte 0xFF becomes "_w" (63, then 48).
std::string Base64UrlEncode(const unsigned char* bytes, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    unsigned value = bytes[i] << 16;
    if (i + 1 < size) value |= bytes[i + 1] << 8;
    if (i + 2 < size) value |= bytes[i + 2];
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    if (i + 1 < size) out += kAlphabet[(value >> 6) & 63];
    if (i + 2 < size) out += kAlphabet[value & 63];
  }
  return out;
}

// The hash is taken over the verifier's characters as they are sent, not over the random bytes
// behind them.
std::string PkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64UrlEncode(digest, sizeof digest);
}

// On false `challenge` is not set and one of the other two may be filled, so the caller must not
// use `secrets`.
bool MakeOAuthSecrets(OAuthSecrets& secrets) {
  secrets.state = RandomText();
  secrets.verifier = RandomText();
  if (secrets.state.empty() || secrets.verifier.empty()) return false;
  secrets.challenge = PkceChallenge(secrets.verifier);
  return true;
}

std::u16string GoogleAuthorizationUrl(const std::u16string& redirectUri, const OAuthSecrets& secrets,
                                      const std::u16string& loginHint) {
  const DeploymentSettings& s = GetDeploymentSettings();
  // Percent escapes stand for bytes, so the text becomes UTF-8 before it is encoded.
  auto encoded = [](const std::u16string& text) { return unicode::PercentEncode(unicode::Utf16ToUtf8(text)); };
  std::string url = "https://" + unicode::Utf16ToUtf8(s.googleAccountsHost) + "/o/oauth2/v2/auth" +
                    "?client_id=" + encoded(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix) +
                    "&redirect_uri=" + encoded(redirectUri) + "&scope=" + encoded(s.googleScope) +
                    "&response_type=code&access_type=offline&prompt=consent" +
                    "&state=" + unicode::PercentEncode(secrets.state) + "&code_challenge=" + unicode::PercentEncode(secrets.challenge) +
                    "&code_challenge_method=S256";
  if (!loginHint.empty()) url += "&login_hint=" + encoded(loginHint);
  return unicode::Utf8ToUtf16(url);
}

// The state is handed back without being compared; matching it with the sign-in's own is left to
// the caller.
std::optional<OAuthRedirect> ReadOAuthRedirect(const std::string& url, const std::string& redirectUri) {
  UrlParts got, expected;
  if (!SplitUrl(url, got) || !SplitUrl(redirectUri, expected)) return std::nullopt;
  if (!SameIgnoringCase(got.scheme, expected.scheme) || !SameIgnoringCase(got.host, expected.host) ||
      got.port != expected.port || got.path != expected.path)
    return std::nullopt;
  OAuthRedirect answer;
  // Runs once per '&'-separated pair. In "code=a&state=b" (14 characters) the pairs start at 0 and
  // 7, then `start` is 15 and the loop ends. An empty query makes one pass whose empty name
  // matches nothing.
  for (size_t start = 0; start <= got.query.size();) {
    size_t end = got.query.find('&', start);
    if (end == std::string::npos) end = got.query.size();
    std::string pair = got.query.substr(start, end - start);
    size_t eq = pair.find('=');
    // Names and values are decoded only after the split, so an escaped '&' or '=' (%26, %3D) stays
    // part of its value.
    std::string name = unicode::PercentDecode(pair.substr(0, eq), true);
    // A name without '=' counts as present with an empty value, so "?code" is still an answer.
    std::string value = eq == std::string::npos ? "" : unicode::PercentDecode(pair.substr(eq + 1), true);
    // The first of a repeated parameter counts, as a server reads it.
    if (name == "code" && !answer.code) answer.code = value;
    if (name == "state" && !answer.state) answer.state = value;
    if (name == "error" && !answer.error) answer.error = value;
    start = end + 1;
  }
  if (!answer.code && !answer.error) return std::nullopt;
  return answer;
}
