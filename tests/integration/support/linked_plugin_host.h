// A reference host with the plug-in linked into the test program, its
// settings in a private folder unless the options name one, the plug-in's
// process-wide lists started afresh; and the emulator clients that the
// plug-in's credentials name. The destructor closes the documents still
// open, unloads the plug-in and removes the private folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "emulator_harness.h"
#include "core/host.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"

namespace drivetest {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class CLinkedPluginHost {
 public:
  // Options without a config folder get a private one, removed with the
  // host; a folder the caller names outlives it (a restart reads it again).
  explicit CLinkedPluginHost(HostOptions options = {}) {
    if (options.configFolder.empty()) {
      char folder[] = "/tmp/linked-host-XXXXXX";
      if (!::mkdtemp(folder)) return;
      folder_ = folder;
      options.configFolder = folder_;
    }
    host_ = std::make_unique<Host>(options);
    ResetSiteRegistry();
    ResetRecentFileList();
    OpenedDocuments().clear();
    loaded_ = host_->LoadPluginFromEntry(&PluginEntry, "linked plug-in");
  }
  ~CLinkedPluginHost() {
    if (host_) {
      while (!host_->Documents().All().empty())
        host_->CloseDocument(reinterpret_cast<PhDocument>(host_->Documents().All().front().get()));
      host_->UnloadPlugin();
      host_.reset();
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  CLinkedPluginHost(const CLinkedPluginHost&) = delete;
  CLinkedPluginHost& operator=(const CLinkedPluginHost&) = delete;

  bool Loaded() const { return loaded_; }
  Host& operator*() { return *host_; }
  Host* operator->() { return host_.get(); }

  // Registers the plug-in's Google client with the emulator; its id, empty on failure.
  std::string RegisterGoogleClient(const CEmulatorHarness& emu) {
    const DeploymentSettings& s = GetDeploymentSettings();
    std::string id = unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix);
    bool ok = emu.RegisterClient(id, unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret),
                                 {unicode::Utf16ToUtf8(s.googleRedirectUri)});
    return ok ? id : std::string();
  }
  // The same for the plug-in's OneDrive client.
  std::string RegisterOneDriveClient(const CEmulatorHarness& emu) {
    std::string id = unicode::Utf16ToUtf8(GetGoogleDriveApp().oneDriveClientId);
    bool ok = emu.RegisterClient(id, unicode::Utf16ToUtf8(GetGoogleDriveApp().oneDriveClientSecret),
                                 {unicode::Utf16ToUtf8(GetDeploymentSettings().oneDrivePersonalRedirectUri)});
    return ok ? id : std::string();
  }

 private:
  std::string folder_;
  std::unique_ptr<Host> host_;
  bool loaded_ = false;
};

}  // namespace drivetest
