// The module's only exported symbol.
#include "plugin_host_sdk.h"
#include "shell/plugin_lifecycle.h"

extern "C" __attribute__((visibility("default"))) int PlugInMain(int* version, PhHandshakeFn* handshakeSlot) {
  return PluginEntry(version, handshakeSlot);
}
