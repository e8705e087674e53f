/*
 * Runs a sign-in in the system browser while a modal dialog waits. OnInitDialog starts the
 * loopback listener first, because its port is part of the redirect address, and only then builds
 * the authorization address and opens it. The listener's thread stores its outcome under the mutex
 * and posts a message; OnMessage receives that on the dialog's thread, where TakeOutcome fills in
 * the result and ends the dialog.
 */
#include "signin/dlg_sign_in_browser.h"

#include "desktop/desktop.h"
#include "picture/picture.h"
#include "base/deployment_settings.h"
#include "base/plugin_messages.h"
#include "dialogs/busy_picture.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "resources/resource_ids.h"

namespace {

constexpr std::uint32_t kMsgListenerDone = windowing::kMsgApp + 13;

}  // namespace

CDlgSignInGoogleBrowser::CDlgSignInGoogleBrowser(std::u16string loginHint)
    : CPlugBaseDialog(kDialogSignInBrowserWait), loginHint_(std::move(loginHint)) {}

// The listener's thread uses mutex_ and outcome_, which are destroyed before listener_, so it has
// to be joined before the members go.
CDlgSignInGoogleBrowser::~CDlgSignInGoogleBrowser() { listener_.Stop(); }

bool CDlgSignInGoogleBrowser::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  animation_ = std::make_unique<picture::CPictureEx>();
  animation_->Attach(Item(kWaitAnimationId));
  if (LoadPictureResource(*animation_, kImageBusyAnimation)) {
    animation_->SetBkColor(0xFFFFFF);
    animation_->Draw();
  }
  windowing::SetWindowText(Item(kWaitHeadingId), LoadPluginString(kStringContinueInBrowser));
  windowing::SetWindowText(Item(kWaitStatusTextId), LoadPluginString(kStringBrowserOpened));

  LoopbackLimits limits;
  limits.overall = std::chrono::seconds(GetDeploymentSettings().googleSignInTimeoutSeconds);
  PhWindow window = Window();
  // The secrets come first because the listener compares an answer's state with secrets_.state; if
  // they cannot be made, the listener is not started.
  bool listening = MakeOAuthSecrets(secrets_) &&
                   listener_.Start(secrets_.state, limits, [this, window](const LoopbackOutcome& outcome) {
                     {
                       std::lock_guard<std::mutex> lock(mutex_);
                       outcome_ = outcome;
                     }
                     // Posted, not sent: Stop joins this thread from the dialog's thread, so
                     // waiting here for the dialog to handle the message could deadlock.
                     windowing::PostMessage(window, kMsgListenerDone, 0, 0);
                   });
  if (!listening) {
    // Without a listener no answer could ever arrive.
    ShowPluginError(kStringCannotConnect, window);
    EndDialog(windowing::kIdCancel);
    return true;
  }
  result.redirectUri = unicode::Utf8ToUtf16(listener_.RedirectUri());
  result.verifier = secrets_.verifier;
  url_ = GoogleAuthorizationUrl(result.redirectUri, secrets_, loginHint_);
  windowing::SetWindowText(Item(kWaitLinkId), url_);
  // A browser that does not open is no failure: the listener goes on waiting, and the user can
  // still copy the link.
  if (desktop::OpenUrl(unicode::Utf16ToUtf8(url_)) != 0)
    windowing::SetWindowText(Item(kWaitStatusTextId), LoadPluginString(kStringNoBrowser));
  return true;
}

void CDlgSignInGoogleBrowser::TakeOutcome() {
  LoopbackOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome = outcome_;
  }
  if (outcome.kind == LoopbackOutcome::Kind::code) {
    result.code = unicode::Utf8ToUtf16(outcome.code);
    EndDialog(windowing::kIdOk);
    return;
  }
  // A timeout, a stop or a refused answer leaves denied false and the code empty.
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
      if (windowing::CommandId(wParam) == kWaitCopyLinkId) {
        desktop::SetClipboardText(unicode::Utf16ToUtf8(url_));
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
