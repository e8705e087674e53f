// The user's proxy settings from the environment, and the bypass rules.
#include "proxy_settings.h"
#include "http_syntax.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace net {

namespace {

// The lowercase name wins. A variable set to an empty text counts as unset, so the uppercase one
// is still tried.
std::string EnvOf(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unbracket(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

CNetProxySettings ReadUserProxySettings() {
  CNetProxySettings settings;
  settings.httpProxy = EnvOf("http_proxy", "HTTP_PROXY");
  settings.httpsProxy = EnvOf("https_proxy", "HTTPS_PROXY");
  settings.bypass = EnvOf("no_proxy", "NO_PROXY");
  return settings;
}

// Entries are separated by commas or blanks and compared ignoring case. Brackets are taken off
// both sides, so "[::1]" and "::1" match. The star counts only as a whole entry.
bool HostInBypassList(std::string_view bypass, std::string_view host) {
  host = Unbracket(host);
  while (!bypass.empty()) {
    std::size_t cut = bypass.find_first_of(", ");
    std::string_view entry = Trim(bypass.substr(0, cut));
    bypass = cut == std::string_view::npos ? std::string_view() : bypass.substr(cut + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.remove_prefix(1);
    entry = Unbracket(entry);
    // An entry of just "." is empty by now; left in, it would match a host that ends with a dot
    // through the suffix test below.
    if (entry.empty()) continue;
    if (EqualIgnoringCase(entry, host)) return true;
    // The character before the suffix must be a dot. For entry "example.com" (11 characters),
    // "a.example.com" (13) has its dot at index 1 and matches, while "badexample.com" has a "d" at
    // index 2 and does not.
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        EqualIgnoringCase(host.substr(host.size() - entry.size()), entry)) {
      return true;
    }
  }
  return false;
}

std::string ProxyForRequest(const CNetProxySettings& proxy, bool secure, std::string_view host) {
  const std::string& chosen = secure ? proxy.httpsProxy : proxy.httpProxy;
  if (chosen.empty() || HostInBypassList(proxy.bypass, host)) return {};
  return chosen;
}

bool IsIntranetHost(const CNetProxySettings& proxy, std::string_view host) {
  std::string_view bare = Unbracket(host);
  // An IPv6 address usually has no dots either, so the colon keeps it from passing as a plain
  // intranet name; it then needs a bypass entry.
  bool ipv6 = bare.find(':') != std::string_view::npos;
  if (!ipv6 && bare.find('.') == std::string_view::npos) return true;
  return HostInBypassList(proxy.bypass, host);
}

}  // namespace net
