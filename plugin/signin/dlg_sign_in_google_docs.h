// The Google sign-in dialog: Google's authorization page in the embedded
// browser, until the browser lands on the redirect address with a code (or
// with Google's refusal). It makes no request of its own.
#pragma once

#include <memory>
#include <string>

#include "signin/simple_browser.h"
#include "ui/plug_base_dialog.h"

namespace picture {
class CPictureEx;
}

class CDlgSignInGoogleDocs : public CPlugBaseDialog {
 public:
  CDlgSignInGoogleDocs();
  ~CDlgSignInGoogleDocs() override;

  // The address the dialog opens: Google's authorization page for our client.
  static std::u16string AuthorizationUrl();
  // What a redirect address says: the code (cut at its parameter's end and
  // decoded), or that access was denied. False when it is neither.
  static bool ReadRedirect(const std::u16string& url, std::u16string& code, bool& denied);

  std::u16string code;
  bool denied = false;

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  std::unique_ptr<picture::CPictureEx> animation_;
  CSimpleBrowser browser_;
};
