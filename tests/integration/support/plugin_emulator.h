// Pointing the plug-in's service settings at a cloud emulator. The plug-in
// reads where its services are once, from the environment, as it does in a
// user's session, so this comes before anything touches the plug-in.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "emulator_harness.h"

namespace drivetest {

// Points the plug-in's Google service settings and its extra trusted CA at `emu`.
inline void PointPluginAt(const CEmulatorHarness& emu) {
  std::string host = "127.0.0.1:" + std::to_string(emu.Port());
  setenv("DRIVE_GOOGLE_API_HOST", host.c_str(), 1);
  setenv("DRIVE_GOOGLE_ACCOUNTS_HOST", host.c_str(), 1);
  setenv("DRIVE_GOOGLE_TOKEN_URL", ("https://" + host + "/token").c_str(), 1);
  setenv("DRIVE_EXTRA_CA_FILE", emu.CaFile().c_str(), 1);
}

}  // namespace drivetest

