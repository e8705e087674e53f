/*
 * Runs one of two modal sign-in dialogs, as a deployment setting decides, and copies its result
 * out whole, so the caller can see a denial even when the return is false.
 */
#include "signin/google_sign_in.h"

#include "base/deployment_settings.h"
#include "signin/dlg_sign_in_browser.h"
#include "signin/dlg_sign_in_google_docs.h"

bool RunGoogleSignIn(const std::u16string& loginHint, GoogleAuthorization& result) {
  if (GetDeploymentSettings().googleSignInEmbedded) {
    CDlgSignInGoogleDocs dialog(loginHint);
    dialog.DoModal();
    result = dialog.result;
  } else {
    CDlgSignInGoogleBrowser dialog(loginHint);
    dialog.DoModal();
    result = dialog.result;
  }
  return !result.denied && !result.code.empty();
}
