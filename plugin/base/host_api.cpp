/*
 * Holds one host core and plug-in id for the whole process and passes that id along with each
 * lookup; without a core, lookups give null.
 */
#include "base/host_api.h"

namespace {

PhHostCore* g_hostCore = nullptr;
int g_pluginId = 0;

}  // namespace

void SetHostCore(PhHostCore* core, int pluginId) {
  g_hostCore = core;
  g_pluginId = pluginId;
}

PhHostCore* GetHostCore() { return g_hostCore; }
int GetPluginId() { return g_pluginId; }

void* LookupHostService(int category, int selector) {
  if (!g_hostCore || !g_hostCore->lookup) return nullptr;
  return g_hostCore->lookup(category, selector, g_pluginId);
}
