/*
 * Downloads a Drive file to a reserved temporary name, has the host open that copy, and keeps a
 * record linking the document to its Drive file until it closes. PrepareRecentOpen fills the one
 * shared command from a recent entry, and Execute carries it out and appends to the
 * OpenedDocuments list. The closing events look a record up in that list by handle or by path and
 * remove it, which also decides whether the copy is deleted or kept.
 */
#include "ui/open_google_doc_cmd.h"

#include <unistd.h>

#include <algorithm>

#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "ui/unsent_copies.h"
#include "unicode/utf.h"
#include "util/temp_file_path.h"
#include "resources/resource_ids.h"

namespace {

void DeleteCopy(const std::u16string& path) { ::unlink(unicode::Utf16ToUtf8(path).c_str()); }

using OpenedList = std::vector<std::unique_ptr<OpenedDocument>>;

// Removes the record; its copy goes too unless it holds bytes that never
// reached Drive: then it is kept and the user told, once, where and why.
void ForgetRecord(OpenedList::iterator it) {
  // Taken out of the list before anything else happens, so the record stays alive for the steps
  // below while another event for the same document no longer finds it.
  std::unique_ptr<OpenedDocument> closed = std::move(*it);
  OpenedDocuments().erase(it);
  // Asked before the deletion below, because the published list needs refreshing only if this copy
  // was on it.
  const bool wasKept = IsKeptCopy(closed->localPath);
  if (closed->savedBytesUploaded) {
    DeleteCopyAndRecord(closed->localPath);
    if (wasKept) PublishKeptCopies();
    return;
  }
  if (wasKept) return;  // kept already, and listed
  std::u16string kept = KeepCopy(closed->localPath);
  PublishKeptCopies();
  ShowPluginMessage(FormatPluginString(kStringNotUploaded, {closed->fileRecord.title, closed->notUploadedReason, kept}),
                    kStyleWarning);
}

}  // namespace

// Every open shares this object, so its fields hold whatever the previous use left. A caller has
// to set or clear all of them, the folder fields included.
COpenGoogleDocCmd& GetOpenDocCommand() {
  static COpenGoogleDocCmd command;
  return command;
}

std::vector<std::unique_ptr<OpenedDocument>>& OpenedDocuments() {
  static std::vector<std::unique_ptr<OpenedDocument>> opened;
  return opened;
}

// The list owns the record. The pointer survives additions to the list, since the records are held
// by unique_ptr, but not the record's removal.
OpenedDocument* FindOpenedDocument(PhDocument document) {
  for (const auto& d : OpenedDocuments())
    if (d->document == document) return d.get();
  return nullptr;
}

void COpenGoogleDocCmd::Execute() {
  if (!enabled) return;
  // The copy stays locked from its making until the host holds it open, so
  // another host opening a document of the same title takes another name.
  CTempFileReservation copy = ReserveTempFile(fileName);
  CDownloadFileCmd download(&downloadLink);
  download.headerText = header;
  download.localPath = copy.Path();
  // The copy must be the bytes the record describes, else it is not opened.
  download.expected.md5Checksum = fileRecord.version.md5Checksum;
  download.expected.fileSize = fileRecord.version.fileSize;
  download.Execute();
  if (download.failed) {
    // The reserved name goes too: it is ours and still empty or partial.
    if (!copy.Path().empty()) DeleteCopy(copy.Path());
    return;
  }
  localPath = download.localPath;

  CHostByteString noPassword;
  PhDocument document = HOST(26, 0, localPath.c_str(), noPassword.Chars(), 1, 0);
  if (!document) {
    DeleteCopy(localPath);  // still locked: nobody else can have taken the name
    return;
  }
  copy.Release();  // the host's own lock keeps the name now
  auto opened = std::make_unique<OpenedDocument>();
  opened->document = document;
  opened->fileRecord.selfLink = fileRecord.selfLink;
  opened->fileRecord.id = fileRecord.id;
  opened->fileRecord.title = fileRecord.title;
  opened->fileRecord.extraText = fileRecord.extraText;
  opened->fileRecord.ownerEmail = fileRecord.ownerEmail;
  opened->localPath = localPath;
  opened->version = fileRecord.version;
  // Checksum and size are taken from the bytes received, the rest of the version from Drive's
  // record, so a later save-back starts from what the copy really contains.
  opened->version.md5Checksum = download.received.md5Checksum;
  opened->version.fileSize = download.received.fileSize;
  OpenedDocuments().push_back(std::move(opened));

  std::u16string folderText = folderTitle.empty() ? fileRecord.ownerEmail : folderTitle;
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  // An open without a folder link, such as one from the recent documents, records no folder. With
  // a link but no title, the owner's address serves as the text.
  if (!folderLink.empty()) RememberFolder(fileRecord.ownerEmail, folderLink, folderText, false);

  RecentFileList& recent = GetRecentFileList();
  recent.SetSiteType(kSiteTypeGoogleDrive);
  recent.AddRecentFile(fileRecord.ownerEmail + u" " + fileRecord.selfLink, fileRecord.title, u"", u"", false);
}

bool ActivateOpenedDocument(const std::u16string& fileId) {
  for (const auto& d : OpenedDocuments()) {
    if (d->fileRecord.id == fileId) {  // Drive ids are case-sensitive
      HOST(20, 25, d->document);
      return true;
    }
  }
  return false;
}

void TellSignInUnreadable(const std::u16string& accountKey) {
  std::u16string text = LoadPluginString(kStringSignInUnreadable);
  // Only the first "%s" is replaced, and the key is inserted as plain text, so a percent sign
  // within it has no effect. A text without the marker is shown unchanged.
  if (size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, accountKey);
  ShowPluginMessage(text, kStyleWarning);
}

void PrepareRecentOpen(const std::u16string& entry) {
  COpenGoogleDocCmd& command = GetOpenDocCommand();
  // Enabled again only on the last line. Each early return thus leaves the command off, and the
  // Execute that follows does nothing instead of opening the previous file again.
  command.enabled = false;
  GoogleEntryParts parts = SplitGoogleEntry(entry);
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  // This is a reference to the app's current token, so preparing an entry switches the app to the
  // entry's owner, even if a later step fails.
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  token.refresh_token = registry.GetSiteData(parts.owner);
  if (token.refresh_token.empty()) {
    // The owner is no longer one of the accounts, or its sign-in was lost.
    if (registry.SignInUnreadable(parts.owner)) TellSignInUnreadable(parts.owner);
    return;
  }
  if (!RefreshGoogleAccessToken(token.refresh_token, token)) return;

  HttpUrl link(parts.link);
  CGoogleDocsGetSubDirInfoCmd info(&link, token.access_token);
  info.Execute();
  if (info.failed) return;
  // The fresh record supplies the checksum and size that Execute demands of the download.
  command.fileRecord = info.info;
  command.header = BearerHeader(token.access_token);
  // With alt=media Drive answers with the file's content instead of its metadata.
  command.downloadLink.SetUrl(parts.link + u"?alt=media");
  command.fileName = parts.title;
  command.localPath.clear();
  command.folderTitle.clear();
  command.folderLink.clear();
  command.enabled = true;
}

void OpenGoogleRecentEntry(const std::u16string& entry, const std::u16string& fileId) {
  // A document already open is only brought forward, which avoids a second copy and a second
  // record for the same Drive file.
  if (ActivateOpenedDocument(fileId)) return;
  PrepareRecentOpen(entry);
  GetOpenDocCommand().Execute();
}

void RememberFolder(const std::u16string& accountKey, const std::u16string& folderLink,
                    const std::u16string& folderText, bool skipWhenEmpty) {
  if (folderText.empty() && skipWhenEmpty) return;
  size_t slash = folderText.rfind(u'/');
  // Keeps the text up to and including its last slash: "Work/Plans/Q3" becomes "Work/Plans/",
  // while "Plans" has no slash and stays whole.
  std::u16string text = slash == std::u16string::npos ? folderText : folderText.substr(0, slash + 1);
  GetSiteRegistry().AddRecentFolder(accountKey, text, folderLink);
}

void OnDocumentClosing(uintptr_t, PhDocument document, int value) {
  if (value == 0) return;  // only asked whether it may close
  // Has to come before ForgetRecord, which would keep the old copy and warn about it if the last
  // save was not uploaded, although the document now lives elsewhere.
  if (ForgetMovedDocument(document)) return;
  OpenedList& opened = OpenedDocuments();
  auto it = std::find_if(opened.begin(), opened.end(), [&](const auto& d) { return d->document == document; });
  if (it != opened.end()) ForgetRecord(it);
}

void OnFileClosed(uintptr_t, const PhWChar* path) {
  if (!path) return;
  OpenedList& opened = OpenedDocuments();
  const std::u16string closed = path;
  auto it = std::find_if(opened.begin(), opened.end(), [&](const auto& d) { return d->localPath == closed; });
  if (it != opened.end()) ForgetRecord(it);
}

bool ForgetMovedDocument(PhDocument document) {
  OpenedList& opened = OpenedDocuments();
  auto it = std::find_if(opened.begin(), opened.end(), [&](const auto& d) { return d->document == document; });
  if (it == opened.end()) return false;
  CHostWideString path;
  // If the host can't give a path, the document counts as not moved and its record stays.
  if (!HOST(26, 27, document, path.Get()) || path.Text() == (*it)->localPath) return false;
  // Copied out because erasing the record destroys the string it holds.
  const std::u16string copy = (*it)->localPath;
  const bool wasKept = IsKeptCopy(copy);
  opened.erase(it);
  DeleteCopyAndRecord(copy);
  if (wasKept) PublishKeptCopies();
  return true;
}
