#include "services/google_api.h"

#include "http/http_url.h"
#include "shell/deployment_settings.h"
#include "unicode/utf.h"

std::u16string GoogleApiUrl(const std::u16string& pathAndQuery) {
  return u"https://" + GetDeploymentSettings().googleApiHost + pathAndQuery;
}

bool IsGoogleApiLink(const HttpUrl& url) {
  if (!url.HasComponents() || CompareIgnoringCase(url.Scheme(), u"https") != 0) return false;
  HttpUrl apiRoot(GoogleApiUrl(u"/"));
  return apiRoot.HasComponents() && CompareIgnoringCase(url.HostName(), apiRoot.HostName()) == 0 &&
         url.Port() == apiRoot.Port();
}

std::u16string BearerHeader(const std::u16string& accessToken) { return u"Authorization: Bearer " + accessToken; }
