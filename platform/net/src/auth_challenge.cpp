// Challenge parsing: the scheme is a token at the start of a challenge; a
// challenge's parameters are "name=value" pairs (quoted strings may hold
// commas) or one token68 ("Negotiate YII=="), so a comma-separated element
// starting with a token that is not followed by "=" starts a new challenge.
#include "auth_challenge.h"
#include "http_syntax.h"

#include <cctype>

namespace net {

namespace {

bool IsTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Splits a header value at the commas outside quoted strings.
std::vector<std::string_view> SplitElements(std::string_view value) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(value.substr(start));
  return out;
}

}  // namespace

std::uint32_t AuthSchemeBit(std::string_view name) {
  struct Row {
    const char* name;
    std::uint32_t bit;
  };
  static constexpr Row kRows[] = {{"Basic", kNetAuthBasic},         {"NTLM", kNetAuthNtlm},
                                  {"Passport1.4", kNetAuthPassport}, {"Digest", kNetAuthDigest},
                                  {"Negotiate", kNetAuthNegotiate}};
  for (const Row& row : kRows) {
    if (EqualIgnoringCase(name, row.name)) return row.bit;
  }
  return 0;
}

CNetAuthSchemes ParseAuthSchemes(const std::vector<std::string>& values, std::uint32_t target) {
  CNetAuthSchemes schemes;
  schemes.target = target;
  for (const std::string& value : values) {
    for (std::string_view element : SplitElements(value)) {
      std::size_t i = 0;
      while (i < element.size() && (element[i] == ' ' || element[i] == '\t')) ++i;
      std::size_t begin = i;
      while (i < element.size() && IsTokenChar(element[i])) ++i;
      if (i == begin) continue;
      std::string_view token = element.substr(begin, i - begin);
      std::size_t after = i;
      while (after < element.size() && (element[after] == ' ' || element[after] == '\t')) ++after;
      // "name=value" continues the challenge before it; a token alone or a
      // token and more text after a space starts a new one.
      if (after < element.size() && element[after] == '=') continue;
      schemes.offered.emplace_back(token);
      std::uint32_t bit = AuthSchemeBit(token);
      if (bit == 0) continue;
      if (schemes.firstScheme == 0) schemes.firstScheme = bit;
      schemes.supported |= bit;
    }
  }
  return schemes;
}

}  // namespace net
