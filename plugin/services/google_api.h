// Addresses on the Google API host and the rule that keeps bearer tokens
// there: a link taken from an answer or from the settings store is used only
// when it is https on the configured API host.
#pragma once

#include <string>

class HttpUrl;

// "https://" + the API host + pathAndQuery.
std::u16string GoogleApiUrl(const std::u16string& pathAndQuery);
// True when `url` may carry the account's bearer token.
bool IsGoogleApiLink(const HttpUrl& url);
// True when `url` is https on that host (and port).
bool IsLinkOnHost(const HttpUrl& url, const std::u16string& hostAndPort);
// "Authorization: Bearer <token>".
std::u16string BearerHeader(const std::u16string& accessToken);
// True when `token` has the form a bearer token takes (RFC 6750: letters,
// digits, "-._~+/", then any "="). A token answer whose access token has any
// other character (a line break above all) is unusable: it would change the
// header block it is put into.
bool IsBearerTokenText(const std::u16string& token);
