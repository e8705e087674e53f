// The Google sign-in dialog: Google's authorization page in the embedded
// browser, until the browser lands on the redirect address with a code (or
// with Google's refusal). It makes no request of its own. The request
// carries a fresh state and PKCE challenge; an answer whose state is not
// ours is no answer.
#pragma once

#include <memory>
#include <string>

#include "signin/google_sign_in.h"
#include "signin/oauth_request.h"
#include "signin/simple_browser.h"
#include "dialogs/plug_base_dialog.h"

namespace picture {
class CPictureEx;
}

class CDlgSignInGoogleDocs : public CPlugBaseDialog {
 public:
  explicit CDlgSignInGoogleDocs(std::u16string loginHint = u"");
  ~CDlgSignInGoogleDocs() override;

  // The address the dialog opens: Google's authorization page for our
  // client, the redirect setting, and this dialog's state and challenge.
  std::u16string AuthorizationUrl() const;
  // Takes what a loaded address says. True when it was the redirect: then
  // `result` holds the code (or the denial), or nothing when the state was
  // not this dialog's.
  bool ReadRedirect(const std::u16string& url);

  GoogleAuthorization result;

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  std::u16string loginHint_;
  OAuthSecrets secrets_;
  std::unique_ptr<picture::CPictureEx> animation_;
  CSimpleBrowser browser_;
};
