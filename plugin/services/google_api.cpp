/*
 * Joins addresses and the bearer header for the Google API and checks links against the configured
 * host, which is read from the deployment settings at each call.
 */
#include "services/google_api.h"

#include <string_view>

#include "http/http_url.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"

std::u16string GoogleApiUrl(const std::u16string& pathAndQuery) {
  return u"https://" + GetDeploymentSettings().googleApiHost + pathAndQuery;
}

bool IsLinkOnHost(const HttpUrl& url, const std::u16string& hostAndPort) {
  if (!url.HasComponents() || unicode::CompareIgnoringCase(url.Scheme(), u"https") != 0) return false;
  // The host setting goes through the same parser as the link, so it may name a port or leave it
  // out and still compare by parsed parts.
  HttpUrl root(u"https://" + hostAndPort + u"/");
  return root.HasComponents() && unicode::CompareIgnoringCase(url.HostName(), root.HostName()) == 0 &&
         url.Port() == root.Port();
}

bool IsGoogleApiLink(const HttpUrl& url) { return IsLinkOnHost(url, GetDeploymentSettings().googleApiHost); }

std::u16string BearerHeader(const std::u16string& accessToken) { return u"Authorization: Bearer " + accessToken; }

bool IsBearerTokenText(const std::u16string& token) {
  // Trailing "=" is skipped: "ab==" leaves end at 2, "==" leaves 0 and fails, and "a=b" fails in
  // the loop.
  size_t end = token.size();
  while (end > 0 && token[end - 1] == u'=') --end;
  if (end == 0) return false;
  for (size_t i = 0; i < end; ++i) {
    char16_t c = token[i];
    bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!letterOrDigit && std::u16string_view(u"-._~+/").find(c) == std::u16string_view::npos) return false;
  }
  return true;
}
