#include "services/google_api.h"

#include "http/http_url.h"
#include "shell/deployment_settings.h"
#include "unicode/utf.h"

std::u16string GoogleApiUrl(const std::u16string& pathAndQuery) {
  return u"https://" + GetDeploymentSettings().googleApiHost + pathAndQuery;
}

bool IsLinkOnHost(const HttpUrl& url, const std::u16string& hostAndPort) {
  if (!url.HasComponents() || CompareIgnoringCase(url.Scheme(), u"https") != 0) return false;
  HttpUrl root(u"https://" + hostAndPort + u"/");
  return root.HasComponents() && CompareIgnoringCase(url.HostName(), root.HostName()) == 0 &&
         url.Port() == root.Port();
}

bool IsGoogleApiLink(const HttpUrl& url) { return IsLinkOnHost(url, GetDeploymentSettings().googleApiHost); }

std::u16string BearerHeader(const std::u16string& accessToken) { return u"Authorization: Bearer " + accessToken; }
