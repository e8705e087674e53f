#include "signin/dlg_sign_in_browser.h"

#include "desktop/desktop.h"
#include "picture/picture.h"
#include "base/deployment_settings.h"
#include "base/plugin_messages.h"
#include "dialogs/busy_picture.h"
#include "unicode/utf.h"
#include "windowing/controls.h"

namespace {

constexpr int kAnimationId = 1001;
constexpr int kHeadingId = 1002;
constexpr int kStatusTextId = 1003;
constexpr int kLinkId = 1004;
constexpr int kCopyLinkId = 1005;
constexpr std::uint32_t kMsgListenerDone = windowing::kMsgApp + 13;

constexpr int kStringContinueInBrowser = 1090;
constexpr int kStringBrowserOpened = 1091;
constexpr int kStringNoBrowser = 1092;

}  // namespace

CDlgSignInGoogleBrowser::CDlgSignInGoogleBrowser(std::u16string loginHint)
    : CPlugBaseDialog(2003), loginHint_(std::move(loginHint)) {}

CDlgSignInGoogleBrowser::~CDlgSignInGoogleBrowser() { listener_.Stop(); }

bool CDlgSignInGoogleBrowser::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  animation_ = std::make_unique<picture::CPictureEx>();
  animation_->Attach(Item(kAnimationId));
  if (LoadPictureResource(*animation_, kBusyAnimationResource)) {
    animation_->SetBkColor(0xFFFFFF);
    animation_->Draw();
  }
  windowing::SetWindowText(Item(kHeadingId), LoadPluginString(kStringContinueInBrowser));
  windowing::SetWindowText(Item(kStatusTextId), LoadPluginString(kStringBrowserOpened));

  LoopbackLimits limits;
  limits.overall = std::chrono::seconds(GetDeploymentSettings().googleSignInTimeoutSeconds);
  PhWindow window = Window();
  bool listening = MakeOAuthSecrets(secrets_) &&
                   listener_.Start(secrets_.state, limits, [this, window](const LoopbackOutcome& outcome) {
                     {
                       std::lock_guard<std::mutex> lock(mutex_);
                       outcome_ = outcome;
                     }
                     windowing::PostMessage(window, kMsgListenerDone, 0, 0);
                   });
  if (!listening) {
    // Without a listener no answer could ever arrive.
    ShowPluginError(1011, window);
    EndDialog(windowing::kIdCancel);
    return true;
  }
  result.redirectUri = Utf8ToUtf16(listener_.RedirectUri());
  result.verifier = secrets_.verifier;
  url_ = GoogleAuthorizationUrl(result.redirectUri, secrets_, loginHint_);
  windowing::SetWindowText(Item(kLinkId), url_);
  if (desktop::OpenUrl(Utf16ToUtf8(url_)) != 0)
    windowing::SetWindowText(Item(kStatusTextId), LoadPluginString(kStringNoBrowser));
  return true;
}

void CDlgSignInGoogleBrowser::TakeOutcome() {
  LoopbackOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = outcome_;
  }
  if (outcome.kind == LoopbackOutcome::Kind::code) {
    result.code = Utf8ToUtf16(outcome.code);
    EndDialog(windowing::kIdOk);
    return;
  }
  result.denied = outcome.kind == LoopbackOutcome::Kind::denied;
  EndDialog(windowing::kIdCancel);
}

std::optional<std::intptr_t> CDlgSignInGoogleBrowser::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                                std::intptr_t lParam) {
  switch (message) {
    case kMsgListenerDone:
      TakeOutcome();
      return 0;
    case windowing::kMsgCommand:
      if (windowing::CommandId(wParam) == kCopyLinkId) {
        desktop::SetClipboardText(Utf16ToUtf8(url_));
        return 0;
      }
      if (windowing::CommandId(wParam) == windowing::kIdCancel) listener_.Stop();
      break;
    case windowing::kMsgDestroy:
      if (animation_) animation_->Stop();
      listener_.Stop();
      break;
    default:
      break;
  }
  return CPlugBaseDialog::OnMessage(message, wParam, lParam);
}
