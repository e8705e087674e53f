// Category 26 and 20/24, 20/25: documents. The host opens only real PDF files
// and tells the plug-in when one is saved, moved to a new file or closed.
#include "host/core/host.h"
#include "unicode/utf.h"

namespace {

HostDocument* Doc(PhDocument handle) { return CurrentHost().Documents().Find(handle); }
PhDocument Handle(HostDocument* document) { return reinterpret_cast<PhDocument>(document); }

PhDocument Svc_26_0(const PhWChar* path, const char* password, int addToRecent, int flags) {
  LogServiceCall(26, 0, path, password, addToRecent, flags);
  return path ? CurrentHost().OpenDocument(Utf16ToUtf8(path)) : nullptr;
}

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

int Svc_26_27(PhDocument document, PhWideString path) {
  LogServiceCall(26, 27, document, path);
  HostDocument* d = Doc(document);
  auto* out = CurrentHost().Objects().wideStrings.Find(path);
  if (!d || !out) return 0;
  out->text = Utf8ToUtf16(d->path);
  return 1;
}

int Svc_26_69(PhDocument document, const PhWChar* path, int f1, int f2, int overwrite, int f4) {
  LogServiceCall(26, 69, document, path, f1, f2, overwrite, f4);
  HostDocument* d = Doc(document);
  if (!d || !path) return 0;
  std::string why;
  bool ok = CurrentHost().Documents().SaveCopy(d, Utf16ToUtf8(path), overwrite != 0, why);
  if (!ok) CurrentHost().AddTrace("could not save a copy to " + Utf16ToUtf8(path) + ": " + why);
  return ok;
}

PhDocument Svc_20_24() {
  LogServiceCall(20, 24);
  return Handle(CurrentHost().Documents().Active());
}

void Svc_20_25(PhDocument document) {
  LogServiceCall(20, 25, document);
  if (HostDocument* d = Doc(document)) {
    CurrentHost().Documents().Activate(d);
    CurrentHost().AddTrace("brought " + d->path + " forward");
  }
}

}  // namespace

void RegisterDocumentServices(ServiceTable& t) {
  t.Add<PhSvc_26_0>(26, 0, &Svc_26_0);
  t.Add<PhSvc_26_3>(26, 3, &Svc_26_3);
  t.Add<PhSvc_26_8>(26, 8, &Svc_26_8);
  t.Add<PhSvc_26_27>(26, 27, &Svc_26_27);
  t.Add<PhSvc_26_69>(26, 69, &Svc_26_69);
  t.Add<PhSvc_20_24>(20, 24, &Svc_20_24);
  t.Add<PhSvc_20_25>(20, 25, &Svc_20_25);
}

// ---- what the user does through the host

PhDocument Host::OpenDocument(const std::string& path) {
  // A file that is open already is brought forward, not opened twice.
  for (const auto& d : documents_.All()) {
    if (d->path == path) {
      documents_.Activate(d.get());
      AddTrace("brought " + path + " forward");
      return Handle(d.get());
    }
  }
  std::string why;
  HostDocument* d = documents_.Open(path, why);
  AddTrace(d ? "opened " + path + " (" + std::to_string(d->pages) + " page(s))" : "cannot open " + path + ": " + why);
  return Handle(d);
}

bool Host::SaveDocument(PhDocument document) {
  HostDocument* d = documents_.Find(document);
  std::string why;
  if (!d || !documents_.Save(d, why)) {
    AddTrace("cannot save: " + why);
    return false;
  }
  AddTrace("saved " + d->path);
  for (PhDocumentEventRecord* r : std::vector(registrations_.documentEvents))
    if (r->documentSaved) r->documentSaved(0, document, 0);
  return true;
}

// The document moves to the new file. Listeners hear, in this order: the old
// file closed (so whatever they keep under the old path is let go before
// anything else), the move with both paths, and then the user's save. A
// Save As onto the document's own path is a Save. A failed Save As fires
// nothing and leaves the document where it was.
bool Host::SaveDocumentAs(PhDocument document, const std::string& path, bool overwrite) {
  HostDocument* d = documents_.Find(document);
  if (!d) return false;
  if (path == d->path) return SaveDocument(document);
  std::u16string oldPath = Utf8ToUtf16(d->path), newPath = Utf8ToUtf16(path);
  std::string why;
  if (!documents_.SaveAs(d, path, overwrite, why)) {
    AddTrace("cannot save " + d->path + " as " + path + ": " + why);
    return false;
  }
  AddTrace("saved " + Utf16ToUtf8(oldPath) + " as " + path);
  auto records = registrations_.documentEvents;
  for (PhDocumentEventRecord* r : records)
    if (r->fileClosed) r->fileClosed(0, oldPath.c_str());
  for (PhDocumentEventRecord* r : records)
    if (r->documentMoved) r->documentMoved(0, document, oldPath.c_str(), newPath.c_str());
  for (PhDocumentEventRecord* r : records)
    if (r->documentSaved) r->documentSaved(0, document, 0);
  return true;
}

void Host::CloseDocument(PhDocument document) {
  HostDocument* d = documents_.Find(document);
  if (!d) return;
  std::u16string path = Utf8ToUtf16(d->path);
  auto records = registrations_.documentEvents;
  for (PhDocumentEventRecord* r : records)
    if (r->documentClosing) r->documentClosing(0, document, 0);
  for (PhDocumentEventRecord* r : records)
    if (r->documentClosing) r->documentClosing(0, document, 1);
  documents_.Close(d);
  AddTrace("closed " + Utf16ToUtf8(path));
  for (PhDocumentEventRecord* r : records)
    if (r->fileClosed) r->fileClosed(0, path.c_str());
}
