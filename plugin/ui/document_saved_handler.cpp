#include "ui/document_saved_handler.h"

#include "http/http_url.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "shell/google_drive_app.h"
#include "shell/host_api.h"
#include "shell/host_strings.h"
#include "shell/plugin_messages.h"
#include "ui/open_google_doc_cmd.h"
#include "ui/unsent_copies.h"

namespace {

constexpr int kStringNetworkReason = 1043;
constexpr int kStringServerReason = 1044;
constexpr int kStringUnknownReason = 1045;
constexpr int kStringNoAccountReason = 1046;
constexpr int kStringSignInReason = 1047;
constexpr int kStringUnfinished = 1048;
constexpr int kStringNoDriveFile = 1052;

std::u16string Number(int value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string UploadFailureReason(const CHttpErrorHandler& command) {
  const HttpErrorRecord* r = command.errorRecordPtr();
  if (r && r->httpStatus != 0) return FormatPluginString(kStringServerReason, {Number(r->httpStatus)});
  if (r && r->networkErrorCode != 0) return FormatPluginString(kStringNetworkReason, {Number(r->networkErrorCode)});
  return LoadPluginString(kStringUnknownReason);
}

UnsentRecord RecordOf(const OpenedDocument& opened) {
  return UnsentRecord{opened.fileRecord.id, opened.fileRecord.selfLink, opened.fileRecord.title,
                      opened.fileRecord.ownerEmail, opened.notUploadedReason};
}

}  // namespace

UploadOutcome UploadCopyToDrive(const std::u16string& fileId, const std::u16string& ownerEmail,
                                const std::u16string& path, std::u16string& reason) {
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  std::u16string refreshToken = registry.GetSiteData(ownerEmail);
  if (fileId.empty()) {  // a document of another service
    reason = LoadPluginString(kStringNoDriveFile);
    return UploadOutcome::noAccount;
  }
  if (refreshToken.empty()) {
    if (registry.SignInUnreadable(ownerEmail)) TellSignInUnreadable(ownerEmail);
    reason = FormatPluginString(kStringNoAccountReason, {ownerEmail});
    return UploadOutcome::noAccount;
  }
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  if (!RefreshGoogleAccessToken(refreshToken, token)) {
    reason = FormatPluginString(kStringSignInReason, {ownerEmail});
    return UploadOutcome::signInFailed;
  }
  HttpUrl upload(GoogleApiUrl(u"/upload/drive/v2/files/" + fileId + u"?uploadType=media"));
  CUploadFileCmd command(&upload, path);
  command.headerText = BearerHeader(token.access_token);
  command.Execute();
  if (!command.failed) return UploadOutcome::uploaded;
  reason = UploadFailureReason(command);
  return UploadOutcome::failed;
}

void OnDocumentSaved(uintptr_t, PhDocument document, int value) {
  if (value != 0) return;  // a save the host made for itself
  OpenedDocument* opened = FindOpenedDocument(document);
  if (!opened) return;  // not a document from Drive
  // Saved elsewhere (the host's own Save As): a local file from now on.
  if (ForgetMovedDocument(document)) return;

  // Until the upload succeeded the copy holds the only instance of these
  // bytes: its record says so, also to the next start should this host die.
  opened->savedBytesUploaded = false;
  opened->notUploadedReason = LoadPluginString(kStringUnfinished);
  WriteUnsentRecord(opened->localPath, RecordOf(*opened));

  std::u16string reason;
  UploadOutcome outcome =
      UploadCopyToDrive(opened->fileRecord.id, opened->fileRecord.ownerEmail, opened->localPath, reason);
  if (outcome == UploadOutcome::uploaded) {
    opened->savedBytesUploaded = true;
    opened->notUploadedReason.clear();
    RemoveUnsentRecord(opened->localPath);
    return;
  }
  opened->notUploadedReason = reason;
  WriteUnsentRecord(opened->localPath, RecordOf(*opened));
  HOST(26, 8, document);
  // Nobody to upload as: the user can save it elsewhere.
  if (outcome == UploadOutcome::noAccount)
    if (PhFilePage filePage = HOST(20, 80, 0)) HOST(151, 12, filePage, "File_Main_FilePageSaveAs");
}
