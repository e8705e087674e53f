#include "signin/add_google_account.h"

#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_token_cmd.h"
#include "shell/file_page_painter.h"
#include "shell/google_drive_app.h"
#include "signin/dlg_sign_in_google_docs.h"
#include "ui/google_drive_site_browse_dlg.h"

// Every stop is silent: the request or the store that failed has shown its
// message.
void AddGoogleAccount(int mode) {
  std::u16string code;
  {
    CDlgSignInGoogleDocs signIn;
    signIn.DoModal();
    if (signIn.denied || signIn.code.empty()) return;
    code = signIn.code;
  }
  CGoogleDriveApp& app = GetGoogleDriveApp();
  if (!ExchangeGoogleAuthCode(code, app.currentToken)) return;
  std::u16string email;
  if (!FetchGoogleAbout(app.currentToken.access_token, email)) return;

  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  if (registry.AddSite(email, app.currentToken.refresh_token)) {
    GetFilePagePainter().AddAccountPlaces(email);
  } else if (registry.FindSiteKey(email).empty() || registry.SignInUnreadable(email)) {
    // Not stored (the registry has told the user why and where): going on
    // would let the user work with an account that later saves cannot use.
    return;
  }

  if (!FetchGoogleRoot(app.currentToken.access_token, app.currentRootFolder)) return;
  const DriveFileResource& root = app.currentRootFolder;
  CGoogleDriveSiteBrowseDlg dialog(root.selfLink, static_cast<BrowseMode>(mode));
  dialog.currentFolderTitle = root.title;
  if (dialog.LoadFolder(root.selfLink, root.title, false)) dialog.DoModal();
}
