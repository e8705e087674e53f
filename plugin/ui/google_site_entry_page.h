// The account page a File-page place shows: the account's name with the
// Google Drive logo, its recent folders (newest on top) and a large Browse
// button. Picking a recent folder or pressing Browse opens the browse dialog
// there, in the mode of the page (Open or Save As). The page observes the
// site registry and refills its list when its account changes.
#pragma once

#include <string>

#include "registry/subject_observer.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "dialogs/plug_base_dialog.h"
#include "resources/resource_ids.h"

class CSiteEntryPage : public CPlugBaseDialog, public CObserver {
 public:
  CSiteEntryPage() : CPlugBaseDialog(kDialogSiteEntryPage) {}
};

class CGoogleSiteEntryPage : public CSiteEntryPage {
 public:
  // Attaches the page to the site registry.
  CGoogleSiteEntryPage(std::u16string accountKey, BrowseMode mode);
  ~CGoogleSiteEntryPage() override;

  void Update(CSubject* subject) override;

  const std::u16string& AccountKey() const { return accountKey_; }
  BrowseMode Mode() const { return mode_; }
  bool Initialised() const { return initialised_; }
  bool HasRecentList() const { return recentList_ != nullptr; }

 protected:
  bool OnInitDialog() override;
  std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) override;

 private:
  void FillRecentList();
  void Layout(int clientHeight);
  void ReleaseControls();
  void OnBrowse();
  void OnRecentPicked();
  // The account's refresh token, read with the Google Drive site type.
  std::u16string RefreshToken();
  // True, after telling the user, when the account's stored sign-in cannot be read.
  bool SignInLost();

  PhHostControl title_ = nullptr;
  PhHostControl currentLabel_ = nullptr;
  PhHostControl recentLabel_ = nullptr;
  PhHostControl browseButton_ = nullptr;
  PhHostControl currentList_ = nullptr;  // never created
  PhHostControl recentList_ = nullptr;
  std::u16string accountKey_;
  BrowseMode mode_;
  bool initialised_ = false;
};
