/*
 * Opens a OneDrive entry of the recent list in two stages that share one static command object.
 * PrepareOneDriveOpen splits the entry into address and title, gets an access token from the
 * stored refresh token or from a sign-in, and enables the command. Execute then downloads into a
 * reserved temporary file, has the host open it and adds it to OpenedDocuments.
 * OpenOneDriveRecentItem runs both stages and sets accountKey first, because the preparation looks
 * up the stored token by it.
 */
#include "ui/open_onedrive_doc_cmd.h"

#include <unistd.h>

#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/onedrive_client.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "signin/dlg_sign_in_onedrive.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "util/temp_file_path.h"

namespace {

constexpr char16_t kOneDrive[] = u"OneDrive-Personal";

}  // namespace

// One instance serves the whole process, so the fields a preparation fills are still there when
// Execute runs.
COpenOneDriveDocCmd& GetOpenOneDriveDocCommand() {
  static COpenOneDriveDocCmd command;
  return command;
}

void PrepareOneDriveOpen(const std::u16string& entry) {
  COpenOneDriveDocCmd& command = GetOpenOneDriveDocCommand();
  // Nothing of an earlier open carries over: without a token this open
  // opens nothing.
  command.enabled = false;
  // An empty path is what makes Execute download; a path left from the last open would be opened
  // again instead.
  command.localPath.clear();
  command.accessToken.clear();
  command.fromRecent = true;
  GetRecentFileList().SetSiteType(kOneDrive);
  // The last slash parts the address from the title: "a/b/Report.pdf" gives "a/b" and
  // "Report.pdf". An entry without a slash is all address and has an empty title.
  size_t slash = entry.rfind(u'/');
  std::u16string base = slash == std::u16string::npos ? entry : entry.substr(0, slash);
  std::u16string name = slash == std::u16string::npos ? u"" : entry.substr(slash + 1);
  command.url.SetUrl(base);
  command.item = DocStoreFileInfo{};
  command.item.selfLink = base;
  command.item.title = name;

  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kOneDrive);
  bool unreadable = false;
  std::u16string refreshToken = registry.LoadRefreshToken(command.accountKey, &unreadable);
  // A token that cannot be unsealed is no token: the user hears why and
  // signs in again below.
  if (unreadable) TellSignInUnreadable(command.accountKey);
  command.signedIn = false;
  OAuthToken local;
  // No refresh is tried unless there is both an account key and a stored token. signedIn ends up
  // true only when the stored token worked, which tells Execute that there are no new tokens to
  // save.
  if (!command.accountKey.empty() && !refreshToken.empty() && RefreshOneDriveToken(refreshToken, local))
    command.signedIn = !local.access_token.empty();
  if (!command.signedIn) {
    CDlgSignInOneDriver signIn(true);
    signIn.DoModal();
    // A sign-in closed or refused opens nothing and stores nothing.
    if (signIn.code.empty()) return;
    OAuthToken signedIn;
    if (!ExchangeOneDriveCode(signIn.code, signedIn)) return;
    CGoogleDriveApp& app = GetGoogleDriveApp();
    app.oneDriveToken = signedIn;
    FetchOneDriveUserName(signedIn.access_token);
    // If this refresh fails, the tokens of the code exchange serve instead, so a completed sign-in
    // can still open the document.
    if (!RefreshOneDriveToken(signedIn.refresh_token, local)) local = signedIn;
  }
  command.accessToken = local.access_token;
  command.fileName = name;
  command.enabled = !command.accessToken.empty();
}

void COpenOneDriveDocCmd::Execute() {
  opened = false;
  if (!enabled) return;
  enabled = false;  // one preparation, one open
  // A document already open under the same link, compared without regard to case, is opened from
  // its existing local copy: no download and no second record, and `opened` stays false.
  for (const auto& d : OpenedDocuments()) {
    if (unicode::CompareIgnoringCase(d->fileRecord.selfLink, item.selfLink) == 0) {
      CHostByteString noPassword;
      HOST(26, 0, d->localPath.c_str(), noPassword.Chars(), 1, 0);
      return;
    }
  }
  bool downloaded = !localPath.empty();
  std::u16string path = localPath;
  // Locked until the host holds the copy open (see ReserveTempFile).
  CTempFileReservation copy;
  if (!downloaded) {
    copy = ReserveTempFile(fileName);
    CDownloadFileCmd download(&url);
    download.tokenHost = GetDeploymentSettings().oneDriveApiHost;
    download.headerText = BearerHeader(accessToken);
    download.localPath = copy.Path();
    download.Execute();
    downloaded = !download.failed;
    path = download.localPath;
    // The reserved name goes too: it is ours and still empty or partial.
    if (!downloaded && !copy.Path().empty()) ::unlink(unicode::Utf16ToUtf8(copy.Path()).c_str());
  }
  opened = downloaded;
  if (!downloaded) return;
  localPath = path;
  CHostByteString noPassword;
  PhDocument document = HOST(26, 0, localPath.c_str(), noPassword.Chars(), 1, 0);
  if (!document && !copy.Path().empty()) ::unlink(unicode::Utf16ToUtf8(localPath).c_str());  // our copy, still locked
  copy.Release();
  if (!document) return;
  auto record = std::make_unique<OpenedDocument>();
  record->document = document;
  record->fileRecord.selfLink = item.selfLink;
  record->fileRecord.title = item.title;
  record->localPath = localPath;
  OpenedDocuments().push_back(std::move(record));
  // An entry that came from the recent list is added again unless its item has noParent set.
  if (!(fromRecent && item.noParent)) {
    RecentFileList& recent = GetRecentFileList();
    recent.SetSiteType(kOneDrive);
    recent.AddRecentFile(item.selfLink, item.title, accountKey, u"", false);
  }
  // Tokens from a sign-in are stored only once the host has opened the document; every earlier
  // return leaves the stored ones as they were.
  if (fromRecent && !signedIn) {
    GetSiteRegistry().SetSiteType(kOneDrive);
    GetSiteRegistry().SaveTokens(accountKey, GetGoogleDriveApp().oneDriveToken);
  }
}

void OpenOneDriveRecentItem(const std::u16string& entry, const std::u16string& accountKey) {
  GetRecentFileList().SetSiteType(kOneDrive);
  COpenOneDriveDocCmd& command = GetOpenOneDriveDocCommand();
  command.accountKey = accountKey;
  PrepareOneDriveOpen(entry);
  command.Execute();
}
