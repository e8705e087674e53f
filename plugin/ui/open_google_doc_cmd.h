// Opening a Drive document: the file is downloaded into the private
// temporary folder and the host opens that copy. Every document opened so is
// remembered with its Drive file, so a save can go back to Drive and the
// copy can be deleted when the host closes the document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/http_command.h"
#include "http/http_url.h"
#include "plugin_host_sdk.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_file_resource.h"

class COpenGoogleDocCmd : public CBaseCommand, public CHttpErrorHandler {
 public:
  void Execute() override;
  // The download command shows the messages.
  void ReportFailure() override {}

  HttpUrl downloadLink;  // the file's API link and "?alt=media"
  std::u16string localPath;
  std::u16string fileName;
  std::u16string header;  // "Authorization: Bearer ..."
  DocStoreFileInfo fileRecord;
  std::u16string folderTitle;  // the browse dialog's folder, empty otherwise
  std::u16string folderLink;
  bool enabled = true;
};

COpenGoogleDocCmd& GetOpenDocCommand();

struct OpenedDocument {
  PhDocument document = nullptr;
  DocStoreFileInfo fileRecord;  // selfLink, id, title, extraText, ownerEmail
  std::u16string localPath;
  // The Drive version the copy's content was last known to be: the one it
  // was opened from, then each one it uploaded. A save-back replaces only
  // this version; when Drive holds another, the user is asked.
  DriveContentVersion version;
  // False from a save until its upload succeeded: the copy then holds bytes
  // that exist nowhere else, and closing the document keeps it.
  bool savedBytesUploaded = true;
  std::u16string notUploadedReason;  // why not, as the user reads it
};

// The documents opened from Drive, in the order they were opened.
std::vector<std::unique_ptr<OpenedDocument>>& OpenedDocuments();
OpenedDocument* FindOpenedDocument(PhDocument document);

// Brings the document opened from Drive file `fileId` forward; false when none is.
bool ActivateOpenedDocument(const std::u16string& fileId);
// Sets up the open command from a recent-documents entry (owner, link, title).
void PrepareRecentOpen(const std::u16string& entry);
// Tells the user (one warning) that the stored sign-in of `accountKey` can
// no longer be read and that they need to sign in to it again.
void TellSignInUnreadable(const std::u16string& accountKey);
// The recent-documents list's open of a Google entry.
void OpenGoogleRecentEntry(const std::u16string& entry, const std::u16string& fileId);
// Records a recent folder of `accountKey`.
void RememberFolder(const std::u16string& accountKey, const std::u16string& folderLink,
                    const std::u16string& folderText, bool skipWhenEmpty);

// The document events of an opened document. Its record goes with it; its
// copy too when the last saved bytes reached Drive, else the copy is kept
// (unsent_copies.h) and the user told where. A record is found by the
// document's handle, or by its copy's exact path (paths compare as the file
// system does: ordinal); a second event for the same document finds nothing.
void OnDocumentClosing(uintptr_t reserved, PhDocument document, int value);
void OnFileClosed(uintptr_t reserved, const PhWChar* path);

// When the host now keeps `document` at another path than its copy (saved
// elsewhere with the host's own Save As), it is a local file: its record is
// dropped, so later saves upload nothing, and the old copy deleted (the
// document's bytes now live at the new path). True when that happened.
bool ForgetMovedDocument(PhDocument document);
