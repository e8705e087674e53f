#include "ui/google_drive_site_browse_dlg.h"

#include <algorithm>

#include "net/net_client.h"

#include "resources/dialog_templates.h"
#include "resources/plugin_module.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_context.h"
#include "base/plugin_messages.h"
#include "base/screen_metrics.h"
#include "ui/browse_strategies.h"
#include "unicode/utf.h"
#include "util/date_value.h"
#include "util/size_text.h"
#include "resources/resource_ids.h"

namespace {

using namespace windowing;

CGoogleDriveSiteBrowseDlg::StrategyFactory& Factory() {
  static CGoogleDriveSiteBrowseDlg::StrategyFactory factory;
  return factory;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int TitleOrder(const DocStoreFileInfo& a, const DocStoreFileInfo& b) {
  return Sign(unicode::CompareIgnoringCase(a.title, b.title));
}

// The parent-folder row stays on top in every order.
bool ParentFirst(const DocStoreFileInfo& a, const DocStoreFileInfo& b, int& out) {
  if (a.noParent && !b.noParent) return out = -1, true;
  if (b.noParent && !a.noParent) return out = 1, true;
  return false;
}

// Folders before files (-1 / 1), or 0 within one group.
int FoldersFirst(const DocStoreFileInfo& a, const DocStoreFileInfo& b) {
  if (a.isFolder == b.isFolder) return 0;
  return a.isFolder ? -1 : 1;
}

// "Loading '%s'" with the folder's title, by the host's text formatter.
std::u16string LoadingText(const std::u16string& title) {
  CHostWideString out;
  std::u16string format = LoadPluginString(kStringLoading);
  HOST(18, 20, out.Get(), format.c_str(), title.c_str());
  return out.Text();
}

int ScaleFactor() { return std::max(1, ScreenDotsPerInchX() / 96); }

}  // namespace

// ---------------------------------------------------------------- orders

int CompareByName(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool ascending) {
  int out = 0;
  if (ParentFirst(a, b, out)) return out;
  int c = FoldersFirst(a, b);
  if (c == 0) c = TitleOrder(a, b);
  return ascending ? c : -c;
}

int CompareByDate(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool newestFirst) {
  int out = 0;
  if (ParentFirst(a, b, out)) return out;
  // Newest first, folders first; equal (or unknown) dates fall back to the title.
  int c = FoldersFirst(a, b);
  if (c == 0) {
    if (IsEarlier(a.modified, b.modified))
      c = 1;
    else if (IsEarlier(b.modified, a.modified))
      c = -1;
    else
      c = TitleOrder(a, b);
  }
  return newestFirst ? c : -c;
}

int CompareBySize(const DocStoreFileInfo& a, const DocStoreFileInfo& b, bool smallestFirst) {
  int out = 0;
  if (ParentFirst(a, b, out)) return out;
  int group = FoldersFirst(a, b);
  if (group != 0) return smallestFirst ? group : -group;
  // Folders have no size: they keep the order of their links either way.
  if (a.isFolder) return Sign(unicode::CompareIgnoringCase(a.selfLink, b.selfLink));
  int c = a.size < b.size ? -1 : (a.size > b.size ? 1 : TitleOrder(a, b));
  return smallestFirst ? c : -c;
}

// ---------------------------------------------------------------- icons

FileIconCache::FileIconCache() : highDpi_(GetPluginContext().highDpi) {
  int side = 16 * ScaleFactor();
  images_ = CImageList(side, side, 8);
  // The parent-folder arrow from the plug-in's icon resource, else the information icon.
  size_t length = 0;
  RgbaBitmap parent;
  if (PluginModule()->find(PH_RESOURCE_ICON, kImageParentFolder, &length)) {
    parent.width = parent.height = side;
    parent.pixels.assign(static_cast<size_t>(side) * side * 4, 0);
    parent.label = "parent folder";
  } else {
    parent = GetSystemIcon(SystemIcon::Information, highDpi_);
  }
  images_.Add(parent);
  RgbaBitmap folder = GetShellFolderIcon(highDpi_);
  if (folder.pixels.empty()) folder = GetSystemIcon(SystemIcon::Information, highDpi_);
  images_.Add(folder);
}

std::u16string FileIconCache::KeyOf(const std::u16string& title) {
  size_t dot = title.find(u'.');
  return dot == std::u16string::npos ? u"file" : title.substr(dot);
}

int FileIconCache::IconFor(const std::u16string& title) {
  std::u16string key = KeyOf(title);
  auto it = byExtension_.find(key);
  if (it != byExtension_.end()) return it->second;
  RgbaBitmap icon = GetShellFileIcon(key == u"file" ? u"file" : u"file" + key, highDpi_);
  int index = icon.pixels.empty() ? -1 : images_.Add(icon);
  if (index < 0) return 1;
  byExtension_[key] = index;
  return index;
}

// ---------------------------------------------------------------- the dialog

void CGoogleDriveSiteBrowseDlg::SetStrategyFactory(StrategyFactory factory) { Factory() = std::move(factory); }

CGoogleDriveSiteBrowseDlg::CGoogleDriveSiteBrowseDlg(const std::u16string& folderLink, BrowseMode mode)
    : CPlugBaseDialog(kDialogSiteBrowse), mode(mode), currentFolder(folderLink) {
  if (Factory()) strategy_ = Factory()(this, mode);
  if (!strategy_) {
    if (mode == kBrowseSaveAs)
      strategy_ = std::make_shared<CGSaveAsStrategy>(this);
    else
      strategy_ = std::make_shared<CGOpenStrategy>(this);
  }
}

CGoogleDriveSiteBrowseDlg::~CGoogleDriveSiteBrowseDlg() {
  if (PhWindow main = HOST(20, 36)) EnableWindow(main, true);
  if (pathLabel_) HOST(169, 6, pathLabel_);
  DestroyWindow();
}

bool CGoogleDriveSiteBrowseDlg::LoadFolder(std::u16string link, std::u16string title, bool setCurrent) {
  // `link` and `title` are copies: they may come from an entry of the
  // listing, which stays as it is until the new one is complete.
  loading_ = true;
  PhWindow list = List();
  bool listWasEnabled = list && IsWindowEnabled(list);
  // The dialog keeps the keyboard while its list is off, so Escape reaches it.
  bool listHadFocus = list && GetFocus() == list;
  if (listHadFocus && Window()) SetFocus(Window());
  if (listWasEnabled) EnableWindow(list, false);

  ProgressBeginText(LoadingText(title));
  ProgressRange(100);
  ProgressStep(10);
  ProgressStep(10);
  // Each page moves the bar half of the way that is left: the number of
  // pages is known only at the last one.
  int progressLeft = 80;
  auto onPage = [this, &progressLeft] {
    int step = progressLeft / 2;
    progressLeft -= step;
    ProgressStep(step);
    return PumpDuringLoad();
  };
  loadCancelled_ = false;
  // While a request waits on the network the dialog's messages keep flowing,
  // so Cancel can end the request there and then.
  net::NetWaitHook outer = net::SetNetWaitHook([this] { return PumpDuringLoad(); });
  DriveListing fresh;
  bool refused = false;
  bool ok = PumpDuringLoad() && ListGoogleFolderItems(link, fresh, refused, onPage);
  if (!ok && refused && !loadCancelled_) ok = LoadFolderByChildren(link, fresh);
  net::SetNetWaitHook(std::move(outer));
  ok = ok && !loadCancelled_;
  if (ok) ProgressStep(progressLeft);
  ProgressEnd();

  if (ok) {
    listing_.swap(fresh);
    currentFolderTitle = title;
    if (setCurrent) currentFolder = HttpUrl(link);
  }
  if (listWasEnabled && IsWindow(list)) EnableWindow(list, true);
  if (listHadFocus && IsWindow(list) && GetFocus() == Window()) SetFocus(list);
  loading_ = false;
  return ok;
}

// The listing where the service refuses files.list: the children's links,
// then one record request per child.
bool CGoogleDriveSiteBrowseDlg::LoadFolderByChildren(const std::u16string& link, DriveListing& fresh) {
  std::vector<std::u16string> childLinks;
  if (!ListGoogleChildren(link + u"/children", childLinks)) return false;
  for (const std::u16string& childLink : childLinks) {
    if (!PumpDuringLoad()) return false;
    HttpUrl url(childLink);
    CGoogleDocsGetSubDirInfoCmd cmd(&url, GetGoogleDriveApp().currentToken.access_token);
    cmd.Execute();
    if (cmd.failed) {
      // The service answered about this one item: leave it out, silently.
      // Without an answer at all (the network is gone) the folder fails.
      const HttpErrorRecord* record = cmd.errorRecordPtr();
      if (record && record->networkErrorCode != 0) return false;
      continue;
    }
    if (!cmd.info.unavailable) fresh[cmd.info.id] = cmd.info;
  }
  return true;
}

bool CGoogleDriveSiteBrowseDlg::PumpDuringLoad() {
  PhWindow dialog = Window();
  // Bounded: input that keeps coming cannot hold the load up for ever.
  for (int i = 0; i < 256 && !loadCancelled_ && dialog && IsWindow(dialog); ++i) {
    std::optional<Message> next = PeekMessage(PeekMode::Keep);
    // A quit, or the close of another window, is for the loops outside.
    if (!next || next->message == kMsgQuit || (next->message == kMsgClose && next->window != dialog)) break;
    // Taken, a key message is addressed to the window with the focus.
    if (std::optional<Message> taken = PeekMessage(PeekMode::Remove)) ProcessMessage(*taken);
  }
  return !loadCancelled_;
}

const DocStoreFileInfo* CGoogleDriveSiteBrowseDlg::RowEntry(int row) const {
  if (row < 0) return nullptr;
  return reinterpret_cast<const DocStoreFileInfo*>(ListViewGetItemData(List(), row));
}

void CGoogleDriveSiteBrowseDlg::FillList() {
  PhWindow list = List();
  ListViewDeleteAllItems(list);
  parentRow_.reset();
  if (!parentFolders_.empty()) {
    parentRow_ = std::make_unique<DocStoreFileInfo>(parentFolders_.back());
    ListViewInsertItem(list, 0, LoadPluginString(kStringParentFolder), 0,
                       reinterpret_cast<std::intptr_t>(parentRow_.get()));
  }
  for (const auto& [id, entry] : listing_) {
    int image = 1;
    if (!entry.isFolder) {
      bool shown = fileTypeFilter == 0 || (fileTypeFilter == 1 && entry.isPdf) || (fileTypeFilter == 2 && entry.isPpdf);
      if (!shown) continue;
      image = icons_ ? icons_->IconFor(entry.title) : 1;
    }
    int row = ListViewInsertItem(list, ListViewGetItemCount(list), entry.title, image,
                                 reinterpret_cast<std::intptr_t>(&entry));
    ListViewSetItemText(list, row, 1, FormatDateText(entry.modified));
    if (!entry.isFolder) ListViewSetItemText(list, row, 2, FormatSizeText(entry.size));
  }
  ListViewSetSortArrow(list, sort_.lastColumn, SortArrow::None);
  sort_ = SortState{};
  SortBy(kSortName, true);
  SetFocus(list);
  if (ListViewGetItemCount(list) > 0)
    ListViewSetItemState(list, 0, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
}

void CGoogleDriveSiteBrowseDlg::SortBy(SortKind kind, bool ascending) {
  PhWindow list = List();
  int column = kind - 1;
  sort_.lastKind = kind;
  sort_.lastColumn = column;
  ListViewSetSortArrow(list, column, ascending ? SortArrow::Up : SortArrow::Down);
  ListViewSortItems(list, [kind, ascending](std::intptr_t x, std::intptr_t y) {
    const auto& a = *reinterpret_cast<const DocStoreFileInfo*>(x);
    const auto& b = *reinterpret_cast<const DocStoreFileInfo*>(y);
    switch (kind) {
      case kSortDate: return CompareByDate(a, b, !ascending);
      case kSortSize: return CompareBySize(a, b, ascending);
      default: return CompareByName(a, b, ascending);
    }
  });
}

void CGoogleDriveSiteBrowseDlg::OnHeaderClick(int column) {
  if (column < 0 || column > 2) return;
  ListViewSetSortArrow(List(), sort_.lastColumn, SortArrow::None);
  SortKind kind = static_cast<SortKind>(column + 1);
  bool* flag = kind == kSortName ? &sort_.nameAscending
                                 : (kind == kSortDate ? &sort_.dateNewestFirst : &sort_.sizeSmallestFirst);
  if (sort_.lastKind == kind) *flag = !*flag;
  // The arrow points up for A to Z, oldest first and smallest first.
  bool ascending = kind == kSortDate ? !*flag : *flag;
  SortBy(kind, ascending);
}

void CGoogleDriveSiteBrowseDlg::OpenRow(int row) {
  const DocStoreFileInfo* found = RowEntry(row);
  if (!found) return;
  // A copy: loading a folder replaces the listing the row points into.
  DocStoreFileInfo entry = *found;
  bool up = found == parentRow_.get();
  if (entry.isFolder) {
    DocStoreFileInfo parent = entry;
    parent.selfLink = currentFolder.Text();
    parent.title = currentFolderTitle;
    parent.noParent = true;
    if (!LoadFolder(entry.selfLink, entry.title, true)) {
      // A cancelled load has ended the dialog with Cancel already.
      if (!loadCancelled_) EndDialog(kBrowseFolderFailed);
      return;
    }
    if (up)
      parentFolders_.pop_back();
    else
      parentFolders_.push_back(parent);
    FillList();
    if (PhWindow main = HOST(20, 36)) EnableWindow(main, false);
    return;
  }
  if (entry.isSupported) {
    strategy_->OpenFile(entry, currentFolderTitle, currentFolder.Text());
    return;
  }
  ShowPluginMessage(LoadPluginString(kStringFileNotPdf), kStyleInformation, Window());
  SetFocus(List());
}

bool CGoogleDriveSiteBrowseDlg::OnInitDialog() {
  CPlugBaseDialog::OnInitDialog();
  strategy_->SetUpDialog();
  strategy_->FillFileTypes();

  icons_ = std::make_unique<FileIconCache>();
  PhWindow list = List();
  ListViewSetImageList(list, ImageListKind::Small, icons_->Images());
  ListViewSetExtendedStyle(list, ListViewGetExtendedStyle(list) | kListViewExFullRowSelect);
  int width = GetWindowRect(list) ? GetWindowRect(list)->Width() : 0;
  ListViewInsertColumn(list, 0, {LoadPluginString(kStringName), width - 275, ColumnAlign::Left, SortArrow::None});
  ListViewInsertColumn(list, 1, {LoadPluginString(kStringDateModified), 150, ColumnAlign::Left, SortArrow::None});
  ListViewInsertColumn(list, 2, {LoadPluginString(kStringSize), 100, ColumnAlign::Left, SortArrow::None});
  FillList();

  pathLabel_ = HOST(166, 9, Window(), kBrowsePathLabelId, PH_CONTROL_LABEL, 0);
  PhWindow label = pathLabel_ ? HOST(169, 1, pathLabel_) : Item(kBrowsePathLabelId);
  SetWindowText(label, LoadPluginString(kStringGoogleDrive));
  if (pathLabel_) {
    CHostBitmap logo(GetPluginContext().highDpi ? kImageDriveLogo32 : kImageDriveLogo24);
    HOST(169, 7, pathLabel_, logo.Get(), 24, 24);
  }
  SetPreTranslateHook(Window(), [this](const Message& m) { return PreTranslate(m); });

  // The first control in tab order gets the focus (the name box in Save As,
  // where the list went last).
  for (PhWindow child : GetChildren(Window())) {
    std::uint32_t s = GetWindowStyle(child);
    if ((s & kStyleTabStop) && (s & kStyleVisible) && !(s & kStyleDisabled)) {
      SetFocus(child);
      break;
    }
  }
  return false;
}

bool CGoogleDriveSiteBrowseDlg::PreTranslate(const Message& m) {
  // Enter in the list is the OK button, and goes no further.
  if (m.message != kMsgKeyDown || m.wParam != kKeyReturn || m.window != List()) return false;
  if (!loading_) strategy_->Accept();
  return true;
}

void CGoogleDriveSiteBrowseDlg::OnNotify(const NotifyHeader& header, std::intptr_t lParam) {
  if (loading_) return;
  if (header.code == kHeaderItemClick) {
    const auto* click = reinterpret_cast<const HeaderClickNotify*>(lParam);
    if (click->button == 0) OnHeaderClick(click->item);
    return;
  }
  if (header.idFrom != kBrowseListId) return;
  const auto* activate = reinterpret_cast<const ItemActivateNotify*>(lParam);
  if (header.code == kNotifyDblClk && activate->item != -1) {
    OpenRow(activate->item);
  } else if (header.code == kNotifyClick && activate->item != -1) {
    const DocStoreFileInfo* entry = RowEntry(activate->item);
    if (entry && entry->isSupported) strategy_->SelectFile(*entry);
  }
}

std::optional<std::intptr_t> CGoogleDriveSiteBrowseDlg::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                                  std::intptr_t lParam) {
  if (message == kMsgNotify && lParam) {
    OnNotify(*reinterpret_cast<const NotifyHeader*>(lParam), lParam);
    return 0;
  }
  // Cancel, Escape or closing the window during a load stops it; the
  // default handling then ends the dialog with Cancel.
  if (loading_ && (message == kMsgClose || (message == kMsgCommand && CommandId(wParam) == kIdCancel)))
    loadCancelled_ = true;
  if (message == kMsgCommand) {
    int id = CommandId(wParam), code = CommandCode(wParam);
    if (id == kIdOk && code == kButtonClicked) {
      if (!loading_) strategy_->Accept();
      return 0;
    }
    if (id == kBrowseFileTypeBoxId && code == kComboSelChange) {
      if (mode != kBrowseSaveAs && !loading_) {
        fileTypeFilter = ComboBoxGetCurSel(FileTypeBox());
        FillList();
      }
      return 0;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- from an account page

bool OpenFolderBrowser(const std::u16string& text, BrowseMode mode) {
  size_t space = text.find(u' ');
  std::u16string link = text.substr(0, space);
  std::u16string refreshToken = space == std::u16string::npos ? u"" : text.substr(space + 1);

  OAuthToken& token = GetGoogleDriveApp().currentToken;
  // On success the token holds the refresh token its access token came from
  // (a new one when the user had to sign in again).
  if (!RefreshGoogleAccessToken(refreshToken, token)) return false;

  HttpUrl folderUrl(link);
  CGoogleDocsGetSubDirInfoCmd cmd(&folderUrl, token.access_token);
  cmd.Execute();
  DocStoreFileInfo folder = cmd.info;
  if (folder.unavailable) {
    ShowPluginError(kStringFolderDeleted);
    return false;
  }
  if (cmd.failed) return false;

  CGoogleDriveSiteBrowseDlg dialog(folder.selfLink, mode);
  dialog.currentFolderTitle = folder.title;
  if (!dialog.LoadFolder(folder.selfLink, folder.title, false)) return false;
  dialog.DoModal();
  return true;
}
