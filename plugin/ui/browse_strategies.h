// What the browse dialog does in Open and in Save As mode: its caption,
// controls and buttons, and what the user's confirmation hands over.
//
// The set-up of both modes is complete here. What happens after the user
// confirmed (opening the chosen documents, saving the active document as a
// new Drive file) belongs to the document flows; until they exist, Open ends
// the dialog with OK for a chosen document and Save As ends it with OK once
// the name is complete, keeping what was chosen for the caller to read.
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
