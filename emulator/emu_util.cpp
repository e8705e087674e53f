/*
 * Holds stateless helpers for JSON access, random names, digests, encodings, dates and web form
 * text. The JSON getters return the caller's fallback when a member is absent or of another type.
 * RandomHex and Sha256Hex both finish in HexOf, and ParseForm splits its input before handing the
 * pieces to FormDecode. Base64Decode and IsCleanUtf8 report bad input through their result,
 * whereas FormDecode passes malformed escapes through unchanged.
 */
#include "emu_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace emu {

// The length is passed along, so the view need not end in a zero byte. Text that does not parse
// puts a null pointer into the result.
CJson ParseJson(std::string_view text) {
  return CJson(cJSON_ParseWithLength(text.data(), text.size()));
}

std::string PrintJsonPretty(const cJSON* j) {
  char* s = cJSON_Print(j);
  std::string out = s ? s : "";
  cJSON_free(s);
  out += "\n";
  return out;
}

// A missing member, a null obj and a value of another type all give the fallback. An empty string
// that is present is returned as it is.
std::string JsonString(const cJSON* obj, const char* name, const std::string& fallback) {
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, name);
  return cJSON_IsString(m) && m->valuestring ? std::string(m->valuestring) : fallback;
}

long long JsonInt(const cJSON* obj, const char* name, long long fallback) {
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, name);
  if (!cJSON_IsNumber(m)) return fallback;
  // Out-of-range doubles do not convert; clamp them first.
  double v = m->valuedouble;
  // NaN is the one value that differs from itself.
  if (v != v) return fallback;
  // The limit of 9e18 lies below the largest long long, about 9.22e18, so the conversion below
  // stays in range. It cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (v > 9e18) return 9000000000000000000LL;
  if (v < -9e18) return -9000000000000000000LL;
  return static_cast<long long>(v);
}

// Accepts true and false alone; a number such as 1 gives the fallback.
bool JsonBool(const cJSON* obj, const char* name, bool fallback) {
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, name);
  return cJSON_IsBool(m) ? cJSON_IsTrue(m) : fallback;
}

std::string RandomToken(size_t n) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n));
  std::string out(n, 'A');
  // The alphabet has exactly 64 characters, so the low 6 bits choose each one equally often. Byte
  // 200 gives 200 & 63 = 8, the letter I. Another alphabet length would need a different
  // reduction.
  for (size_t i = 0; i < n; ++i) out[i] = alphabet[static_cast<unsigned char>(bytes[i]) & 63];
  return out;
}

// The argument counts bytes, so the text is twice as long: RandomHex(8) returns 16 digits.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return HexOf(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string HexOf(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high half comes first: 0x4F becomes "4f".
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return HexOf(md, len);
}

// Line breaks and spaces are dropped before the length test, so wrapped text is accepted. After a
// failure, out may already have been overwritten.
bool Base64Decode(std::string_view text, std::string& out) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') clean += c;
  if (clean.size() % 4 != 0) return false;
  out.assign(clean.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding bytes as data; take them off again.
  if (!clean.empty() && clean.back() == '=') --len;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') --len;
  // "QUI=" decodes to 3 counted bytes; one padding sign takes off 1 and leaves the 2 bytes "AB".
  out.resize(len);
  return true;
}

// The division gives the seconds and the remainder the three-digit fraction, in UTC: 1500 becomes
// 1970-01-01T00:00:01.500Z.
std::string Rfc3339(int64_t epochMillis) {
  time_t secs = static_cast<time_t>(epochMillis / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(epochMillis % 1000));
  return buf;
}

std::string HttpDate(int64_t epochSeconds) {
  time_t secs = static_cast<time_t>(epochSeconds);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  // Fixed English names are used because the HTTP date format demands them whatever the locale is.
  // Zero gives "Thu, 01 Jan 1970 00:00:00 GMT".
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[96];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
           months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Returns -1 for anything but a hex digit, which FormDecode uses to recognise a broken escape.
static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "a+b%2Fc" becomes "a b/c". A percent sign without two hex digits after it stays as text, so
// "100%" comes back unchanged.
std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits; the loop itself steps past the percent sign.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Bytes listed in keep pass through, for instance a slash in a path. A space becomes %20 and not a
// plus sign.
std::string PercentEncode(std::string_view text, std::string_view keep) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be outside the range isalnum accepts and
  // would give a bad index into digits.
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Pairs are split before decoding, so an escaped %26 inside a value does not end it. Repeated
// names are kept in their order of arrival.
std::multimap<std::string, std::string> ParseForm(std::string_view text) {
  std::multimap<std::string, std::string> out;
  size_t pos = 0;
  // The last pair sets pos to size + 1, which ends the loop. After a trailing & pos equals size,
  // and the empty piece is skipped.
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Just the first equals sign separates: "a=b=c" gives the name a and the value b=c. Without
      // one, the whole piece is the name and the value is empty.
      std::string name = FormDecode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : FormDecode(pair.substr(eq + 1));
      out.emplace(std::move(name), std::move(value));
    }
    pos = amp + 1;
  }
  return out;
}

// Each input character is handled once, so the & of an inserted entity is not escaped again. Both
// quote signs are replaced, so the result also fits inside a quoted attribute.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool IsCleanUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A zero byte is valid UTF-8 but is refused here, since it would cut the text short in C
    // string functions.
    if (c == 0) return false;
    size_t extra;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // The leading bits tell how many bytes follow, and the remaining bits start the code point.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // The last byte of the sequence is at i + extra, so text that ends in mid-character is
    // refused.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each following byte adds 6 bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs each length, indexed by extra. C0 AF decodes to 0x2F,
    // which is below 0x80, so this overlong form is refused.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace emu
