/*
 * Signs in to a Microsoft account in an embedded browser and keeps the code from the redirect. The
 * value of siteType, compared without regard to case, selects both the authorization address and
 * the redirect address, so it must be set before the dialog runs. OnInitDialog navigates to the
 * first; OnMessage compares a loaded address with the second, then either stores the code and
 * closes or reveals a dialog that started hidden.
 */
#include "signin/dlg_sign_in_onedrive.h"

#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "signin/oauth_request.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

std::u16string CDlgSignInOneDriver::AuthorizationUrl() const {
  const DeploymentSettings& s = GetDeploymentSettings();
  const CGoogleDriveApp& app = GetGoogleDriveApp();
  if (unicode::CompareIgnoringCase(siteType, u"OneDrive-Personal") == 0)
    return u"https://" + s.oneDriveAuthHost + u"/oauth20_authorize.srf?client_id=" + app.oneDriveClientId +
           u"&scope=wl.skydrive wl.offline_access wl.skydrive_update&response_type=code&redirect_uri=" +
           s.oneDrivePersonalRedirectUri;
  if (unicode::CompareIgnoringCase(siteType, u"OneDrive-Business") == 0)
    return u"https://" + s.oneDriveBusinessAuthHost + u"/common/oauth2/authorize?response_type=code&client_id=" +
           app.oneDriveBusinessClientId + u"&redirect_uri=" + app.oneDriveRedirectUri;
  // Any other siteType gives no address here, whereas RedirectAddress falls back to the personal
  // one.
  return {};
}

bool CDlgSignInOneDriver::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  browser_.CreateBrowserInPlace(kSignInBrowserId, Window());
  browser_.Navigate(AuthorizationUrl());
  if (startHidden) windowing::ShowWindow(Window(), false);
  return true;
}

// The page is the redirect only when it is the redirect address itself;
// the code is its parameter's value alone ("&lc=1033" follows it), decoded.
std::u16string CDlgSignInOneDriver::RedirectAddress() const {
  if (unicode::CompareIgnoringCase(siteType, u"OneDrive-Business") == 0) return GetGoogleDriveApp().oneDriveRedirectUri;
  return GetDeploymentSettings().oneDrivePersonalRedirectUri;
}

std::optional<std::intptr_t> CDlgSignInOneDriver::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                           std::intptr_t lParam) {
  if (message != windowing::kMsgNotify || wParam != kSignInBrowserId)
    return CPlugBaseDialog::OnMessage(message, wParam, lParam);
  auto* record = reinterpret_cast<const BrowserNotification*>(lParam);
  if (!record || record->header.code != kBrowserNavigateComplete) return std::nullopt;
  std::optional<OAuthRedirect> redirect =
      ReadOAuthRedirect(unicode::Utf16ToUtf8(record->url), unicode::Utf16ToUtf8(RedirectAddress()));
  // A redirect without a code, for instance one that reports an error, takes the other branch: a
  // hidden dialog appears and stays open.
  if (redirect && redirect->code) {
    redirectUrl = record->url;
    code = unicode::Utf8ToUtf16(*redirect->code);
    windowing::PostMessage(Window(), windowing::kMsgClose, 0, 0);
  } else if (startHidden) {
    windowing::ShowWindow(Window(), true);
    // Cleared so that the window is revealed once and later pages leave it as it is.
    startHidden = false;
  }
  return 0;
}
