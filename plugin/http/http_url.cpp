/*
 * Splits an http or https address into its parts and rebuilds it in a canonical spelling. SetUrl
 * cracks the text, decodes selected escapes in the origin and path, cracks the result again and
 * accepts it only if scheme, host and port are unchanged. The getters read the parts of that
 * second pass, and the request code takes its connection target, object path and credential key
 * from them.
 */
#include "http/http_url.h"

#include "unicode/utf.h"

namespace {

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) { return unicode::CompareIgnoringCase(a, b) == 0; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The escaped byte at text[p] ("%XY"), or -1.
int EscapedByte(std::u16string_view text, size_t p) {
  // The bounds test also covers a p past the end, which UnescapeUrlText relies on when it probes p
  // + 3 behind the last escape.
  if (p + 2 >= text.size() || text[p] != u'%') return -1;
  int hi = HexValue(text[p + 1]), lo = HexValue(text[p + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Characters that an escape may stand for in a canonical path.
constexpr std::u16string_view kTableA = u" \"<>#{}|\\^~[]`";
constexpr std::u16string_view kTableB = u"$&+,;=?@!*()'";

// What the first two bytes of a UTF-8 sequence decode to on their own: the
// character of a complete two-byte sequence, U+FFFD for the valid start of a
// longer one, or 0 when the pair is not the start of a sequence.
char16_t DecodeUtf8Pair(int b, int c) {
  if (c < 0x80 || c > 0xBF) return 0;
  // For C3 A9 this gives (3 << 6) | 0x29 = 0xE9, "é", so the six characters "%C3%A9" become one.
  if (b >= 0xC2 && b <= 0xDF) return static_cast<char16_t>(((b & 0x1F) << 6) | (c & 0x3F));
  // The narrower second-byte ranges after E0, ED, F0 and F4 shut out overlong forms, surrogates
  // and values above U+10FFFF.
  bool validStart = (b == 0xE0 && c >= 0xA0) || (b >= 0xE1 && b <= 0xEC) || (b == 0xED && c <= 0x9F) ||
                    (b >= 0xEE && b <= 0xEF) || (b == 0xF0 && c >= 0x90) || (b >= 0xF1 && b <= 0xF3) ||
                    (b == 0xF4 && c <= 0x8F);
  return validStart ? u'\uFFFD' : 0;
}

bool ValidHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'.' || c == u'_' || c == u'%' || c == u'~';
}

bool ParsePort(std::u16string_view digits, uint16_t& port) {
  // Five digits reach at most 99999, so the sum cannot overflow. On any refusal, "65536" for
  // instance, port keeps the caller's value.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

std::shared_ptr<UrlComponents> CrackUrl(std::u16string_view text) {
  size_t schemeEnd = text.find(u"://");
  if (schemeEnd == std::u16string_view::npos) return nullptr;
  auto c = std::make_shared<UrlComponents>();
  c->scheme = std::u16string(text.substr(0, schemeEnd));
  uint16_t defaultPort = 0;
  if (EqualsIgnoringCase(c->scheme, u"http")) defaultPort = 80;
  else if (EqualsIgnoringCase(c->scheme, u"https")) defaultPort = 443;
  else return nullptr;

  size_t authorityStart = schemeEnd + 3;
  // The authority ends at the first of these, so an "@" or ":" in the path or query is not taken
  // for a user name or port.
  size_t authorityEnd = text.find_first_of(u"/?#", authorityStart);
  if (authorityEnd == std::u16string_view::npos) authorityEnd = text.size();
  std::u16string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
  // User name and password are dropped here, so the colon search below meets only the host's own
  // colon: "u:p@h:81" becomes "h:81".
  if (size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) authority.remove_prefix(at + 1);

  std::u16string_view host = authority, portText;
  if (!authority.empty() && authority[0] == u'[') {
    size_t close = authority.find(u']');
    // For "[::1]:8080" close is 4, the host becomes "::1" and the port text "8080". A close below
    // 3 means fewer than two characters between the brackets.
    if (close == std::u16string_view::npos || close < 3) return nullptr;
    host = authority.substr(1, close - 1);
    for (char16_t ch : host)
      if (!(HexValue(ch) >= 0 || ch == u':' || ch == u'.')) return nullptr;
    std::u16string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != u':') return nullptr;
    if (!rest.empty()) portText = rest.substr(1);
  } else {
    size_t colon = authority.find(u':');
    if (colon != std::u16string_view::npos) {
      host = authority.substr(0, colon);
      portText = authority.substr(colon + 1);
    }
    for (char16_t ch : host)
      if (!ValidHostCharacter(ch)) return nullptr;
  }
  if (host.empty()) return nullptr;
  while (!portText.empty() && portText.back() == u':') portText.remove_suffix(1);
  // An empty port, as in "h:", keeps the scheme's default.
  c->port = defaultPort;
  if (!portText.empty() && !ParsePort(portText, c->port)) return nullptr;

  c->hostName = std::u16string(host);
  // Unlike hostName, hostText keeps the brackets and a written port. Trailing colons go, so "h:"
  // and "h" give the same origin.
  std::u16string_view hostText = authority;
  while (!hostText.empty() && hostText.back() == u':') hostText.remove_suffix(1);
  c->hostText = std::u16string(hostText);

  std::u16string_view rest = text.substr(authorityEnd);
  size_t extra = rest.find_first_of(u"?#");
  c->urlPath = std::u16string(rest.substr(0, extra));
  if (extra != std::u16string_view::npos) c->extraInfo = std::u16string(rest.substr(extra));
  return c;
}

// Decodes "%XY" where the result is harmless in a canonical path: control
// characters, the punctuation of the two tables, and two-byte UTF-8 pairs.
// Letters, digits, "/" and "%" stay escaped, so decoding never adds a path
// separator or a new escape.
std::u16string UnescapeUrlText(std::u16string_view input) {
  std::u16string text(input);
  // The search resumes one past p, so a decoded character is not examined again and an escape left
  // alone is passed over.
  for (size_t p = text.find(u'%'); p != std::u16string::npos; p = text.find(u'%', p + 1)) {
    int b = EscapedByte(text, p);
    if (b < 0) continue;
    if (b < 0x1F || b == 0x7F) {
      text.replace(p, 3, 1, static_cast<char16_t>(b));
    } else if (kTableA.find(static_cast<char16_t>(b)) != std::u16string_view::npos ||
               kTableB.find(static_cast<char16_t>(b)) != std::u16string_view::npos) {
      text.replace(p, 3, 1, static_cast<char16_t>(b));
    } else if (int c = EscapedByte(text, p + 3); c >= 0) {
      if (char16_t decoded = DecodeUtf8Pair(b, c)) text.replace(p, 6, 1, decoded);
    }
  }
  return text;
}

bool HttpUrl::SetUrl(std::u16string_view text) {
  webUrlCache_.clear();
  std::shared_ptr<UrlComponents> first = CrackUrl(text);
  if (!first) {
    components_.reset();
    return false;
  }
  std::u16string origin = first->scheme + u"://" + first->hostText;
  // The query is appended with its escapes intact: "%26" decoded to "&" would split one value into
  // two.
  std::u16string canonical = UnescapeUrlText(origin + first->urlPath) + first->extraInfo;
  std::shared_ptr<UrlComponents> second = CrackUrl(canonical);
  // Decoding must not move the request elsewhere ("%40" turning part of the
  // host into a user name, say): the target has to stay what was written.
  if (!second || !EqualsIgnoringCase(second->scheme, first->scheme) || second->hostName != first->hostName ||
      second->port != first->port) {
    components_.reset();
    return false;
  }
  text_ = std::move(canonical);
  components_ = std::move(second);
  return true;
}

// Before an address is accepted, or after one is refused, the text getters return an empty string
// and Port returns 0.
std::u16string HttpUrl::Scheme() const { return components_ ? components_->scheme : std::u16string(); }
std::u16string HttpUrl::HostName() const { return components_ ? components_->hostName : std::u16string(); }
std::u16string HttpUrl::Path() const { return components_ ? components_->urlPath : std::u16string(); }
std::u16string HttpUrl::ExtraInfo() const { return components_ ? components_->extraInfo : std::u16string(); }
uint16_t HttpUrl::Port() const { return components_ ? components_->port : 0; }
std::u16string HttpUrl::HostText() const { return components_ ? components_->hostText : std::u16string(); }

std::u16string HttpUrl::Origin() const {
  return components_ ? components_->scheme + u"://" + components_->hostText : std::u16string();
}

std::u16string HttpUrl::FolderPath() const {
  std::u16string path = Path();
  size_t slash = path.rfind(u'/');
  // "/a/b.txt" gives "/a/", and "/a//b" also gives "/a/" because the extra slash is stripped
  // before one is added back. An empty path gives "/".
  path = slash == std::u16string::npos ? path : path.substr(0, slash);
  while (!path.empty() && path.back() == u'/') path.pop_back();
  return path + u"/";
}

bool HttpUrl::IsSecure() const {
  // Port 443 counts as secure even under http, so the request is then opened with the secure flag.
  return components_ && (components_->port == 443 || EqualsIgnoringCase(components_->scheme, u"https"));
}
