// A service address: the canonical URL text and its cracked parts.
//
// SetUrl normalises a URL (percent escapes in the origin and path decoded
// where that is safe, query and fragment untouched, user name and password
// dropped) and cracks it into scheme, host, port, path and extra info.
// Normalising never changes where the request goes: when the decoded text
// cracks to another scheme, host or port than the original, the URL is
// refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CHttpCommand;

struct UrlComponents {
  std::u16string scheme;     // as written ("https", "HTTP")
  std::u16string hostName;   // without brackets for IPv6 literals
  std::u16string hostText;   // host and port as written, e.g. "h:8443" or "[::1]:80"
  uint16_t port = 0;         // the named port, else the scheme's default
  std::u16string urlPath;    // from the first "/" up to "?" or "#"
  std::u16string extraInfo;  // from "?" or "#" to the end
};

// Cracks an absolute http or https URL; null when it is not one.
std::shared_ptr<UrlComponents> CrackUrl(std::u16string_view text);

// Decodes the percent escapes a URL path may carry safely (see the .cpp).
std::u16string UnescapeUrlText(std::u16string_view text);

class HttpUrl {
 public:
  HttpUrl() = default;
  explicit HttpUrl(std::u16string_view text) { SetUrl(text); }

  bool SetUrl(const char16_t* text) { return text ? SetUrl(std::u16string_view(text)) : false; }
  bool SetUrl(std::u16string_view text);

  const std::u16string& Text() const { return text_; }
  bool HasComponents() const { return components_ != nullptr; }
  std::u16string Scheme() const;
  std::u16string HostName() const;
  std::u16string Path() const;
  std::u16string ExtraInfo() const;
  uint16_t Port() const;
  std::u16string HostText() const;
  std::u16string Origin() const;
  std::u16string FolderPath() const;
  bool IsSecure() const;

  // The SharePoint web that holds this page, looked up once (a nested
  // request); failures are reported through `reporting` when given.
  std::u16string WebUrl(CHttpCommand* reporting);
  // WebUrl without this URL's origin; raises a request failure when there is none.
  std::u16string ServerRelativeWebUrl(CHttpCommand* reporting);

 private:
  std::u16string text_;
  std::u16string webUrlCache_;
  std::shared_ptr<UrlComponents> components_;
};
