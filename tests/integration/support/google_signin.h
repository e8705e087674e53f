// The emulator's Google sign-in pages driven as a user drives them: the
// authorization page, the e-mail and password form, the consent form, and
// the code from the redirect that follows.
#pragma once

#include <string>

#include "emulator_harness.h"

namespace drivetest {

// Matches only when the value attribute directly follows the name and both use double quotes. The
// value is returned as written, with no HTML entities decoded.
inline std::string FormValueOf(const std::string& html, const std::string& name) {
  std::string marker = "name=\"" + name + "\" value=\"";
  size_t at = html.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return html.substr(at, html.find('"', at) - at);
}

// A + becomes a space, as in form encoding. A % with fewer than two characters after it is copied
// as it stands.
inline std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

inline std::string FormEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are unsigned because isalnum must not be given a negative value and the shift has to
  // yield an index from 0 to 15. For example, @ is 0x40 and becomes %40.
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      (out += '%') += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The authorization code the sign-in gives, empty when it gave none.
inline std::string SignInForCode(const CEmulatorHarness& emu, const std::string& clientId,
                                 const std::string& redirectUri, const std::string& scope, const std::string& email,
                                 const std::string& password) {
  std::string page = emu.Get("/o/oauth2/auth?client_id=" + clientId + "&redirect_uri=" + redirectUri + "&scope=" +
                             scope + "&response_type=code")
                         .body;
  std::string session = FormValueOf(page, "session");
  if (session.empty()) return {};
  const std::vector<std::string> form = {"Content-Type: application/x-www-form-urlencoded"};
  // The reply is not looked at; the result is judged by the redirect after the consent step.
  emu.Call({"POST", "/o/oauth2/auth/signin", form,
            "session=" + session + "&email=" + FormEncoded(email) + "&password=" + FormEncoded(password)});
  // Redirects are not followed by default, so the Location header can be read here.
  std::string location = emu.Call({"POST", "/o/oauth2/auth/consent", form, "session=" + session + "&decision=allow"})
                             .Header("Location");
  size_t at = location.find("code=");
  if (at == std::string::npos) return {};
  size_t end = location.find('&', at);
  // The 5 skips "code=". From "?code=4%2Fab&state=x" this cuts out 4%2Fab and returns 4/ab.
  return PercentDecoded(location.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
}

}  // namespace drivetest
