// The plug-in linked in and started by the reference host over a settings
// store of its own (a temporary folder per test), with the sealing key in a
// per-test user folder and a clock the test sets. Restart() is a new process:
// a new host on the same files and a plug-in with fresh process-wide state.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "core/host.h"
#include "linked_plugin_host.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "registry/registry_clock.h"
#include "shell/plugin_lifecycle.h"
#include "util/util_test_env.h"

class PluginStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", temp_ / "user-config");
    SetRegistryClock([this] { return now_; });
    Start();
  }
  void TearDown() override {
    Stop();
    SetRegistryClock({});
    SetGoogleRecentOpenHook({});
    SetOneDriveRecentOpenHook({});
  }
  void Start() {
    HostOptions options = options_;
    options.configFolder = temp_ / "host";
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>(options);
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
  }
  void Stop() {
    if (!host_) return;
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u) << "the plug-in leaked host strings";
    EXPECT_EQ(host_->Objects().badHandles, 0);
    linked_.reset();
    host_ = nullptr;
    ResetSiteRegistry();
    ResetRecentFileList();
  }
  void Restart() {
    Stop();
    Start();
  }

  // Everything SQLite keeps on disk for the store, journal included.
  std::string StoreBytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(temp_ / ("host/settings.db" + std::string(suffix)), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  std::vector<std::string> StoredNames(const std::string& key) { return host_->Settings().Names(key); }

  static CDocStoreSiteInfoRegistry& Google() {
    CDocStoreSiteInfoRegistry& r = GetSiteRegistry();
    r.SetSiteType(kSiteTypeGoogleDrive);
    return r;
  }

  CTempDir temp_;
  CScopedEnv env_;
  HostOptions options_;
  int64_t now_ = 1700000000;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
};
