// Category 26 and 20/24, 20/25: documents. The host opens only real PDF files
// and tells the plug-in when one is saved, moved to a new file or closed.
#include "core/host.h"
#include "unicode/utf.h"

namespace {

// Gives null for a handle the document list does not know, which is how the services below reject
// one.
HostDocument* Doc(PhDocument handle) { return CurrentHost().Documents().Find(handle); }

// Only the path affects the opening; the other arguments are just logged. A null path gives a null
// document.
PhDocument Svc_26_0(const PhWChar* path, const char* password, int addToRecent, int flags) {
  LogServiceCall(26, 0, path, password, addToRecent, flags);
  return path ? CurrentHost().OpenDocument(unicode::Utf16ToUtf8(path)) : nullptr;
}

// The result 1 means the handle was known when the call came in; CloseDocument reports nothing
// back here. The save and silent arguments are logged but do not change how the document is
// closed.
int Svc_26_3(PhDocument document, int saveChanges, int silent, int flags) {
  LogServiceCall(26, 3, document, saveChanges, silent, flags);
  if (!Doc(document)) return 0;
  CurrentHost().CloseDocument(document);
  return 1;
}

void Svc_26_8(PhDocument document) {
  LogServiceCall(26, 8, document);
  if (HostDocument* d = Doc(document)) {
    d->modified = true;
    CurrentHost().AddTrace("document " + d->path + " stays marked modified: its content did not reach its store");
  }
}

// Both handles are resolved before anything is written, so on a 0 result the caller's string keeps
// its old text.
int Svc_26_27(PhDocument document, PhWideString path) {
  LogServiceCall(26, 27, document, path);
  HostDocument* d = Doc(document);
  auto* out = CurrentHost().Objects().wideStrings.Find(path);
  if (!d || !out) return 0;
  out->text = unicode::Utf8ToUtf16(d->path);
  return 1;
}

int Svc_26_69(PhDocument document, const PhWChar* path, int f1, int f2, int overwrite, int f4) {
  LogServiceCall(26, 69, document, path, f1, f2, overwrite, f4);
  HostDocument* d = Doc(document);
  if (!d || !path) return 0;
  std::string why;
  // SaveCopy explains a failure through `why`, which goes to the trace only; the plug-in just sees
  // 0. Any non-zero `overwrite` counts as yes.
  bool ok = CurrentHost().Documents().SaveCopy(d, unicode::Utf16ToUtf8(path), overwrite != 0, why);
  if (!ok) CurrentHost().AddTrace("could not save a copy to " + unicode::Utf16ToUtf8(path) + ": " + why);
  return ok;
}

PhDocument Svc_20_24() {
  LogServiceCall(20, 24);
  return DocumentHandle(CurrentHost().Documents().Active());
}

// An unknown document is ignored without a trace line, so a trace entry shows that the handle was
// valid.
void Svc_20_25(PhDocument document) {
  LogServiceCall(20, 25, document);
  if (HostDocument* d = Doc(document)) {
    CurrentHost().Documents().Activate(d);
    CurrentHost().AddTrace("brought " + d->path + " forward");
  }
}

}  // namespace

// The two category 20 services are registered here because they work on the same document list as
// category 26.
void RegisterDocumentServices(ServiceTable& t) {
  t.Add<PhSvc_26_0>(26, 0, &Svc_26_0);
  t.Add<PhSvc_26_3>(26, 3, &Svc_26_3);
  t.Add<PhSvc_26_8>(26, 8, &Svc_26_8);
  t.Add<PhSvc_26_27>(26, 27, &Svc_26_27);
  t.Add<PhSvc_26_69>(26, 69, &Svc_26_69);
  t.Add<PhSvc_20_24>(20, 24, &Svc_20_24);
  t.Add<PhSvc_20_25>(20, 25, &Svc_20_25);
}
