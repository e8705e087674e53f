// Pointing the plug-in's service settings at a cloud emulator. The plug-in
// reads where its services are once, from the environment, as it does in a
// user's session, so this comes before anything touches the plug-in.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "emulator_harness.h"

namespace drivetest {

// Points the plug-in's Google and OneDrive service settings and its extra trusted CA at `emu`.
inline void PointPluginAt(const CEmulatorHarness& emu) {
  std::string host = "127.0.0.1:" + std::to_string(emu.Port());
  setenv("DRIVE_GOOGLE_API_HOST", host.c_str(), 1);
  setenv("DRIVE_GOOGLE_ACCOUNTS_HOST", host.c_str(), 1);
  setenv("DRIVE_GOOGLE_TOKEN_URL", ("https://" + host + "/token").c_str(), 1);
  setenv("DRIVE_ONEDRIVE_AUTH_HOST", host.c_str(), 1);
  setenv("DRIVE_ONEDRIVE_API_HOST", host.c_str(), 1);
  setenv("DRIVE_EXTRA_CA_FILE", emu.CaFile().c_str(), 1);
  // No test starts the user's own browser: a test that plays the browser
  // names its own; elsewhere opening a link fails at once.
  setenv("BROWSER", "/bin/false", 0);
  // A retry waits milliseconds where the product waits seconds.
  setenv("DRIVE_RETRY_BASE_MS", "1", 0);
}

// A private runtime folder for this test process, so that temporary copies
// of documents in tests running side by side never meet.
class CPrivateRuntimeFolder {
 public:
  CPrivateRuntimeFolder() {
    char folder[] = "/tmp/drive-runtime-XXXXXX";
    if (::mkdtemp(folder)) path_ = folder;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~CPrivateRuntimeFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  CPrivateRuntimeFolder(const CPrivateRuntimeFolder&) = delete;
  CPrivateRuntimeFolder& operator=(const CPrivateRuntimeFolder&) = delete;

 private:
  std::string path_;
};

}  // namespace drivetest

