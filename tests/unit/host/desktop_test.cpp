// The desktop host's window without a display: the close box ends the main
// loop and leaves the windows for the host to take down; File > Open shows
// the File page's buttons and Back returns to the documents; the status bar
// tells the active document and its state.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/desktop.h"
#include "core/host.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace {

TEST(DesktopWindow, TheCloseBoxEndsTheLoopAndKeepsTheWindows) {
  Host host;
  CDesktop desktop(host);
  windowing::PostMessage(host.MainWindow(), windowing::kMsgClose);
  EXPECT_EQ(windowing::RunModalLoop(host.MainWindow()), 0);
  EXPECT_TRUE(windowing::IsWindow(host.MainWindow())) << "the host destroys its window after the plug-in unloads";
  EXPECT_TRUE(windowing::IsWindow(desktop.StatusText()));
}

TEST(DesktopWindow, FileOpenShowsTheFilePageAndBackTheDocuments) {
  Host host;
  CDesktop desktop(host);
  std::string pdf = std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf";
  ASSERT_NE(host.OpenDocument(pdf), nullptr);
  desktop.Refresh();
  EXPECT_EQ(windowing::GetWindowText(desktop.StatusText()), u"Welcome.pdf \u2014 1 page(s)");
  ASSERT_TRUE(desktop.RotateActive());
  EXPECT_EQ(windowing::GetWindowText(desktop.StatusText()), u"Welcome.pdf \u2014 1 page(s), modified");

  desktop.ShowFilePage(CFilePage::kOpenPage);
  EXPECT_TRUE(windowing::IsWindowVisible(desktop.FilePageWindow()));
  std::vector<std::u16string> texts;
  for (windowing::WindowHandle child : windowing::GetChildren(desktop.FilePageWindow()))
    texts.push_back(windowing::GetWindowText(child));
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Computer"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Open"), texts.end());
  EXPECT_FALSE(desktop.ChoosePlace(CDesktop::kComputerPlace)) << "no file chooser without a display";
  desktop.ShowDocuments();
  EXPECT_FALSE(windowing::IsWindowVisible(desktop.FilePageWindow()));
  EXPECT_FALSE(host.FilePageModel().IsOpen());
  host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().Active()));
}

}  // namespace
