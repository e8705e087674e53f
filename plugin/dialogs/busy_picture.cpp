/*
 * Finds a GIF among the module's resources and passes its bytes to the picture control.
 */
#include "dialogs/busy_picture.h"

#include "resources/plugin_module.h"

bool LoadPictureResource(picture::CPictureEx& picture, int resourceId) {
  size_t length = 0;
  const void* data = PluginModule()->find(PH_RESOURCE_GIF, resourceId, &length);
  if (!data) return false;
  return picture.Load(data, length);
}
