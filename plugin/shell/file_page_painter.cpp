/*
 * Puts Google Drive on the host's File page: the two "add a place" actions and, for each account,
 * a place on the Open page and one on the Save As page. Install registers all of this, and from
 * then on the site registry reports changes through Update, while the host reports a removal by
 * the user through PlaceRemoved. The painter owns the panes in panes_, keyed by place name, and
 * the host gets raw pointers to them. So a place has to leave the host before its pane is
 * destroyed, an order that RemovePlaces and Shutdown both keep.
 */
#include "shell/file_page_painter.h"

#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "resources/plugin_module.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_context.h"
#include "base/plugin_messages.h"
#include "ui/add_google_account.h"
#include "ui/google_site_entry_page.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

// One row for each File page. The mode is handed to the pane when it is made and later used to
// find the pane that belongs to this page.
struct PageRow {
  const char* pageName;
  int placeKind;
  int mode;
  const char* actionName;
  int actionPageIndex;
};
constexpr PageRow kRows[] = {
    {"File_Main_FilePageOpen", 2, 0, "OpenAddPlaceGoogleDocs", 0},
    {"File_Main_FilePageSaveAs", 1, 1, "SaveAsAddPlaceGoogleDocs", 1},
};

constexpr char16_t kGooglePrefix[] = u"Google_";
constexpr char16_t kOneDrivePrefix[] = u"OneDrive-Personal_";

// Holds the single painter. ShutdownFilePagePainter empties the slot, and the next
// GetFilePagePainter call fills it with a new one.
std::unique_ptr<CFilePageUIPainter>& PainterSlot() {
  static std::unique_ptr<CFilePageUIPainter> painter;
  return painter;
}

// The place name as a host byte string, made as the host expects it.
CHostByteString PlaceNameBytes(const std::u16string& name) {
  CHostByteString bytes;
  CHostWideString wide(name);
  HOST(17, 5, bytes.Get(), wide.Get());
  return bytes;
}

void OpenAction(uintptr_t) { AddGoogleAccount(0); }
void SaveAsAction(uintptr_t) { AddGoogleAccount(1); }

// Called by the host with the pane pointer given in AddPlace. Returns 0 when there is no pane or
// its window could not be created.
PhWindow CreatePane(PhWindow parent, void* pane) {
  auto* page = static_cast<CGoogleSiteEntryPage*>(pane);
  if (!page || !page->Create(parent)) return 0;
  return page->Window();
}

// Destroys only the window. The page object stays in panes_, where RefreshPlaces can hand it to
// the host again.
void DestroyPane(uintptr_t, void* pane) {
  if (pane) static_cast<CGoogleSiteEntryPage*>(pane)->DestroyWindow();
}

// The user removed a place from the File page: for an account place, ask
// first, then forget the account, its places and its recent documents.
void PlaceRemoved(uintptr_t, const char* placeNameBytes) {
  // A null name becomes empty text, which fails the prefix test below and is ignored like any
  // place that is not a Google account.
  CHostByteString bytes(placeNameBytes ? placeNameBytes : "");
  CHostWideString wide;
  HOST(18, 45, wide.Get(), bytes.Get());
  std::u16string placeName = wide.Text();
  std::u16string_view prefix(kGooglePrefix);
  if (placeName.size() < prefix.size() || unicode::CompareIgnoringCase(std::u16string_view(placeName).substr(0, prefix.size()), prefix) != 0)
    return;
  if (ShowPluginMessage(LoadPluginString(kStringRemoveAccount), kStyleYesNo) != kButtonYes) return;
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  // RemovePlaces reads the site type from this registry and takes places off the host only for a
  // known type, so it must be set first.
  registry.SetSiteType(kSiteTypeGoogleDrive);
  // The places are ours, named with our prefix, whatever case the host reported.
  std::u16string key = placeName.substr(prefix.size());
  // A reported "GOOGLE_k1" gives the key "k1" and the name "Google_k1", the spelling under which
  // AddAccountPlaces stored the panes.
  GetFilePagePainter().RemovePlaces(kGooglePrefix + key, &registry);
  registry.RemoveSite(key);
  RecentFileList& recent = GetRecentFileList();
  recent.SetSiteType(kSiteTypeGoogleDrive);
  recent.RemoveAccountFiles(key);
}

}  // namespace

CFilePageUIPainter::CFilePageUIPainter() {
  // From here on registry changes reach Update. The flag lets Shutdown detach exactly once.
  GetSiteRegistry().Attach(this);
  attached_ = true;
}

CFilePageUIPainter::~CFilePageUIPainter() = default;

CFilePageUIPainter& GetFilePagePainter() {
  // The registry first, so that it is made, and destroyed, around the painter
  // even when a host leaves the process without unloading the plug-in.
  GetSiteRegistry();
  auto& painter = PainterSlot();
  if (!painter) painter = std::make_unique<CFilePageUIPainter>();
  return *painter;
}

void FilePageInstall(uintptr_t) { GetFilePagePainter().Install(); }

void ShutdownFilePagePainter() {
  auto& painter = PainterSlot();
  // The slot is read directly, since GetFilePagePainter would create a painter just to shut it
  // down.
  if (!painter) return;
  painter->Shutdown();
  painter.reset();
}

void CFilePageUIPainter::Install() {
  if (installed_) return;
  PhFilePage host = HOST(20, 80, 0);
  if (!host) {
    // Without a File page the work still counts as done, so later calls return at once until
    // Shutdown clears the flag.
    installed_ = true;
    return;
  }
  PhBitmap bitmap = HOST(2, 50, PluginModule(), kImageDriveLogo32);
  std::u16string title = u"Google Drive";
  if (bitmap) HOST(151, 13, host, kRows[0].actionName, title.c_str(), &OpenAction, bitmap, 0, 0);
  if (!HOST(20, 58)) HOST(151, 13, host, kRows[1].actionName, title.c_str(), &SaveAsAction, bitmap, 1, 0);

  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  registry.ReloadSites();
  std::shared_ptr<CRegistryIterator> accounts = registry.Iterator();
  for (accounts->Reset(); !accounts->AtEnd(); accounts->Next()) AddAccountPlaces(accounts->CurrentKey());

  // The host is given the address of this record, so it lives in a member. Shutdown gives the
  // handle back before it frees the record.
  removalRecord_ = std::make_unique<PhRemovalHandlerRecord>();
  removalRecord_->size = PH_REMOVAL_HANDLER_RECORD_SIZE;
  removalRecord_->placeRemoved = &PlaceRemoved;
  removalHandle_ = HOST(151, 23, removalRecord_.get());
  if (bitmap) HOST(2, 2, bitmap);
  installed_ = true;
}

void CFilePageUIPainter::AddPlace(PhPageView view, const std::u16string& placeName, const std::u16string& key,
                                  int placeKind, CGoogleSiteEntryPage* pane, bool googlePlace, int imageId) {
  PhBitmap bitmap = HOST(2, 50, PluginModule(), imageId);
  CHostByteString name = PlaceNameBytes(placeName);
  // The pane pointer comes back as the last argument of both callbacks, which cast it to
  // CGoogleSiteEntryPage; it must be passed as exactly that type.
  HOST(166, 2, view, name.Chars(), key.c_str(), bitmap, placeKind, &CreatePane, &DestroyPane,
       static_cast<void*>(pane));
  if (googlePlace) HOST(166, 15, view, name.Chars(), 1);
  HOST(166, 16, view);
  if (bitmap) HOST(2, 2, bitmap);
}

// Makes the panes as well as the places: the key "k1" adds two entries named "Google_k1", with
// modes 0 and 1. A second call for the same key would add two more, so changes to a known account
// go through RefreshPlaces instead.
bool CFilePageUIPainter::AddAccountPlaces(const std::u16string& key) {
  PhFilePage host = HOST(20, 80, 0);
  if (!host) return false;
  int image = GetPluginContext().highDpi ? kImageDriveLogo48 : kImageDriveLogo32;
  for (const PageRow& row : kRows) {
    std::u16string placeName = kGooglePrefix + key;
    auto pane = std::make_unique<CGoogleSiteEntryPage>(key, static_cast<BrowseMode>(row.mode));
    // Taken before the move below, which leaves pane empty. The address stays valid because only
    // ownership changes.
    CGoogleSiteEntryPage* raw = pane.get();
    panes_.emplace(placeName, PaneRecord{std::move(pane), row.mode});
    PhPageView view = HOST(151, 11, host, row.pageName);
    // The pane is already stored at this point, so a later RefreshPlaces can still show it once
    // the host has this page.
    if (!view) continue;
    AddPlace(view, placeName, key, row.placeKind, raw, true, image);
  }
  return true;
}

// Takes the place off each page and adds it again with the pane it already has. The registry's
// current site type decides the prefix and the logo, and any other type is ignored. A name with no
// stored pane is only taken off.
void CFilePageUIPainter::RefreshPlaces(const std::u16string& key) {
  PhFilePage host = HOST(20, 80, 0);
  if (!host) return;
  std::u16string siteType = GetSiteRegistry().GetSiteType();
  bool google = siteType == kSiteTypeGoogleDrive;
  if (!google && siteType != u"OneDrive-Personal") return;
  std::u16string placeName = (google ? kGooglePrefix : kOneDrivePrefix) + key;
  bool high = GetPluginContext().highDpi;
  int image = google ? (high ? kImageDriveLogo48 : kImageDriveLogo32)
                     : (high ? kImageServiceLogo48 : kImageServiceLogo32);
  for (const PageRow& row : kRows) {
    PhPageView view = HOST(151, 11, host, row.pageName);
    if (!view) continue;
    CHostByteString name = PlaceNameBytes(placeName);
    HOST(166, 3, view, name.Chars());
    // The range holds the panes of both pages; comparing modes keeps the Save As pane off the Open
    // page and the other way round.
    auto [first, last] = panes_.equal_range(placeName);
    for (auto it = first; it != last; ++it)
      if (it->second.mode == row.mode) AddPlace(view, placeName, key, row.placeKind, it->second.pane.get(), google, image);
  }
}

// Removes the place from the host's pages only; the panes stay in panes_.
void CFilePageUIPainter::TakePlaceOff(const std::u16string& placeName) {
  PhFilePage host = HOST(20, 80, 0);
  if (!host) return;
  for (const PageRow& row : kRows) {
    PhPageView view = HOST(151, 11, host, row.pageName);
    if (!view) continue;
    CHostByteString name = PlaceNameBytes(placeName);
    HOST(166, 3, view, name.Chars());
  }
}

// With a registry the panes are destroyed too; with null the places only leave the host and the
// panes are kept. Erasing a name that is not there does nothing, so a repeated call does no harm
// to panes_.
void CFilePageUIPainter::RemovePlaces(const std::u16string& placeName, CDocStoreSiteInfoRegistry* registry) {
  std::u16string siteType = registry ? registry->GetSiteType() : GetSiteRegistry().GetSiteType();
  if (siteType == kSiteTypeGoogleDrive || siteType == u"OneDrive-Personal") TakePlaceOff(placeName);
  if (registry) panes_.erase(placeName);  // each page detaches itself as it goes
}

// A change moves the account's places out and in again; an eviction removes them.
void CFilePageUIPainter::Update(CSubject* subject) {
  // Subjects other than the site registry give null here and are ignored.
  auto* registry = dynamic_cast<CDocStoreSiteInfoRegistry*>(subject);
  if (!registry) return;
  if (registry->SiteRemoved()) {
    std::u16string prefix = registry->GetSiteType() == u"OneDrive-Personal" ? kOneDrivePrefix : kGooglePrefix;
    // Passing the registry is what makes RemovePlaces destroy the panes as well. The key "k1"
    // becomes "Google_k1" or "OneDrive-Personal_k1".
    RemovePlaces(prefix + registry->GetCurrentSiteKey(), registry);
  } else {
    RefreshPlaces(registry->GetCurrentSiteKey());
  }
}

void CFilePageUIPainter::Shutdown() {
  // Places out first: the host closes a pane on show through its destroy
  // callback, which needs the pane alive.
  for (auto it = panes_.begin(); it != panes_.end(); it = panes_.upper_bound(it->first)) TakePlaceOff(it->first);
  if (removalHandle_) {
    HOST(151, 24, removalHandle_);
    removalHandle_ = 0;
  }
  removalRecord_.reset();
  panes_.clear();  // each page leaves the registry and destroys its window
  // Detaching comes after the panes are gone. With the handle and flags cleared, a second Shutdown
  // finds nothing left to do, and Install can run again.
  if (attached_) {
    GetSiteRegistry().Detach(this);
    attached_ = false;
  }
  installed_ = false;
}
