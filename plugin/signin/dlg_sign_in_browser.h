// The browser sign-in's waiting dialog: while the user signs in to Google
// in the system browser, it says so, shows the busy animation, offers the
// link (Copy link, for a browser on another screen) and Cancel, and ends
// when the loopback listener has Google's answer, on Cancel, or when the
// wait times out.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "signin/google_sign_in.h"
#include "signin/loopback_listener.h"
#include "signin/oauth_request.h"
#include "dialogs/plug_base_dialog.h"

namespace picture {
class CPictureEx;
}

class CDlgSignInGoogleBrowser : public CPlugBaseDialog {
 public:
  explicit CDlgSignInGoogleBrowser(std::u16string loginHint = u"");
  ~CDlgSignInGoogleBrowser() override;

  // The address opened in the browser (empty until the dialog started).
  const std::u16string& AuthorizationUrl() const { return url_; }
  GoogleAuthorization result;

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  void TakeOutcome();

  std::u16string loginHint_;
  std::u16string url_;
  OAuthSecrets secrets_;
  std::unique_ptr<picture::CPictureEx> animation_;
  CLoopbackListener listener_;
  std::mutex mutex_;
  LoopbackOutcome outcome_;  // written on the listener's thread, under mutex_
};
