// Shared set-up for the window system's tests: a user driver, a host main
// window, and a check that each test leaves no window behind.
#pragma once

#include <gtest/gtest.h>

#include "windowing/controls.h"
#include "windowing/testing/user_driver.h"
#include "windowing/windowing.h"

namespace windowing_test {

using namespace windowing;
using windowing::testing::CUserDriver;

inline std::string Utf8(const std::u16string& s) { return ToUtf8(s); }

class WindowingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScreenDpi(96);
    mainWindow = CreateWindow(kContainerClass, u"Host", kStylePopup | kStyleCaption | kStyleVisible, 0,
                              {100, 100, 900, 700}, kNoWindow, 0);
    ASSERT_NE(mainWindow, kNoWindow);
  }
  void TearDown() override {
    EXPECT_TRUE(driver.Failures().empty()) << driver.FailureText();
    DestroyWindow(mainWindow);
    EXPECT_TRUE(GetTopLevelWindows().empty()) << "left behind:\n" << DumpWindowTree();
    for (WindowHandle w : GetTopLevelWindows()) DestroyWindow(w);
    while (PeekMessage(PeekMode::Remove)) {
    }
    SetScreenDpi(96);
  }

  CUserDriver driver;
  WindowHandle mainWindow = kNoWindow;
};

}  // namespace windowing_test
