#include "signin/dlg_sign_in_google_docs.h"

#include "picture/picture.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_messages.h"
#include "ui/busy_picture.h"
#include "unicode/percent.h"
#include "unicode/utf.h"

namespace {

constexpr int kBrowserPlaceholderId = 3002;
constexpr int kAnimationId = 1001;
constexpr int kStatusTextId = 1002;

}  // namespace

CDlgSignInGoogleDocs::CDlgSignInGoogleDocs() : CPlugBaseDialog(2002) {}
CDlgSignInGoogleDocs::~CDlgSignInGoogleDocs() = default;

std::u16string CDlgSignInGoogleDocs::AuthorizationUrl() {
  const DeploymentSettings& s = GetDeploymentSettings();
  std::u16string url = u"https://" + s.googleAccountsHost +
                       u"/o/oauth2/auth?client_id=CLIENT_ID" + s.googleClientIdSuffix +
                       u"&redirect_uri=REDIRECT_URL&scope=SCOPES&response_type=RESPONSE_TYPE"
                       u"&access_type=offline&approval_prompt=force";
  auto replace = [&](std::u16string_view placeholder, const std::u16string& value) {
    for (size_t at = url.find(placeholder); at != std::u16string::npos; at = url.find(placeholder, at + value.size()))
      url.replace(at, placeholder.size(), value);
  };
  replace(u"CLIENT_ID", GetGoogleDriveApp().googleClientId);
  replace(u"SCOPES", s.googleScope);
  replace(u"RESPONSE_TYPE", u"code");
  replace(u"REDIRECT_URL", s.googleRedirectUri);
  return url;
}

// Google follows the code with parameters of its own ("&scope=...&authuser=0"),
// and the code stands percent-encoded in the query: the code is the value
// of its parameter alone, decoded, or the token exchange would send more.
bool CDlgSignInGoogleDocs::ReadRedirect(const std::u16string& url, std::u16string& code, bool& denied) {
  size_t at = url.find(u"?code");
  if (at != std::u16string::npos) {
    std::u16string_view value = std::u16string_view(url).substr(std::min(url.size(), at + 6));
    value = value.substr(0, value.find_first_of(u"&#"));
    code = Utf8ToUtf16(PercentDecode(Utf16ToUtf8(value)));
    return true;
  }
  if (url.find(u"?error=access_denied") != std::u16string::npos) {
    denied = true;
    return true;
  }
  return false;
}

bool CDlgSignInGoogleDocs::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  animation_ = std::make_unique<picture::CPictureEx>();
  PhWindow animation = Item(kAnimationId);
  animation_->Attach(animation);
  if (LoadPictureResource(*animation_, 4015)) {
    animation_->SetBkColor(0xFFFFFF);
    animation_->Draw();
  }
  windowing::SetWindowText(Item(kStatusTextId), LoadPluginString(1037));
  browser_.CreateBrowserInPlace(kBrowserPlaceholderId, Window());
  browser_.Navigate(AuthorizationUrl());
  windowing::ShowWindow(browser_.Window(), false);
  windowing::SetWindowPos(animation, windowing::ZPlace::Top, {}, windowing::kPosNoMove | windowing::kPosNoSize);
  return true;
}

std::optional<std::intptr_t> CDlgSignInGoogleDocs::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                            std::intptr_t lParam) {
  if (message == windowing::kMsgNotify && wParam == kBrowserPlaceholderId) {
    auto* record = reinterpret_cast<const BrowserNotification*>(lParam);
    if (!record || record->header.code != kBrowserNavigateComplete) return std::nullopt;
    windowing::ShowWindow(browser_.Window(), true);
    if (animation_) animation_->Stop();
    windowing::ShowWindow(Item(kAnimationId), false);
    windowing::ShowWindow(Item(kStatusTextId), false);
    if (ReadRedirect(record->url, code, denied)) windowing::PostMessage(Window(), windowing::kMsgClose, 0, 0);
    return 0;
  }
  if (message == windowing::kMsgDestroy && animation_) animation_->Stop();
  return CPlugBaseDialog::OnMessage(message, wParam, lParam);
}
