// What the browse dialog does in Open and in Save As mode: its caption,
// controls and buttons, and what the user's confirmation hands over.
//
// Open ends the dialog and opens each chosen document from Drive (or brings
// it forward). Save As ends the dialog, creates a new Drive file of the
// chosen name in the folder shown, uploads a copy of the active document
// into it and reopens the document from there, so later saves go to Drive.
#pragma once

#include <string>
#include <vector>

#include "ui/google_drive_site_browse_dlg.h"

class CGOpenStrategy : public CBrowseGoogleSiteStrategy {
 public:
  using CBrowseGoogleSiteStrategy::CBrowseGoogleSiteStrategy;
  void SetUpDialog() override;
  void Accept() override;
  void FillFileTypes() override;
  void OpenFile(const DocStoreFileInfo& entry, const std::u16string& folderTitle,
                const std::u16string& folderLink) override;
};

class CGSaveAsStrategy : public CBrowseGoogleSiteStrategy {
 public:
  using CBrowseGoogleSiteStrategy::CBrowseGoogleSiteStrategy;
  void SetUpDialog() override;
  void Accept() override;
  void FillFileTypes() override;
  void OpenFile(const DocStoreFileInfo& entry, const std::u16string& folderTitle,
                const std::u16string& folderLink) override;
  void PresetFileName() override;
  void SelectFile(const DocStoreFileInfo& entry) override;
  bool UploadSavedCopy(const std::u16string& folderLink, const std::u16string& name);

  std::u16string documentName;  // the active document's path, then the chosen name
  std::u16string extension;     // ".pdf", or empty
  std::u16string newFileId;
  // What the last Accept chose: the folder's link and the complete file name.
  std::u16string chosenFolder;
  std::u16string chosenName;
};

// A file name as Save As completes it: trimmed; a name that does not end in
// ".pdf" or ".ppdf" (any case) gets `extension` appended. Empty stays empty.
std::u16string CompleteSaveAsName(const std::u16string& typed, const std::u16string& extension);

// The steps of Save As, also used when a save-back saves the user's version
// as a new file. They run as the current account (currentToken); a step
// that fails has shown its command's message.
//
// A new, empty Drive file `name` in folder `parentId`: its id, or empty.
std::u16string CreateEmptyDriveFile(const std::u16string& parentId, const std::u16string& name);
// A copy of `document` (written by the host into a reserved temporary file,
// removed afterwards) as a new Drive file `name` in folder `parentId`: a
// copy over the resumable threshold goes up in one resumable session with
// the metadata; a smaller one, or one whose session Drive refuses to open,
// as an empty file created and then uploaded into. Its id, or empty.
std::u16string UploadDocumentAsNewFile(PhDocument document, const std::u16string& parentId,
                                       const std::u16string& name);
// Closes `document` and opens Drive file `fileId` (titled `name`) in its
// place, so that later saves go to that file.
void ReopenFromDrive(PhDocument document, const std::u16string& fileId, const std::u16string& name);
