// Category 20: the application (product, main window, registrations, the
// File-page and ribbon queries). The settings store, documents and the
// recent-documents list have files of their own.
#include "core/host.h"

namespace {

// The text goes into a string object the caller already holds, found by its handle; if the lookup
// fails, nothing is written.
void Svc_20_0(PhByteString out) {
  LogServiceCall(20, 0, out);
  if (auto* s = CurrentHost().Objects().byteStrings.Find(out)) s->bytes = CurrentHost().Options().productName;
}

void Svc_20_2(PhWideString out) {
  LogServiceCall(20, 2, out);
  if (auto* w = CurrentHost().Objects().wideStrings.Find(out)) w->text = CurrentHost().Options().caption;
}

// A record is accepted only when it is non-null and its own size field equals the size this host
// expects, so a record with another layout gets 0 and is not listed. There is no check for
// duplicates: a second call with the same record adds it again.
int Svc_20_21(PhAppEventRecord* record) {
  LogServiceCall(20, 21, record);
  if (!record || record->size != PH_APP_EVENT_RECORD_SIZE) return 0;
  CurrentHost().Registrations().appEvents.push_back(record);
  return 1;
}

int Svc_20_26(PhDocumentEventRecord* record) {
  LogServiceCall(20, 26, record);
  if (!record || record->size != PH_DOCUMENT_EVENT_RECORD_SIZE) return 0;
  CurrentHost().Registrations().documentEvents.push_back(record);
  return 1;
}

PhWindow Svc_20_36() {
  LogServiceCall(20, 36);
  return CurrentHost().MainWindow();
}

int Svc_20_58() {
  LogServiceCall(20, 58);
  return CurrentHost().Options().saveAsPlacesDisabled;
}

int Svc_20_60() {
  LogServiceCall(20, 60);
  return CurrentHost().Options().hasRibbon;
}

// A hook takes two steps, listing and then installing; a null record or one of the wrong size
// reaches neither.
int Svc_20_69(PhMessageHookRecord* record) {
  LogServiceCall(20, 69, record);
  if (!record || record->size != PH_MESSAGE_HOOK_RECORD_SIZE) return 0;
  CurrentHost().Registrations().messageHooks.push_back(record);
  CurrentHost().InstallMessageHook(record);
  return 1;
}

// Plug-ins pass this handle back to category 151 services such as 151/11, which compare it with
// the host's current one.
PhFilePage Svc_20_80(int reserved) {
  LogServiceCall(20, 80, reserved);
  return CurrentHost().FilePage();
}

int Svc_20_100() {
  LogServiceCall(20, 100);
  return CurrentHost().Options().recentFolderCount;
}

int Svc_20_121() {
  LogServiceCall(20, 121);
  return CurrentHost().Options().rightToLeft;
}

}  // namespace

// The numbers here must agree with those each function passes to LogServiceCall, or the log would
// name a different service from the one called.
void RegisterAppServices(ServiceTable& t) {
  t.Add<PhSvc_20_0>(20, 0, &Svc_20_0);
  t.Add<PhSvc_20_2>(20, 2, &Svc_20_2);
  t.Add<PhSvc_20_21>(20, 21, &Svc_20_21);
  t.Add<PhSvc_20_26>(20, 26, &Svc_20_26);
  t.Add<PhSvc_20_36>(20, 36, &Svc_20_36);
  t.Add<PhSvc_20_58>(20, 58, &Svc_20_58);
  t.Add<PhSvc_20_60>(20, 60, &Svc_20_60);
  t.Add<PhSvc_20_69>(20, 69, &Svc_20_69);
  t.Add<PhSvc_20_80>(20, 80, &Svc_20_80);
  t.Add<PhSvc_20_100>(20, 100, &Svc_20_100);
  t.Add<PhSvc_20_121>(20, 121, &Svc_20_121);
}
