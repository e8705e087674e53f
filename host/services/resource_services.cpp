// Categories 21 and 2: the plug-in's resources (string table, dialog
// translation) and its PNG images, read from inside the module through the
// module record it passes as its instance.
#include <png.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/host.h"

namespace {

// One opened handle. The module is borrowed from the plug-in, and closing clears `open` but leaves
// the entry in place.
struct ResourceHandle {
  const PhModule* module;
  int language;
  bool open;
};

// Handles stay valid for the whole process: a plug-in keeps the one its
// string loader opened to the end, across hosts in tests.
std::map<PhHandle, ResourceHandle>& Handles() {
  // Created at the first call and shared by the category 21 services.
  static std::map<PhHandle, ResourceHandle> handles;
  return handles;
}

// Treats a closed handle like an unknown one: both give null.
const PhModule* ModuleOf(PhHandle handle) {
  auto it = Handles().find(handle);
  return it == Handles().end() || !it->second.open ? nullptr : it->second.module;
}

// The size is tested before `find` is read, so a record too short to contain that field is
// refused. A larger record is accepted.
bool UsableModule(const PhModule* module) { return module && module->size >= sizeof(PhModule) && module->find; }

PhHandle Svc_21_0(const PhModule* module) {
  LogServiceCall(21, 0, module);
  if (!UsableModule(module)) return 0;
  // Numbering by count works only because entries are never erased. Open twice, close handle 1 and
  // open again: the map still has two entries and the new handle is 3. If closing erased the
  // entry, the count would drop to 1 and the new handle would overwrite the live handle 2.
  PhHandle handle = Handles().size() + 1;
  Handles()[handle] = {module, 0, true};
  return handle;
}

void Svc_21_1(PhHandle handle) {
  LogServiceCall(21, 1, handle);
  auto it = Handles().find(handle);
  if (it != Handles().end()) it->second.open = false;
}

void Svc_21_2(PhHandle handle, int language) {
  LogServiceCall(21, 2, handle, language);
  auto it = Handles().find(handle);
  if (it != Handles().end()) it->second.language = language;
}

int Svc_21_3() {
  LogServiceCall(21, 3);
  return CurrentHost().Options().uiLanguage;
}

// This host ships no translations: the dialog keeps its template's texts.
void Svc_21_5(PhHandle handle, PhWindow dialog, int templateId) { LogServiceCall(21, 5, handle, dialog, templateId); }

// Returns the full length of the string in bytes, even if less was copied, so a caller can pass a
// null buffer to learn the size. An unknown or closed handle returns 0 and leaves the buffer
// untouched.
int Svc_21_6(PhHandle handle, int id, PhWChar* buffer, int bufferBytes) {
  LogServiceCall(21, 6, handle, id, static_cast<const void*>(buffer), bufferBytes);
  const PhModule* module = ModuleOf(handle);
  if (!module) return 0;
  size_t length = 0;
  const void* text = module->find(PH_RESOURCE_STRING, id, &length);
  if (!text) length = 0;
  // The cast keeps the comparison signed, so a negative size fails here and does not turn into a
  // huge unsigned one.
  if (buffer && bufferBytes >= static_cast<int>(sizeof(PhWChar))) {
    // Room is counted in whole characters less one for the terminator. With two-byte characters, a
    // 12-byte buffer and a 20-byte string, room is 10 bytes: five characters are copied, the zero
    // goes to index 5 and 20 is returned.
    size_t room = (static_cast<size_t>(bufferBytes) / sizeof(PhWChar) - 1) * sizeof(PhWChar);
    size_t copied = std::min(length, room);
    if (copied) std::memcpy(buffer, text, copied);
    buffer[copied / sizeof(PhWChar)] = 0;
  }
  return static_cast<int>(length);
}

PhBitmap Svc_2_50(const PhModule* module, int resourceId) {
  LogServiceCall(2, 50, module, resourceId);
  if (!UsableModule(module)) return nullptr;
  size_t length = 0;
  const void* data = module->find(PH_RESOURCE_PNG, resourceId, &length);
  if (!data) return nullptr;

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, length)) return nullptr;
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer from the format: at 4 bytes a
  // pixel, a 16 by 16 image needs 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for rows packed without gaps, matching the size computed above.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  // Created only after decoding has succeeded, so a broken image leaves no half-filled object
  // behind.
  HostBitmapObject* bitmap = CurrentHost().Objects().bitmaps.Create();
  bitmap->resourceId = resourceId;
  bitmap->width = static_cast<int>(image.width);
  bitmap->height = static_cast<int>(image.height);
  bitmap->rgba = std::move(pixels);
  return reinterpret_cast<PhBitmap>(bitmap);
}

void Svc_2_2(PhBitmap bitmap) {
  LogServiceCall(2, 2, bitmap);
  // Releasing null is silently accepted; a non-null handle that cannot be released is counted.
  if (!CurrentHost().Objects().bitmaps.Release(bitmap) && bitmap) ++CurrentHost().Objects().badHandles;
}

}  // namespace

void RegisterResourceServices(ServiceTable& t) {
  t.Add<PhSvc_21_0>(21, 0, &Svc_21_0);
  t.Add<PhSvc_21_1>(21, 1, &Svc_21_1);
  t.Add<PhSvc_21_2>(21, 2, &Svc_21_2);
  t.Add<PhSvc_21_3>(21, 3, &Svc_21_3);
  t.Add<PhSvc_21_5>(21, 5, &Svc_21_5);
  t.Add<PhSvc_21_6>(21, 6, &Svc_21_6);
}

void RegisterBitmapServices(ServiceTable& t) {
  t.Add<PhSvc_2_50>(2, 50, &Svc_2_50);
  t.Add<PhSvc_2_2>(2, 2, &Svc_2_2);
}
