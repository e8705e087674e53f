// The plug-in's way to the host: the HostCore and plug-in id from the
// handshake, and one call helper that looks a service up anew at every call.
//
//   HOST(17, 0)                    -> PhByteString, the host's new byte string
//   HOST(30, 3, text, 0x10, ...)   -> the button pressed
//
// A service the host does not offer is skipped: the call does nothing and
// yields a zero result, so an older host degrades instead of crashing.
#pragma once

#include <type_traits>
#include <utility>

#include "plugin_host_sdk.h"

// Set by the handshake; cleared at unload.
void SetHostCore(PhHostCore* core, int pluginId);
PhHostCore* GetHostCore();
int GetPluginId();

// The address of service (category, selector), or null.
void* LookupHostService(int category, int selector);

template <typename Fn, typename... Args>
auto CallHostService(int category, int selector, Args&&... args) {
  using Result = std::invoke_result_t<Fn, Args...>;
  auto fn = reinterpret_cast<Fn>(LookupHostService(category, selector));
  if (!fn) {
    if constexpr (std::is_void_v<Result>)
      return;
    else
      return Result{};
  }
  return fn(std::forward<Args>(args)...);
}

#define HOST(category, selector, ...) \
  CallHostService<PhSvc_##category##_##selector>(category, selector __VA_OPT__(, ) __VA_ARGS__)
