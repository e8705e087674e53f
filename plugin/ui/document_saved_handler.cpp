#include "ui/document_saved_handler.h"

#include "http/http_url.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "shell/google_drive_app.h"
#include "shell/host_api.h"
#include "ui/open_google_doc_cmd.h"

void OnDocumentSaved(uintptr_t, PhDocument document, int value) {
  if (value != 0) return;  // a save the host made for itself
  OpenedDocument* opened = FindOpenedDocument(document);
  if (!opened) return;  // not a document from Drive

  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  std::u16string refreshToken = registry.GetSiteData(opened->fileRecord.ownerEmail);
  if (refreshToken.empty()) {
    // Nobody to upload as: the user can save it elsewhere.
    if (registry.SignInUnreadable(opened->fileRecord.ownerEmail)) TellSignInUnreadable(opened->fileRecord.ownerEmail);
    HOST(26, 8, document);
    if (PhFilePage filePage = HOST(20, 80, 0)) HOST(151, 12, filePage, "File_Main_FilePageSaveAs");
    return;
  }
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  if (!RefreshGoogleAccessToken(refreshToken, token)) {
    HOST(26, 8, document);
    return;
  }
  HttpUrl upload(GoogleApiUrl(u"/upload/drive/v2/files/" + opened->fileRecord.id + u"?uploadType=media"));
  CUploadFileCmd command(&upload, opened->localPath);
  command.headerText = BearerHeader(token.access_token);
  command.Execute();
  if (command.failed) HOST(26, 8, document);
}
