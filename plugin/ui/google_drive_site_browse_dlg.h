// The browse dialog: one Google Drive account's folders, one at a time, in a
// list with the columns Name, Date modified and Size, for picking documents
// to open or a folder and a name to save under. What differs between Open and
// Save As lives in a strategy the dialog creates for its mode.
//
// Every folder change lists the folder afresh (one children request, one
// record request per child) under the host's progress indicator. While a
// folder loads the list takes no input, and the rows keep pointing at the
// listing they were made from: a new listing replaces it only once complete.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/http_url.h"
#include "services/drive_metadata_cmds.h"
#include "dialogs/plug_base_dialog.h"
#include "windowing/controls.h"
#include "resources/resource_ids.h"

using BrowseMode = std::uint8_t;
constexpr BrowseMode kBrowseOpen = 0;
constexpr BrowseMode kBrowseSaveAs = 1;

// The dialog's result when the folder shown could no longer be listed.
constexpr std::intptr_t kBrowseFolderFailed = 3;

class CGoogleDriveSiteBrowseDlg;

class CBrowseGoogleSiteStrategy {
 public:
  explicit CBrowseGoogleSiteStrategy(CGoogleDriveSiteBrowseDlg* dialog) : dialog(dialog) {}
  virtual ~CBrowseGoogleSiteStrategy() = default;
  virtual void SetUpDialog() = 0;
  virtual void Accept() = 0;
  virtual void FillFileTypes() = 0;
  virtual void OpenFile(const DocStoreFileInfo& entry, const std::u16string& folderTitle,
                        const std::u16string& folderLink) = 0;
  virtual void PresetFileName() {}
  virtual void SelectFile(const DocStoreFileInfo&) {}

 protected:
  CGoogleDriveSiteBrowseDlg* dialog;  // owns the strategy
};

// The image list of the browse list and its per-extension cache. Image 0 is
// the parent-folder icon, image 1 the folder icon.
class FileIconCache {
 public:
  FileIconCache();
  windowing::ImageListHandle Images() const { return images_.Get(); }
  // The image of a file row for this title.
  int IconFor(const std::u16string& title);
  // The cache key of a title: from its first "." on, or "file".
  static std::u16string KeyOf(const std::u16string& title);

 private:
  windowing::CImageList images_;
  bool highDpi_ = false;
  std::map<std::u16string, int> byExtension_;
};

class CGoogleDriveSiteBrowseDlg : public CPlugBaseDialog {
 public:
  // Makes the strategy for a dialog; tests replace it (nullptr: the real ones).
  using StrategyFactory =
      std::function<std::shared_ptr<CBrowseGoogleSiteStrategy>(CGoogleDriveSiteBrowseDlg*, BrowseMode)>;
  static void SetStrategyFactory(StrategyFactory factory);

  CGoogleDriveSiteBrowseDlg(const std::u16string& folderLink, BrowseMode mode);
  ~CGoogleDriveSiteBrowseDlg() override;

  // Lists the folder into a new listing; on success it becomes the dialog's
  // listing, with `title` (and `link` when `setCurrent`) as the folder shown.
  bool LoadFolder(std::u16string link, std::u16string title, bool setCurrent);
  void FillList();
  void OpenRow(int row);
  // The entry behind a row, or null.
  const DocStoreFileInfo* RowEntry(int row) const;

  // Read and changed by the strategies.
  BrowseMode mode;
  HttpUrl currentFolder;
  std::u16string currentFolderTitle;
  int32_t fileTypeFilter = 0;
  PhWindow List() const { return Item(kBrowseListId); }
  PhWindow FileTypeBox() const { return Item(kBrowseFileTypeBoxId); }
  PhWindow NameBox() const { return Item(kBrowseNameBoxId); }
  const DriveListing& Listing() const { return listing_; }
  const std::vector<DocStoreFileInfo>& ParentFolders() const { return parentFolders_; }
  bool Loading() const { return loading_; }
  CBrowseGoogleSiteStrategy* Strategy() const { return strategy_.get(); }

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) override;

 private:
  enum SortKind { kSortNone = 0, kSortName = 1, kSortDate = 2, kSortSize = 3 };
  void OnNotify(const windowing::NotifyHeader& header, std::intptr_t lParam);
  void OnHeaderClick(int column);
  void SortBy(SortKind kind, bool ascending);
  bool PreTranslate(const windowing::Message& message);
  bool LoadFolderByChildren(const std::u16string& link, DriveListing& fresh);
  // Takes the dialog's pending messages during a load; false once the user
  // cancelled it.
  bool PumpDuringLoad();

  DriveListing listing_;
  std::vector<DocStoreFileInfo> parentFolders_;
  // The parent-folder row's entry (a copy of the last of parentFolders_).
  std::unique_ptr<DocStoreFileInfo> parentRow_;
  std::unique_ptr<FileIconCache> icons_;
  struct SortState {
    int lastColumn = 0;
    SortKind lastKind = kSortNone;
    bool nameAscending = true;   // A to Z
    bool dateNewestFirst = true;
    bool sizeSmallestFirst = true;
  } sort_;
  std::shared_ptr<CBrowseGoogleSiteStrategy> strategy_;
  PhHostControl pathLabel_ = nullptr;
  bool loading_ = false;
  bool loadCancelled_ = false;
};

// From an account page: "<folder link> <refresh token>". Renews the access
// token, checks that the folder still exists, lists it and runs the dialog.
// True when the dialog was shown.
bool OpenFolderBrowser(const std::u16string& text, BrowseMode mode);

// The comparisons of the list's sort orders (negative: a first).
int CompareByName(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool ascending);
int CompareByDate(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool newestFirst);
int CompareBySize(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool smallestFirst);
