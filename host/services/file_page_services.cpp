// Category 151 and 166/2, 166/3, 166/15, 166/16: the File page, its actions
// and the places plug-ins put on its pages.
#include "core/host.h"
#include "unicode/utf.h"

namespace {

CFilePage* Page(PhFilePage handle) {
  // The null test matters when the host has no File page handle: a null argument would otherwise
  // equal it and be accepted.
  return handle && handle == CurrentHost().FilePage() ? &CurrentHost().FilePageModel() : nullptr;
}

// Turns a plug-in's view handle back into a view by comparing it with the addresses of the two
// known pages. The handle itself is not dereferenced, so a stale or foreign value ends in null. A
// further page with views has to join this list, or its handles would be refused by the 166
// services.
FilePageView* View(PhPageView handle) {
  CFilePage& page = CurrentHost().FilePageModel();
  for (const char* name : {CFilePage::kOpenPage, CFilePage::kSaveAsPage})
    if (FilePageView* view = page.View(name); reinterpret_cast<PhPageView>(view) == handle) return view;
  return nullptr;
}

// The handle is the address of the view, which is what View() compares against later.
PhPageView Svc_151_11(PhFilePage host, const char* pageName) {
  LogServiceCall(151, 11, host, pageName);
  CFilePage* page = Page(host);
  return page && pageName ? reinterpret_cast<PhPageView>(page->View(pageName)) : nullptr;
}

void Svc_151_12(PhFilePage host, const char* pageName) {
  LogServiceCall(151, 12, host, pageName);
  CFilePage* page = Page(host);
  // The page is looked up by name before it is shown, so an unknown name changes nothing and
  // leaves no trace.
  if (page && pageName && page->View(pageName)) {
    page->Show(pageName);
    CurrentHost().AddTrace(std::string("File page shows ") + pageName);
  }
}

int Svc_151_13(PhFilePage host, const char* actionName, const PhWChar* title, PhActionFn action, PhBitmap image,
               int pageIndex, int flags) {
  LogServiceCall(151, 13, host, actionName, title, action, image, pageIndex, flags);
  CFilePage* page = Page(host);
  if (!page || !actionName) return 0;
  // A null title becomes an empty one. Of the image only its presence is passed on: true if the
  // bitmap handle is known, false otherwise.
  return page->AddAction({actionName, title ? title : u"", action, pageIndex,
                          CurrentHost().Objects().bitmaps.Find(image) != nullptr});
}

void Svc_151_14(PhFilePage host) {
  LogServiceCall(151, 14, host);
  if (CFilePage* page = Page(host)) page->Close();
}

// These two take no File page handle, so they work on the host's page model directly; the handle
// returned here is what 151/24 expects.
PhHandle Svc_151_23(PhRemovalHandlerRecord* record) {
  LogServiceCall(151, 23, record);
  return CurrentHost().FilePageModel().AddRemovalHandler(record);
}

void Svc_151_24(PhHandle handle) {
  LogServiceCall(151, 24, handle);
  CurrentHost().FilePageModel().RemoveRemovalHandler(handle);
}

// Adds a place with its pane callbacks and the plug-in's `pane` pointer, which is passed along
// untouched. A view that is not found or a missing name gives 0; a missing title is allowed and
// becomes empty.
int Svc_166_2(PhPageView viewHandle, const char* placeName, const PhWChar* title, PhBitmap image, int placeKind,
              PhCreatePaneFn createPane, PhDestroyPaneFn destroyPane, void* pane) {
  LogServiceCall(166, 2, viewHandle, placeName, title, image, placeKind, createPane, destroyPane, pane);
  FilePageView* view = View(viewHandle);
  if (!view || !placeName) return 0;
  FilePlace place{placeName, title ? title : u"", placeKind, createPane, destroyPane, pane, 0,
                  CurrentHost().Objects().bitmaps.Find(image) != nullptr};
  return CurrentHost().FilePageModel().AddPlace(*view, std::move(place));
}

int Svc_166_3(PhPageView viewHandle, const char* placeName) {
  LogServiceCall(166, 3, viewHandle, placeName);
  FilePageView* view = View(viewHandle);
  // The && chain makes the result exactly 0 or 1 and skips the removal when the view or the name
  // is missing.
  return view && placeName && CurrentHost().FilePageModel().RemovePlace(*view, placeName);
}

// The new flags replace the old value as a whole, so a caller that wants to keep earlier bits must
// pass them again.
void Svc_166_15(PhPageView viewHandle, const char* placeName, int flags) {
  LogServiceCall(166, 15, viewHandle, placeName, flags);
  FilePageView* view = View(viewHandle);
  if (FilePlace* place = view && placeName ? view->Find(placeName) : nullptr) place->flags = flags;
}

// A layout request is only counted on the view; nothing is arranged here.
void Svc_166_16(PhPageView viewHandle) {
  LogServiceCall(166, 16, viewHandle);
  if (FilePageView* view = View(viewHandle)) ++view->layouts;
}

}  // namespace

// Categories 151 and 166 share this function because 166 works on the views that 151/11 hands out.
// 166/9 is registered with the host controls.
void RegisterFilePageServices(ServiceTable& t) {
  t.Add<PhSvc_151_11>(151, 11, &Svc_151_11);
  t.Add<PhSvc_151_12>(151, 12, &Svc_151_12);
  t.Add<PhSvc_151_13>(151, 13, &Svc_151_13);
  t.Add<PhSvc_151_14>(151, 14, &Svc_151_14);
  t.Add<PhSvc_151_23>(151, 23, &Svc_151_23);
  t.Add<PhSvc_151_24>(151, 24, &Svc_151_24);
  t.Add<PhSvc_166_2>(166, 2, &Svc_166_2);
  t.Add<PhSvc_166_3>(166, 3, &Svc_166_3);
  t.Add<PhSvc_166_15>(166, 15, &Svc_166_15);
  t.Add<PhSvc_166_16>(166, 16, &Svc_166_16);
}
