// The headless web view's reading of a page's forms, and the resolving of
// an address against the page's. Input: "base NUL reference NUL html".
// Promises: every form is sent with GET or POST, its fields are inputs or
// buttons, and a plain relative address (a path, no scheme, no "//") never
// resolves to another origin than the page's (it may resolve to nothing).
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "browser/web_view.h"
#include "fuzz_check.h"

namespace {

// Scheme, host and port of an address as libcurl reads it (so "127.0" and
// "127.0.0.0" are one host), or nothing when it does not read it.
std::optional<std::string> OriginOf(const std::string& address) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  std::string origin;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) origin += text;
    origin += '|';
    curl_free(text);
  }
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

bool IsPlainPath(std::string_view reference) {
  if (reference.empty() || reference.rfind("//", 0) == 0) return false;
  return std::all_of(reference.begin(), reference.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-~?=&%").find(c) != std::string_view::npos;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [base, rest] = fuzz::SplitAtNul(fuzz::Bytes(data, size));
  auto [reference, html] = fuzz::SplitAtNul(rest);

  std::string resolved = browser::ResolveUrl(std::string(base), std::string(reference));
  std::optional<std::string> origin = OriginOf(std::string(base));
  // A base that does not read gives no address at all; one that does keeps
  // its origin for a plain path.
  if (origin && IsPlainPath(reference))
    FUZZ_CHECK(resolved.empty() || OriginOf(resolved) == origin, "a relative path resolved to another origin");

  for (const browser::WebForm& form : browser::ParseForms(std::string(html), std::string(base))) {
    FUZZ_CHECK(form.method == "GET" || form.method == "POST", "a form is sent with another method");
    for (const browser::FormField& field : form.fields)
      FUZZ_CHECK(field.tag == "input" || field.tag == "button", "a form field is neither an input nor a button");
  }
  return 0;
}
