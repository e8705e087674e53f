#include "ui/document_saved_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "http/content_digest.h"

#include "http/http_url.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "ui/browse_strategies.h"
#include "ui/open_google_doc_cmd.h"
#include "ui/unsent_copies.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

std::u16string Number(int value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string UploadFailureReason(const CUploadFileCmd& command) {
  if (command.mismatch) return LoadPluginString(kStringMismatchReason);
  const HttpErrorRecord* r = command.errorRecordPtr();
  if (r && r->httpStatus == 403 && r->googleReason == "storageQuotaExceeded") return LoadPluginString(kStringDriveFullReason);
  if (r && r->httpStatus != 0) return FormatPluginString(kStringServerReason, {Number(r->httpStatus)});
  if (r && r->networkErrorCode != 0) return FormatPluginString(kStringNetworkReason, {Number(r->networkErrorCode)});
  return LoadPluginString(kStringUnknownReason);
}

UnsentRecord RecordOf(const OpenedDocument& opened) {
  return UnsentRecord{opened.fileRecord.id, opened.fileRecord.selfLink, opened.fileRecord.title,
                      opened.fileRecord.ownerEmail, opened.notUploadedReason, opened.version};
}

// Whether `now`, Drive's record, describes the content `base` was. The
// content decides where both state it (a renamed file gets a new etag but
// keeps its bytes); else the etags; else nothing tells them apart.
bool SameContent(const DriveContentVersion& base, const DriveContentVersion& now) {
  if (!base.md5Checksum.empty() && !now.md5Checksum.empty())
    return base.md5Checksum == now.md5Checksum && (base.fileSize < 0 || now.fileSize < 0 || base.fileSize == now.fileSize);
  if (!base.etag.empty() && !now.etag.empty()) return base.etag == now.etag;
  return true;
}

// The md5Checksum and size of the file at `path`; unknown when it cannot be read.
DriveContentVersion ContentOf(const std::u16string& path) {
  DriveContentVersion content;
  int fd = ::open(unicode::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  CContentDigest digest;
  char buffer[64 * 1024];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) digest.Update(buffer, static_cast<size_t>(got));
  ::close(fd);
  if (got < 0) return content;
  content.md5Checksum = digest.Md5Hex();
  content.fileSize = static_cast<int64_t>(digest.Size());
  return content;
}

std::u16string UploadAddress(const std::u16string& fileId) {
  return GoogleApiUrl(u"/upload/drive/v2/files/" + fileId + u"?uploadType=media");
}

// "Report.pdf" -> "Report (your version).pdf".
std::u16string YourVersionTitle(const std::u16string& title) {
  size_t dot = title.rfind(u'.');
  if (dot == 0 || dot == std::u16string::npos) dot = title.size();
  return FormatPluginString(kStringYourVersion, {title.substr(0, dot)}) + title.substr(dot);
}

// The user's version into a new Drive file beside the changed one, through
// the steps of Save As; the document is then reopened from the new file.
UploadOutcome SaveAsNewDriveFile(OpenedDocument& opened, const std::u16string& title, std::u16string& reason) {
  reason = LoadPluginString(kStringConflictReason);
  HttpUrl link(GoogleApiUrl(u"/drive/v2/files/" + opened.fileRecord.id));
  CGoogleDocsGetSubDirInfoCmd info(&link, GetGoogleDriveApp().currentToken.access_token);
  info.Execute();
  const std::u16string parentId = !info.failed && !info.info.parentId.empty() ? info.info.parentId : u"root";
  const std::u16string newId = UploadDocumentAsNewFile(opened.document, parentId, title);
  if (newId.empty()) return UploadOutcome::failed;
  // The saved bytes are on Drive now, so the old copy goes with the document.
  opened.savedBytesUploaded = true;
  RemoveUnsentRecord(opened.localPath);
  ReopenFromDrive(opened.document, newId, title);
  return UploadOutcome::savedAsNew;
}

// Drive holds another version than the one the user edited: the user picks
// replace it (Yes), keep both (No), or leave it for now (Cancel).
UploadOutcome ResolveConflict(OpenedDocument& opened, std::u16string& reason, DriveContentVersion& stored) {
  const std::u16string newTitle = YourVersionTitle(opened.fileRecord.title);
  int answer = ShowPluginMessage(FormatPluginString(kStringConflict, {opened.fileRecord.title, newTitle}),
                                 kStyleWarningYesNoCancel);
  if (answer == kButtonYes)
    return UploadCopyToDrive(opened.fileRecord.id, opened.fileRecord.ownerEmail, opened.localPath, reason, {}, &stored);
  if (answer == kButtonNo) return SaveAsNewDriveFile(opened, newTitle, reason);
  reason = LoadPluginString(kStringConflictReason);
  return UploadOutcome::conflict;
}

}  // namespace

UploadOutcome UploadCopyToDrive(const std::u16string& fileId, const std::u16string& ownerEmail,
                                const std::u16string& path, std::u16string& reason,
                                const DriveContentVersion& base, DriveContentVersion* stored) {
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
  std::u16string ifMatch;
  if (!base.etag.empty() || !base.md5Checksum.empty()) {
    ifMatch = base.etag;
    HttpUrl link(GoogleApiUrl(u"/drive/v2/files/" + fileId));
    CGoogleDocsGetSubDirInfoCmd record(&link, token.access_token);
    record.Execute();  // silent: a record that cannot be read leaves the decision to If-Match
    if (!record.failed) {
      if (!SameContent(base, record.info.version)) {
        // Drive may hold these very bytes already (an upload a killed host
        // began and Drive finished): then nothing is in conflict.
        if (!record.info.version.md5Checksum.empty() && SameContent(ContentOf(path), record.info.version)) {
          if (stored) *stored = record.info.version;
          return UploadOutcome::uploaded;
        }
        reason = LoadPluginString(kStringConflictReason);
        return UploadOutcome::conflict;
      }
      if (!record.info.version.etag.empty()) ifMatch = record.info.version.etag;
    }
  }
  HttpUrl upload(UploadAddress(fileId));
  CUploadFileCmd command(&upload, path);
  command.headerText = BearerHeader(token.access_token);
  command.ifMatch = ifMatch;
  command.Execute();
  if (!command.failed) {
    if (stored) {
      *stored = command.stored;
      // What Drive did not state, the bytes sent tell (the next save compares them).
      if (stored->md5Checksum.empty()) stored->md5Checksum = command.sent.md5Checksum;
      if (stored->fileSize < 0) stored->fileSize = command.sent.fileSize;
    }
    return UploadOutcome::uploaded;
  }
  if (command.conflict) {
    reason = LoadPluginString(kStringConflictReason);
    return UploadOutcome::conflict;
  }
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
  DriveContentVersion stored;
  UploadOutcome outcome = UploadCopyToDrive(opened->fileRecord.id, opened->fileRecord.ownerEmail, opened->localPath,
                                            reason, opened->version, &stored);
  if (outcome == UploadOutcome::conflict) outcome = ResolveConflict(*opened, reason, stored);
  if (outcome == UploadOutcome::savedAsNew) return;  // reopened from the new file: `opened` is gone
  if (outcome == UploadOutcome::uploaded) {
    opened->version = stored;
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
