// Category 20, the recent-documents list: providers, their entries, and the
// provider records whose callbacks hear of the user's pins and removals.
#include <algorithm>

#include "core/host.h"
#include "unicode/utf.h"

namespace {

// Null texts from a plug-in become empty strings, because building a std::string from a null
// pointer is undefined. The list therefore cannot tell a missing text from an empty one.
std::string Bytes(const char* text) { return text ? text : ""; }
std::u16string Wide(const PhWChar* text) { return text ? text : u""; }

// The flags are logged but not passed on to the list.
int Svc_20_86(const char* provider, const char* extension, int flags, const PhWChar* title, int icon) {
  LogServiceCall(20, 86, provider, extension, flags, title, icon);
  return CurrentHost().Recent().RegisterProvider(Bytes(provider), Bytes(extension), Wide(title), icon);
}

// An entry is addressed by provider and entry text together, the same pair 20/142 fills in when
// adding it.
int Svc_20_87(const char* provider, const PhWChar* entry) {
  LogServiceCall(20, 87, provider, entry);
  return CurrentHost().Recent().DropEntry(Bytes(provider), Wide(entry));
}

void Svc_20_89(const char* provider) {
  LogServiceCall(20, 89, provider);
  CurrentHost().Recent().DropProvider(Bytes(provider));
}

void Svc_20_114() {
  LogServiceCall(20, 114);
  CurrentHost().Recent().Redraw();
}

int Svc_20_142(const char* provider, const PhWChar* entry, const PhWChar* display, const PhWChar* shortText,
               PhRecentOpenFn open, int removable, int pinned, int reserved) {
  LogServiceCall(20, 142, provider, entry, display, shortText, open, removable, pinned, reserved);
  // The fields are set one by one by name, as several neighbouring arguments have the same type
  // and would be easy to swap in a positional list. Any non-zero `removable` or `pinned` counts as
  // true.
  RecentEntryInfo info;
  info.provider = Bytes(provider);
  info.entry = Wide(entry);
  info.display = Wide(display);
  info.shortText = Wide(shortText);
  info.open = open;
  info.removable = removable != 0;
  info.pinned = pinned != 0;
  return CurrentHost().Recent().AddEntry(std::move(info));
}

PhHandle Svc_20_143(PhRecentProviderRecord* record) {
  LogServiceCall(20, 143, record);
  // A null record or one of another size gets 0 and does not use up a handle number.
  if (!record || record->size != PH_RECENT_PROVIDER_RECORD_SIZE) return 0;
  HostRegistrations& r = CurrentHost().Registrations();
  PhHandle handle = r.nextProviderHandle++;
  // The list keeps the pointer, not a copy, so the plug-in must keep the record alive until 20/144
  // has removed it.
  r.recentProviders.push_back({handle, record});
  return handle;
}

void Svc_20_144(PhHandle handle) {
  LogServiceCall(20, 144, handle);
  // The record must still be alive while it is unregistered: read it.
  auto& providers = CurrentHost().Registrations().recentProviders;
  // The handle is compared first, so only the matching record is read and the other plug-ins'
  // records are left alone. An unknown handle removes nothing. If the matching record's size no
  // longer holds the expected value, the registration stays in the list.
  std::erase_if(providers, [handle](const HostRegistrations::Provider& p) {
    return p.handle == handle && p.record->size == PH_RECENT_PROVIDER_RECORD_SIZE;
  });
}

}  // namespace

// 20/143 and 20/144 belong together: the handle from the first is the only key the second accepts.
void RegisterRecentServices(ServiceTable& t) {
  t.Add<PhSvc_20_86>(20, 86, &Svc_20_86);
  t.Add<PhSvc_20_87>(20, 87, &Svc_20_87);
  t.Add<PhSvc_20_89>(20, 89, &Svc_20_89);
  t.Add<PhSvc_20_114>(20, 114, &Svc_20_114);
  t.Add<PhSvc_20_142>(20, 142, &Svc_20_142);
  t.Add<PhSvc_20_143>(20, 143, &Svc_20_143);
  t.Add<PhSvc_20_144>(20, 144, &Svc_20_144);
}
