/*
 * Builds an account page from dialog items registered as host controls, and turns a click on
 * Browse or on a recent folder into a call to OpenFolderBrowser. The registry object is shared, so
 * the code sets the Google Drive site type before it looks anything up there. FillRecentList and
 * OnRecentPicked depend on one ordering rule: a row number counts back from the registry's last
 * folder. Layout sizes the list to its rows and puts the button beneath it, so it runs after the
 * list is filled, and again on each size message while the page is initialised.
 */
#include "ui/google_site_entry_page.h"

#include <algorithm>

#include "registry/doc_store_site_info_registry.h"
#include "services/google_api.h"
#include "base/host_api.h"
#include "base/plugin_context.h"
#include "base/screen_metrics.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "resources/resource_ids.h"

namespace {

using namespace windowing;

constexpr uint32_t kTitleColour = 0x00895433;
constexpr uint32_t kLabelColour = 0x00323232;

PhHostControl RegisterControl(PhWindow dialog, int id, int kind) { return HOST(166, 9, dialog, id, kind, 0); }

}  // namespace

CGoogleSiteEntryPage::CGoogleSiteEntryPage(std::u16string accountKey, BrowseMode mode)
    : accountKey_(std::move(accountKey)), mode_(mode) {
  GetSiteRegistry().Attach(this);
}

CGoogleSiteEntryPage::~CGoogleSiteEntryPage() {
  // The painter detaches before it deletes; detaching again does nothing.
  GetSiteRegistry().Detach(this);
  // ReleaseControls nulls the handles it frees, so if destroying the window has already led to
  // kMsgDestroy and released them, the call after this one finds nothing left to do.
  DestroyWindow();
  ReleaseControls();
}

// Can run at any stage, including after a partly failed initialisation: null handles are skipped.
// Clearing initialised_ also stops later size messages from laying out the page.
void CGoogleSiteEntryPage::ReleaseControls() {
  if (browseButton_) HOST(167, 6, browseButton_);
  if (currentList_) HOST(168, 8, currentList_);
  if (recentList_) HOST(168, 8, recentList_);
  for (PhHostControl label : {title_, currentLabel_, recentLabel_})
    if (label) HOST(169, 6, label);
  title_ = currentLabel_ = recentLabel_ = browseButton_ = currentList_ = recentList_ = nullptr;
  initialised_ = false;
}

bool CGoogleSiteEntryPage::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  PhWindow page = Window();
  bool highDpi = GetPluginContext().highDpi;

  // The current-folder section stays hidden; the recent section moves up into its place.
  ShowWindow(Item(kPageCurrentLabelId), false);
  ShowWindow(Item(kPageCurrentListId), false);
  auto currentLabel = GetWindowRectInParent(Item(kPageCurrentLabelId));
  auto recentLabel = GetWindowRectInParent(Item(kPageRecentLabelId));
  auto recentList = GetWindowRectInParent(Item(kPageRecentListId));
  if (currentLabel && recentLabel && recentList) {
    // Label and list move by the same distance, which keeps the gap between them. With the hidden
    // label at 60 and the recent label at 200, dy is -140 and both go up by 140.
    int dy = currentLabel->top - recentLabel->top;
    MoveWindow(Item(kPageRecentLabelId),
               {recentLabel->left, recentLabel->top + dy, recentLabel->right, recentLabel->bottom + dy});
    MoveWindow(Item(kPageRecentListId),
               {recentList->left, recentList->top + dy, recentList->right, recentList->bottom + dy});
  }

  if ((title_ = RegisterControl(page, kPageTitleId, PH_CONTROL_LABEL))) {
    SetWindowText(HOST(169, 1, title_), accountKey_);
    CHostBitmap logo(highDpi ? kImageDriveLogo48 : kImageDriveLogo32);
    HOST(169, 0, title_, logo.Get());
    HOST(169, 2, title_, 20, 0, 0, 0, 0);
    HOST(169, 3, title_, kTitleColour);
  }
  for (auto [id, field] : {std::pair{kPageCurrentLabelId, &currentLabel_}, std::pair{kPageRecentLabelId, &recentLabel_}}) {
    if ((*field = RegisterControl(page, id, PH_CONTROL_LABEL))) {
      HOST(169, 1, *field);
      HOST(169, 2, *field, 14, 0, 0, 0, 0);
      HOST(169, 3, *field, kLabelColour);
    }
  }
  // The rows must be in the list before the Layout call at the end, which reads the item count to
  // choose the height.
  if ((recentList_ = RegisterControl(page, kPageRecentListId, PH_CONTROL_LIST))) FillRecentList();
  if ((browseButton_ = RegisterControl(page, kPageBrowseButtonId, PH_CONTROL_BUTTON))) {
    HOST(167, 5, browseButton_);
    CHostBitmap folder(highDpi ? kImageFolder48 : kImageFolder32);
    HOST(167, 0, browseButton_, folder.Get());
    HOST(167, 2, browseButton_, 2);
    HOST(167, 4, browseButton_, 10);
    HOST(167, 1, browseButton_, 2);
  }
  // Size messages that came before this point got default handling only, so the first layout is
  // done here explicitly.
  initialised_ = true;
  if (auto client = GetClientRect(page)) Layout(client->Height());
  return true;
}

void CGoogleSiteEntryPage::FillRecentList() {
  if (!recentList_) return;
  PhWindow list = HOST(168, 7, recentList_);
  SendMessage(list, kLbResetContent);
  CHostBitmap folder(GetPluginContext().highDpi ? kImageFolder24 : kImageFolder16);
  int image = HOST(168, 9, recentList_, folder.Get(), 16);

  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  registry.ReloadSites();
  std::shared_ptr<CRegistryIterator> it = registry.Iterator();
  // The list was emptied above, so an account the registry doesn't have shows no rows instead of
  // outdated ones.
  if (!it || !it->Seek(accountKey_)) return;
  int limit = std::max(0, HOST(20, 100));
  size_t count = it->FolderCount();
  // Drops the oldest folders beyond the limit: with 12 folders and a limit of 10, skip is 2 and
  // folders 2 to 11 are added. Comparing first keeps the unsigned subtraction from wrapping when
  // there are fewer folders than the limit.
  size_t skip = count > static_cast<size_t>(limit) ? count - limit : 0;
  // Oldest first, each on top: the newest ends up at the top.
  for (size_t i = skip; i < count; ++i) {
    it->SeekFolder(i);
    std::u16string text = it->FolderText() + u"\n" + it->FolderId() + u"\n" + it->FolderId();
    HOST(168, 4, recentList_, 0, text.c_str(), image);
  }
}

void CGoogleSiteEntryPage::Layout(int clientHeight) {
  PhWindow list = Item(kPageRecentListId);
  auto listRect = GetWindowRectInParent(list);
  if (recentList_ && listRect) {
    int h = static_cast<int>(SendMessage(list, kLbGetItemHeight));
    int items = static_cast<int>(SendMessage(list, kLbGetCount));
    int rows = 3 * h, all = h * std::max(0, items);
    int room = clientHeight - listRect->top - 150;
    // The list takes the height of all its rows, cut to the room left above a 150 pixel reserve,
    // but never less than three rows or all of them if fewer. With 40 pixel rows and 10 items, a
    // room of 250 gives 250, while a room of 50 gives 120.
    int height = std::max(std::min(all, room), std::min(rows, all));
    MoveWindow(list, {listRect->left, listRect->top, listRect->right, listRect->top + height});
    // Read again because the button is placed from the list's new bottom edge.
    listRect = GetWindowRectInParent(list);
  }
  PhWindow button = Item(kPageBrowseButtonId);
  auto buttonRect = GetWindowRectInParent(button);
  if (buttonRect && listRect) {
    // The button is a square of 80 pixels at 96 dots per inch, so 120 at 144.
    int side = 80 * ScreenDotsPerInchX() / 96;
    int top = listRect->bottom + 10;
    MoveWindow(button, {buttonRect->left, top, buttonRect->left + side, top + side});
  }
}

std::u16string CGoogleSiteEntryPage::RefreshToken() {
  // Another flow may have left the registry on another service's type.
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  return registry.GetSiteData(accountKey_);
}

bool CGoogleSiteEntryPage::SignInLost() {
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  if (!registry.SignInUnreadable(accountKey_)) return false;
  TellSignInUnreadable(accountKey_);
  return true;
}

void CGoogleSiteEntryPage::OnBrowse() {
  if (SignInLost()) return;
  // "root" is Drive's alias for the account's top folder. The space separates link from token, the
  // form OpenFolderBrowser takes.
  OpenFolderBrowser(GoogleApiUrl(u"/drive/v2/files/root") + u" " + RefreshToken(), mode_);
}

void CGoogleSiteEntryPage::OnRecentPicked() {
  PhWindow list = Item(kPageRecentListId);
  int row = static_cast<int>(SendMessage(list, kLbGetCurSel));
  if (row < 0) return;
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  std::shared_ptr<CRegistryIterator> it = registry.Iterator();
  if (!it || !it->Seek(accountKey_)) return;
  size_t count = it->FolderCount();
  // The registry may have changed since the rows were made, so the row is checked against the
  // present count; otherwise the subtraction below could wrap.
  if (static_cast<size_t>(row) >= count) return;
  // Undoes the newest-first order: with 12 folders, row 0 is folder 11 and row 3 is folder 8.
  // Counting from the end also stays right when the limit left the oldest folders out of the list.
  it->SeekFolder(count - 1 - row);
  std::u16string link = it->FolderId();
  // Picking the same folder again is a new pick.
  SendMessage(list, kLbSetCurSel, static_cast<std::uintptr_t>(-1));
  if (SignInLost()) return;
  OpenFolderBrowser(link + u" " + RefreshToken(), mode_);
}

void CGoogleSiteEntryPage::Update(CSubject* subject) {
  auto* registry = dynamic_cast<CDocStoreSiteInfoRegistry*>(subject);
  // Without a list there is nothing to refill: before initialisation OnInitDialog will fill it,
  // and after destruction the handle is null.
  if (!registry || !recentList_) return;
  if (unicode::CompareIgnoringCase(registry->GetCurrentSiteKey(), accountKey_) == 0) FillRecentList();
}

std::optional<std::intptr_t> CGoogleSiteEntryPage::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                             std::intptr_t lParam) {
  switch (message) {
    case kMsgSize:
      DefWindowProc(Window(), message, wParam, lParam);
      // The high word of lParam is the new client height: 0x01F40320 means 800 wide and 500 high.
      if (initialised_) Layout(static_cast<int>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFF));
      return 0;
    case kMsgDestroy:
      DefWindowProc(Window(), message, wParam, lParam);
      ReleaseControls();
      return 0;
    case kMsgCommand: {
      int id = CommandId(wParam), code = CommandCode(wParam);
      if (id == kPageBrowseButtonId && code == kButtonClicked) {
        OnBrowse();
        return 0;
      }
      if (id == kPageRecentListId && code == kListBoxSelChange) {
        OnRecentPicked();
        return 0;
      }
      // Commands from the hidden current-folder list are swallowed here; other unmatched commands
      // are reported as unhandled.
      if (id == kPageCurrentListId) return 0;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}
