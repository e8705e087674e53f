// The recognition of the sign-in's redirect: which address is the answer
// to our authorization request. Input: "address NUL redirect address".
// Promises: an address taken as the answer carries a code or an error, and
// names the redirect's own host and port as libcurl's URL parser reads
// them (a second, independent reader: where the two disagree about the
// host, a browser could be sent elsewhere than the listener believes).
#include <curl/curl.h>
#include <strings.h>

#include <memory>

#include "fuzz_check.h"
#include "signin/oauth_request.h"

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Host (lower case) and port as libcurl reads `text`; false when it does not.
bool CurlTarget(const std::string& text, std::string& host, std::string& port) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  host = part;
  curl_free(part);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) != CURLUE_OK) return false;
  port = part;
  curl_free(part);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [address, redirect] = fuzz::SplitAtNul(fuzz::Bytes(data, size));
  std::string url(address);
  std::string redirectUri = redirect.empty() ? "http://127.0.0.1:8123" : std::string(redirect);
  std::optional<OAuthRedirect> answer = ReadOAuthRedirect(url, redirectUri);
  if (!answer) return 0;
  FUZZ_CHECK(answer->code || answer->error, "an answer was taken without a code or an error");
  std::string gotHost, gotPort, wantHost, wantPort;
  if (url.find_first_of(std::string_view("\0 \t\r\n", 5)) == std::string::npos &&
      CurlTarget(url, gotHost, gotPort) && CurlTarget(redirectUri, wantHost, wantPort)) {
    FUZZ_CHECK(gotHost == wantHost, "the answer's address names another host");
    FUZZ_CHECK(gotPort == wantPort, "the answer's address names another port");
  }
  return 0;
}
