/*
 * Puts a web view where a dialog's placeholder control was and passes each finished navigation on
 * to the parent window. CreateBrowserInPlace must succeed first; until then Navigate does nothing.
 */
#include "signin/simple_browser.h"

#include "browser/web_view.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"

bool CSimpleBrowser::CreateBrowserInPlace(int placeholderId, PhWindow dialog) {
  PhWindow placeholder = windowing::GetDialogItem(dialog, placeholderId);
  if (!placeholder) return false;
  // Read before the placeholder is destroyed, since the web view takes over its rectangle and its
  // id.
  std::optional<windowing::Rect> rect = windowing::GetWindowRectInParent(placeholder);
  if (!rect) return false;
  windowing::DestroyWindow(placeholder);
  // The sign-in pages are the services' own: the same trust as the plug-in's requests.
  browser::WebViewSettings settings;
  settings.extraCaFile = GetDeploymentSettings().extraCaFile;
  browser::SetWebViewSettings(settings);
  window_ = browser::CreateWebView(dialog, *rect, placeholderId);
  if (!window_) return false;
  id_ = placeholderId;
  // The handler holds `this`, so the object must stay in place while the web view can still call
  // it.
  browser::SetNavigateCompleteHandler(window_, [this](const std::string& url) { OnNavigateComplete(url); });
  return true;
}

void CSimpleBrowser::Navigate(const std::u16string& url) {
  if (!window_ || url.empty()) return;
  browser::SetSilent(window_, true);
  browser::Navigate(window_, unicode::Utf16ToUtf8(url));
}

void CSimpleBrowser::OnNavigateComplete(const std::string& url) {
  PhWindow parent = windowing::GetParent(window_);
  if (!parent) return;
  // The record lives on this stack frame: a receiver that needs the address later must copy it.
  BrowserNotification record{{window_, id_, kBrowserNavigateComplete}, unicode::Utf8ToUtf16(url)};
  windowing::SendMessage(parent, windowing::kMsgNotify, static_cast<std::uintptr_t>(id_),
                         reinterpret_cast<std::intptr_t>(&record));
}
