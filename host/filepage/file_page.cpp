/*
 * Holds two fixed page views, the places on each, a list of actions shared by both, and at most
 * one shown pane. The pane is remembered by page and place name, and its place is looked up again
 * when the pane is taken down. Selecting a place closes the old pane before making the new one.
 */
#include "filepage/file_page.h"

#include "unicode/utf.h"

// The pointer aims into the places vector, so adding or removing a place can invalidate it.
FilePlace* FilePageView::Find(const std::string& name) {
  for (FilePlace& place : places)
    if (place.name == name) return &place;
  return nullptr;
}

CFilePage::CFilePage() {
  views_.push_back({kOpenPage, {}, 0});
  views_.push_back({kSaveAsPage, {}, 0});
}

FilePageView* CFilePage::View(const std::string& pageName) {
  for (FilePageView& view : views_)
    if (view.pageName == pageName) return &view;
  return nullptr;
}

bool CFilePage::AddAction(FileAction action) {
  if (action.name.empty() || !action.action) return false;
  // An action whose name is known is overwritten and keeps its position in the list.
  for (FileAction& existing : actions_)
    if (existing.name == action.name) return existing = action, true;
  actions_.push_back(std::move(action));
  return true;
}

bool CFilePage::AddPlace(FilePageView& view, FilePlace place) {
  // Names are unique within one view only; the other page may hold a place of the same name.
  if (place.name.empty() || view.Find(place.name)) return false;
  view.places.push_back(std::move(place));
  return true;
}

bool CFilePage::RemovePlace(FilePageView& view, const std::string& name) {
  for (auto it = view.places.begin(); it != view.places.end(); ++it) {
    if (it->name != name) continue;
    // Must come before the erase, because ClosePane looks the place up to reach its destroyPane
    // callback.
    if (panePage_ == view.pageName && paneName_ == name) ClosePane();
    view.places.erase(it);
    return true;
  }
  return false;
}

PhHandle CFilePage::AddRemovalHandler(PhRemovalHandlerRecord* record) {
  // The pointer itself is stored, so the record must outlive its registration. Handles start at 1,
  // which leaves 0 to mean refused.
  if (!record || record->size != PH_REMOVAL_HANDLER_RECORD_SIZE) return 0;
  removalHandlers_[nextHandle_] = record;
  return nextHandle_++;
}

void CFilePage::RemoveRemovalHandler(PhHandle handle) { removalHandlers_.erase(handle); }

void CFilePage::Show(const std::string& pageName) {
  open_ = true;
  shownPage_ = pageName;
}

PhWindow CFilePage::SelectPlace(const std::string& pageName, const std::string& name, PhWindow container) {
  FilePageView* view = View(pageName);
  FilePlace* place = view ? view->Find(name) : nullptr;
  if (!place) return 0;
  // An unknown place has already returned, leaving the shown pane alone. Selecting the current
  // place again destroys its pane and makes a fresh one.
  ClosePane();
  Show(pageName);
  panePage_ = pageName;
  paneName_ = name;
  paneWindow_ = place->createPane ? place->createPane(container, place->pane) : 0;
  return paneWindow_;
}

void CFilePage::ClosePane() {
  FilePageView* view = panePage_.empty() ? nullptr : View(panePage_);
  FilePlace* place = view ? view->Find(paneName_) : nullptr;
  if (place && place->destroyPane) place->destroyPane(0, place->pane);
  panePage_.clear();
  paneName_.clear();
  paneWindow_ = 0;
}

// Goes round ClosePane, which would call destroyPane. nextHandle_ keeps counting, so an old handle
// is not issued again.
void CFilePage::Forget() {
  panePage_.clear();
  paneName_.clear();
  paneWindow_ = 0;
  for (FilePageView& view : views_) view.places.clear();
  actions_.clear();
  removalHandlers_.clear();
}

std::vector<std::string> CFilePage::Render() const {
  std::vector<std::string> lines;
  for (const FilePageView& view : views_) {
    lines.push_back(view.pageName + ":");
    // Index 0 puts an action on the Open page, and any other index puts it on the Save As page.
    for (const FileAction& action : actions_)
      if ((action.pageIndex == 0) == (view.pageName == kOpenPage))
        lines.push_back("  [action] " + unicode::Utf16ToUtf8(action.title) + " (" + action.name + ")");
    for (const FilePlace& place : view.places)
      lines.push_back("  [place] " + unicode::Utf16ToUtf8(place.title) + " (" + place.name + ")" +
                      (place.flags & 1 ? " removable" : ""));
  }
  return lines;
}
