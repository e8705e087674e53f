#include "ui/add_google_account.h"

#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_token_cmd.h"
#include "services/google_drive_app.h"
#include "base/plugin_messages.h"
#include "signin/google_sign_in.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "resources/resource_ids.h"

namespace {

AccountPlacesAdder g_accountPlacesAdder = nullptr;

// Keeps the account with its new refresh token; a new account also gets its
// places. False when it could not be stored (the registry has told the user
// why and where).
bool StoreGoogleAccount(const std::u16string& email, const std::u16string& refreshToken) {
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  if (registry.AddSite(email, refreshToken)) {
    if (g_accountPlacesAdder) g_accountPlacesAdder(email);
    return true;
  }
  return !registry.FindSiteKey(email).empty() && !registry.SignInUnreadable(email);
}

// The Google account whose stored refresh token is `refreshToken`, or "".
std::u16string AccountOfToken(const std::u16string& refreshToken) {
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  if (refreshToken.empty() || !registry.Sites()) return {};
  for (const auto& [key, site] : *registry.Sites())
    if (site.siteData == refreshToken) return key;
  return {};
}

}  // namespace

bool SignInGoogleAccount(const std::u16string& loginHint, OAuthToken& token, std::u16string& email) {
  GoogleAuthorization authorization;
  if (!RunGoogleSignIn(loginHint, authorization)) return false;
  if (!ExchangeGoogleAuthCode(authorization.code, authorization.redirectUri, authorization.verifier, token))
    return false;
  return FetchGoogleAbout(token.access_token, email);
}

// Every stop is silent: the request or the store that failed has shown its
// message.
void AddGoogleAccount(int mode) {
  CGoogleDriveApp& app = GetGoogleDriveApp();
  std::u16string email;
  if (!SignInGoogleAccount(u"", app.currentToken, email)) return;
  // Not stored: going on would let the user work with an account that later
  // saves cannot use.
  if (!StoreGoogleAccount(email, app.currentToken.refresh_token)) return;

  if (!FetchGoogleRoot(app.currentToken.access_token, app.currentRootFolder)) return;
  const DriveFileResource& root = app.currentRootFolder;
  CGoogleDriveSiteBrowseDlg dialog(root.selfLink, static_cast<BrowseMode>(mode));
  dialog.currentFolderTitle = root.title;
  if (dialog.LoadFolder(root.selfLink, root.title, false)) dialog.DoModal();
}

bool SignInAgainForToken(const std::u16string& refreshToken, OAuthToken& token) {
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  const std::u16string previousType = registry.GetSiteType();
  std::u16string account = AccountOfToken(refreshToken);
  registry.SetSiteType(previousType);
  if (account.empty()) {
    // A token no account holds: there is nobody to sign in as.
    ShowPluginError(kStringCannotConnect);
    return false;
  }
  std::u16string text = LoadPluginString(kStringSignInAgain);
  if (size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, account);
  if (ShowPluginMessage(text, kStyleWarningYesNo) != kButtonYes) return false;

  OAuthToken fresh;
  std::u16string email;
  bool stored = SignInGoogleAccount(account, fresh, email) && StoreGoogleAccount(email, fresh.refresh_token);
  registry.SetSiteType(previousType);
  // Another account's tokens cannot carry on with this account's action, nor
  // a sign-in the store did not keep.
  if (!stored || email != account) return false;
  token = fresh;
  return true;
}

bool RefreshGoogleAccessToken(const std::u16string& refreshToken, OAuthToken& token) {
  bool grantRefused = false;
  if (RequestGoogleRefresh(refreshToken, token, &grantRefused)) return true;
  return grantRefused && SignInAgainForToken(refreshToken, token);
}

bool RenewGoogleBearerToken(const std::u16string& spentToken, std::u16string& freshToken) {
  OAuthToken& current = GetGoogleDriveApp().currentToken;
  // Only the current account's token is renewed, with its own refresh token.
  if (spentToken != current.access_token || current.refresh_token.empty()) return false;
  OAuthToken renewed = current;
  bool grantRefused = false;
  // Quiet: when no token comes, the request's own failure is the one message.
  bool ok = RequestGoogleRefresh(current.refresh_token, renewed, &grantRefused, true) ||
            (grantRefused && SignInAgainForToken(current.refresh_token, renewed));
  if (!ok) return false;
  current = renewed;
  freshToken = current.access_token;
  return true;
}

void SetAccountPlacesAdder(AccountPlacesAdder adder) { g_accountPlacesAdder = adder; }
