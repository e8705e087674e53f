// The headless web view's reading of a page's forms, and the resolving of
// an address against the page's. Input: "base NUL reference NUL html".
// Promises: every form is sent with GET or POST, its fields are inputs or
// buttons, and a plain relative address (a path, no scheme, no "//") never
// resolves to another origin than the page's (it may resolve to nothing).
#include <algorithm>
#include <cctype>

#include "browser/web_view.h"
#include "fuzz_check.h"

namespace {

// "scheme://host[:port]" of an http(s) address whose authority is plain
// (letters, digits, ".", "-", ":"), else empty: other bases are not checked.
std::string PlainOrigin(std::string_view base) {
  size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  std::string scheme(base.substr(0, schemeEnd));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return {};
  size_t end = base.find('/', schemeEnd + 3);
  std::string_view authority = base.substr(schemeEnd + 3, end == std::string_view::npos ? end : end - schemeEnd - 3);
  // An empty port ("h:") is dropped when the address is written again.
  if (authority.empty() || authority.front() == ':' || authority.back() == ':') return {};
  for (char c : authority)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return {};
  return std::string(base.substr(0, schemeEnd + 3 + authority.size()));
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

  std::string origin = PlainOrigin(base);
  std::string resolved = browser::ResolveUrl(std::string(base), std::string(reference));
  if (!origin.empty() && IsPlainPath(reference)) {
    std::string lowerResolved = resolved, lowerOrigin = origin;
    for (std::string* s : {&lowerResolved, &lowerOrigin})
      std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
    // Nothing at all is allowed: a base that does not parse gives no address.
    FUZZ_CHECK(resolved.empty() || (lowerResolved.compare(0, lowerOrigin.size(), lowerOrigin) == 0 &&
                                    (resolved.size() == origin.size() || resolved[origin.size()] == '/' ||
                                     resolved[origin.size()] == '?')),
               "a relative path resolved to another origin");
  }

  for (const browser::WebForm& form : browser::ParseForms(std::string(html), std::string(base))) {
    FUZZ_CHECK(form.method == "GET" || form.method == "POST", "a form is sent with another method");
    for (const browser::FormField& field : form.fields)
      FUZZ_CHECK(field.tag == "input" || field.tag == "button", "a form field is neither an input nor a button");
  }
  return 0;
}
