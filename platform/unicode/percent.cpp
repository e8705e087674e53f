/*
 * Encoding and decoding both work byte by byte in one pass, without checking for valid UTF-8; the
 * two plus flags must match for a space to survive the round trip.
 */
#include "unicode/percent.h"

namespace unicode {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view bytes, bool spaceAsPlus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  // Unsigned, so that a byte from 0x80 up gives table indexes of 0 to 15: 0xE9 yields 14 and 9,
  // "%E9".
  for (unsigned char c : bytes) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so a cut "%4" at the end is copied unread.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips both digits, so "%2541" gives "%41" and is not decoded twice.
      i += 2;
    } else {
      out += plusAsSpace && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

}  // namespace unicode
