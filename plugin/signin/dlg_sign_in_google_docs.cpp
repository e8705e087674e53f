/*
 * Shows the authorization page in an embedded browser and picks the code out of the redirect. The
 * constructor makes the secrets and fills in the redirect address and the verifier;
 * AuthorizationUrl builds the page's address from them, and OnInitDialog navigates there behind a
 * busy animation. A completed navigation reaches OnMessage, which reveals the browser and hands
 * the loaded address to ReadRedirect; when that recognises the redirect, the dialog closes with
 * whatever the result then holds.
 */
#include "signin/dlg_sign_in_google_docs.h"

#include "picture/picture.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/plugin_messages.h"
#include "dialogs/busy_picture.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

CDlgSignInGoogleDocs::CDlgSignInGoogleDocs(std::u16string loginHint)
    : CPlugBaseDialog(kDialogSignInGoogle), loginHint_(std::move(loginHint)) {
  // Without secrets the request would go out unprotected: it is not made.
  if (!MakeOAuthSecrets(secrets_)) secrets_ = {};
  result.redirectUri = GetDeploymentSettings().googleRedirectUri;
  result.verifier = secrets_.verifier;
}
CDlgSignInGoogleDocs::~CDlgSignInGoogleDocs() = default;

std::u16string CDlgSignInGoogleDocs::AuthorizationUrl() const {
  if (secrets_.state.empty()) return {};
  return GoogleAuthorizationUrl(result.redirectUri, secrets_, loginHint_);
}

bool CDlgSignInGoogleDocs::ReadRedirect(const std::u16string& url) {
  std::optional<OAuthRedirect> redirect = ReadOAuthRedirect(unicode::Utf16ToUtf8(url), unicode::Utf16ToUtf8(result.redirectUri));
  if (!redirect) return false;
  // The test for an empty state matters when the secrets could not be made: a redirect with an
  // empty state parameter would otherwise match.
  if (redirect->state && *redirect->state == secrets_.state && !secrets_.state.empty()) {
    // An error takes precedence over a code. One other than access_denied leaves denied false and
    // the code empty, as if the user had closed the dialog.
    if (redirect->error) result.denied = *redirect->error == "access_denied";
    else if (redirect->code) result.code = unicode::Utf8ToUtf16(*redirect->code);
  }
  return true;
}

bool CDlgSignInGoogleDocs::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  animation_ = std::make_unique<picture::CPictureEx>();
  PhWindow animation = Item(kSignInAnimationId);
  animation_->Attach(animation);
  if (LoadPictureResource(*animation_, kImageBusyAnimation)) {
    animation_->SetBkColor(0xFFFFFF);
    animation_->Draw();
  }
  windowing::SetWindowText(Item(kSignInStatusId), LoadPluginString(kStringLoadingSignIn));
  browser_.CreateBrowserInPlace(kSignInBrowserId, Window());
  browser_.Navigate(AuthorizationUrl());
  // The browser stays hidden until its first page has loaded, so the animation and the status text
  // show meanwhile.
  windowing::ShowWindow(browser_.Window(), false);
  windowing::SetWindowPos(animation, windowing::ZPlace::Top, {}, windowing::kPosNoMove | windowing::kPosNoSize);
  return true;
}

std::optional<std::intptr_t> CDlgSignInGoogleDocs::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                            std::intptr_t lParam) {
  if (message == windowing::kMsgNotify && wParam == kSignInBrowserId) {
    auto* record = reinterpret_cast<const BrowserNotification*>(lParam);
    if (!record || record->header.code != kBrowserNavigateComplete) return std::nullopt;
    windowing::ShowWindow(browser_.Window(), true);
    if (animation_) animation_->Stop();
    windowing::ShowWindow(Item(kSignInAnimationId), false);
    windowing::ShowWindow(Item(kSignInStatusId), false);
    // Posted, so that the close is handled only after this notification has returned to the
    // browser control that sent it.
    if (ReadRedirect(record->url)) windowing::PostMessage(Window(), windowing::kMsgClose, 0, 0);
    return 0;
  }
  if (message == windowing::kMsgDestroy && animation_) animation_->Stop();
  return CPlugBaseDialog::OnMessage(message, wParam, lParam);
}
