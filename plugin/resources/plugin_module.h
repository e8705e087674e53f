// The module record the plug-in hands the host as its "instance": through it
// the host finds the plug-in's string table, images, animation and dialog
// templates inside this module.
#pragma once

#include "plugin_host_sdk.h"

const PhModule* PluginModule();
