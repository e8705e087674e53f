// Category 20, the settings store: write, read, count, enumerate and delete
// values. Texts arrive and leave as UTF-16 and are kept as UTF-8.
#include "core/host.h"
#include "unicode/utf.h"

namespace {

// The null check lets the conversion be used on any argument; the services below still refuse null
// keys and names themselves.
std::string Utf8(const PhWChar* text) { return text ? unicode::Utf16ToUtf8(text) : std::string(); }

// Counts a non-null handle that is not found. The callers resolve the string before checking the
// key, so a bad handle is counted even if the key is null too.
HostWideStringObject* Wide(PhWideString handle) {
  HostWideStringObject* w = CurrentHost().Objects().wideStrings.Find(handle);
  if (!w && handle) ++CurrentHost().Objects().badHandles;
  return w;
}

int Svc_20_47(const PhWChar* key, const PhWChar* name, const PhWChar* data) {
  LogServiceCall(20, 47, key, name, data);
  // Null data is refused, but an empty text is passed on and can be stored as a value.
  if (!key || !name || !data) return 0;
  return CurrentHost().Settings().Write(Utf8(key), Utf8(name), Utf8(data));
}

int Svc_20_50(const PhWChar* key, const PhWChar* name, PhWideString data) {
  LogServiceCall(20, 50, key, name, data);
  HostWideStringObject* out = Wide(data);
  if (!key || !name || !out) return 0;
  std::optional<std::string> value = CurrentHost().Settings().Read(Utf8(key), Utf8(name));
  // A missing value returns 0 and leaves the caller's string as it was, so it can be told apart
  // from a value that is empty.
  if (!value) return 0;
  out->text = unicode::Utf8ToUtf16(*value);
  return 1;
}

int Svc_20_51(const PhWChar* key) {
  LogServiceCall(20, 51, key);
  return key ? CurrentHost().Settings().Count(Utf8(key)) : 0;
}

// Yields the name of a value, not its data; the name can then be passed to 20/50 with the same
// key. An index without a value returns 0.
int Svc_20_52(const PhWChar* key, int index, PhWideString name) {
  LogServiceCall(20, 52, key, index, name);
  HostWideStringObject* out = Wide(name);
  if (!key || !out) return 0;
  std::optional<std::string> value = CurrentHost().Settings().NameAt(Utf8(key), index);
  if (!value) return 0;
  out->text = unicode::Utf8ToUtf16(*value);
  return 1;
}

int Svc_20_53(const PhWChar* key) {
  LogServiceCall(20, 53, key);
  return key ? CurrentHost().Settings().DeleteKey(Utf8(key)) : 0;
}

// Both parts are required, so a null name does not fall back to deleting the whole key, which is
// 20/53.
int Svc_20_54(const PhWChar* key, const PhWChar* name) {
  LogServiceCall(20, 54, key, name);
  return key && name ? CurrentHost().Settings().DeleteValue(Utf8(key), Utf8(name)) : 0;
}

}  // namespace

// The functions share the CurrentHost().Settings() store, so a value written by 20/47 is what
// 20/50 looks up.
void RegisterSettingsServices(ServiceTable& t) {
  t.Add<PhSvc_20_47>(20, 47, &Svc_20_47);
  t.Add<PhSvc_20_50>(20, 50, &Svc_20_50);
  t.Add<PhSvc_20_51>(20, 51, &Svc_20_51);
  t.Add<PhSvc_20_52>(20, 52, &Svc_20_52);
  t.Add<PhSvc_20_53>(20, 53, &Svc_20_53);
  t.Add<PhSvc_20_54>(20, 54, &Svc_20_54);
}
