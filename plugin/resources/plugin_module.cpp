/*
 * Answers a request for a resource, made by type and number, with a pointer into data that lives
 * as long as the module, so the caller frees nothing.
 */
#include "resources/plugin_module.h"

#include "resources/dialog_templates.h"
#include "resources/embedded_images.h"
#include "resources/string_table.h"

namespace {

const void* FindImage(EmbeddedImageKind kind, int id, size_t* length) {
  for (size_t i = 0; i < kEmbeddedImageCount; ++i) {
    const EmbeddedImage& image = kEmbeddedImages[i];
    if (image.kind == kind && image.id == id) {
      *length = image.size;
      return image.data;
    }
  }
  return nullptr;
}

const void* FindResource(int type, int id, size_t* length) {
  size_t ignored = 0;
  if (!length) length = &ignored;
  *length = 0;
  switch (type) {
    case PH_RESOURCE_STRING: {
      std::u16string_view text = FindPluginString(id);
      // An absent text becomes null, so a caller can tell it by the pointer alone; otherwise the
      // length is in bytes, so "Save" gives 8.
      if (text.empty()) return nullptr;
      *length = text.size() * sizeof(char16_t);
      return text.data();
    }
    case PH_RESOURCE_PNG:
    // Icons have no store of their own: they share the PNG images' numbers.
    case PH_RESOURCE_ICON:
      return FindImage(EmbeddedImageKind::Png, id, length);
    case PH_RESOURCE_GIF:
      return FindImage(EmbeddedImageKind::Gif, id, length);
    case PH_RESOURCE_DIALOG: {
      const windowing::DialogTemplate* dialog = FindPluginDialogTemplate(id);
      if (dialog) *length = sizeof *dialog;
      return dialog;
    }
    default:
      return nullptr;
  }
}

const PhModule kModule = {sizeof(PhModule), &FindResource};

}  // namespace

const PhModule* PluginModule() { return &kModule; }
