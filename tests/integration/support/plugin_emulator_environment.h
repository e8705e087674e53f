// One cloud emulator for a whole test program, started before the first test
// and with the plug-in's service settings pointed at it.
#pragma once

#include <gtest/gtest.h>

#include "plugin_emulator.h"

namespace drivetest {

// Register with ::testing::AddGlobalTestEnvironment; Emulator() is the running one.
class CPluginEmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    emulator_ = std::make_unique<CEmulatorHarness>();
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    PointPluginAt(*emulator_);
    current_ = emulator_.get();
  }
  void TearDown() override {
    current_ = nullptr;
    emulator_.reset();
  }
  static CEmulatorHarness* Emulator() { return current_; }

 private:
  std::unique_ptr<CEmulatorHarness> emulator_;
  static inline CEmulatorHarness* current_ = nullptr;
};

}  // namespace drivetest
