// The plug-in's string table: every user-visible text, by id. The host reads
// it through the module record (see plugin_module.h); the plug-in itself
// loads texts through the host, so a host may translate them.
#pragma once

#include <string_view>

// The text of `id`, or an empty view when the table holds none.
std::u16string_view FindPluginString(int id);
