// The OneDrive sign-in dialog: the Microsoft account page in the embedded
// browser. It starts hidden and shows itself only when a page needs the
// user (a still-valid sign-in redirects at once), and closes on the redirect
// that carries the code.
#pragma once

#include <string>

#include "signin/simple_browser.h"
#include "dialogs/plug_base_dialog.h"
#include "resources/resource_ids.h"

class CDlgSignInOneDriver : public CPlugBaseDialog {
 public:
  explicit CDlgSignInOneDriver(bool startHidden) : CPlugBaseDialog(kDialogSignInGoogle), startHidden(startHidden) {}

  std::u16string AuthorizationUrl() const;
  // Where the service sends the browser back for `siteType`.
  std::u16string RedirectAddress() const;

  bool startHidden;
  std::u16string code;
  std::u16string redirectUrl;
  std::u16string siteType = u"OneDrive-Personal";

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  CSimpleBrowser browser_;
};
