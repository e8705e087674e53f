// The desktop host on a display: pdfhost runs a script on real GTK widgets
// (its own private Xvfb, from the launcher), and its screenshots are checked
// by region: the page drawn in the document area, the page turned after a
// rotate, the File page's places. The PNGs stay in gui-artifacts/desktop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "emulator_harness.h"
#include "pdfhost_run.h"
#include "plugin_emulator.h"

namespace {

using hostcli::CRun;
using hostcli::Display;
using hostcli::RunPdfhost;

struct CPixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using CPixbuf = std::unique_ptr<GdkPixbuf, CPixbufUnref>;

// Counts the pixels of a rectangle that are white, and those that are dark (text).
struct CRegion {
  int white = 0, dark = 0, total = 0;
};

CRegion Look(GdkPixbuf* pb, int left, int top, int right, int bottom) {
  CRegion r;
  int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* pixels = gdk_pixbuf_read_pixels(pb);
  for (int y = top; y < bottom && y < gdk_pixbuf_get_height(pb); ++y)
    for (int x = left; x < right && x < gdk_pixbuf_get_width(pb); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      int sum = p[0] + p[1] + p[2];
      ++r.total;
      if (sum >= 3 * 250) ++r.white;
      if (sum <= 3 * 80) ++r.dark;
    }
  return r;
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emulator_ = new drivetest::CEmulatorHarness(drivetest::CEmulatorHarness::COptions{});
    if (emulator_->Running()) drivetest::PointPluginAt(*emulator_);
    // Scripts drive the embedded sign-in dialog; a script cannot play the user's browser.
    setenv("DRIVE_GOOGLE_SIGNIN", "embedded", 1);
    std::filesystem::create_directories(GUI_ARTIFACTS);
  }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the launcher gives every case a display";
    std::string pattern = (std::filesystem::temp_directory_path() / "pdfhost-desktop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::copy_file(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf", Pdf());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Pdf() const { return (folder_ / "Welcome.pdf").string(); }
  static std::string Shot(const std::string& name) { return std::string(GUI_ARTIFACTS) + "/" + name + ".png"; }

  // Plays the script ({pdf}: the document; {shot:NAME}: a screenshot's path).
  CRun Play(std::string script) {
    for (size_t at; (at = script.find("{pdf}")) != std::string::npos;) script.replace(at, 5, Pdf());
    for (size_t at; (at = script.find("{shot:")) != std::string::npos;) {
      size_t end = script.find('}', at);
      script.replace(at, end + 1 - at, Shot(script.substr(at + 6, end - at - 6)));
    }
    std::string path = (folder_ / "script.txt").string();
    std::ofstream(path) << script;
    return RunPdfhost({"--config-dir", (folder_ / "config").string(), "--script", path}, Display::kInherited);
  }

  static CPixbuf Load(const std::string& path) {
    return CPixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  }

  static drivetest::CEmulatorHarness* emulator_;
  std::filesystem::path folder_;
};

drivetest::CEmulatorHarness* Desktop::emulator_ = nullptr;

// The page area: the first page is drawn at 96 dpi, 16 pixels into the
// document area below the menu and the tabs. Welcome.pdf is 300 x 144 points
// (400 x 192 pixels): wide before a rotate, tall after.
constexpr int kPageLeft = 17, kPageTop = 82;

TEST_F(Desktop, TheMainWindowShowsTheDocumentsPage) {
  CRun run = Play("open-file {pdf}\nexpect Welcome.pdf \xE2\x80\x94 1 page(s)\nscreenshot {shot:main-window}\n");
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  CPixbuf shot = Load(Shot("main-window"));
  ASSERT_TRUE(shot);
  EXPECT_GE(gdk_pixbuf_get_width(shot.get()), 1000);
  EXPECT_GE(gdk_pixbuf_get_height(shot.get()), 700);
  CRegion page = Look(shot.get(), kPageLeft + 4, kPageTop + 4, kPageLeft + 396, kPageTop + 188);
  EXPECT_GT(page.white, page.total / 2) << "the page is drawn white";
  EXPECT_GT(page.dark, page.total / 200) << "the page's text is drawn";
  CRegion beside = Look(shot.get(), 600, 300, 900, 500);
  EXPECT_EQ(beside.white, 0) << "nothing but the page is white in the document area";
}

TEST_F(Desktop, RotateAndSaveFromTheMenuTurnThePageAndWriteNewBytes) {
  auto bytes = [&] {
    std::ifstream in(Pdf(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string before = bytes();
  // Through the menu, as a person does it.
  CRun run = Play("open-file {pdf}\nmenu Edit > Rotate Page\nexpect 1 page(s), modified\nscreenshot {shot:rotated}\n"
                  "menu File > Save\nexpect Welcome.pdf (1 page(s), active)\nmenu File > Close\nexpect No document\n");
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string after = bytes();
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("/Rotate 90"), std::string::npos);
  CPixbuf shot = Load(Shot("rotated"));
  ASSERT_TRUE(shot);
  // Tall now: white below where the wide page ended, grey right of where the tall one ends.
  EXPECT_GT(Look(shot.get(), kPageLeft + 20, kPageTop + 250, kPageLeft + 170, kPageTop + 380).white, 100 * 100);
  EXPECT_EQ(Look(shot.get(), kPageLeft + 220, kPageTop + 20, kPageLeft + 380, kPageTop + 180).white, 0);
}

TEST_F(Desktop, FileOpenShowsThePlacesAndTheActionsDialog) {
  CRun run = Play(
      "menu File > Open\nexpect Button #2001 \"Computer\"\nexpect Button #2002 \"+ Google Drive\"\n"
      "screenshot {shot:file-page-open}\n"
      "in-dialog click + Google Drive\nexpect Dialog #0 \"Sign In\"\n"
      "expect Static #1002 \"Please wait while we loading sign-in.\" [hidden]\npress Escape\n"
      "expect Button #2002 \"+ Google Drive\"\nmenu File > Save As\nexpect Static #1999 \"Save As\"\nfile-page saveas\n");
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[action] Google Drive (SaveAsAddPlaceGoogleDocs)"), std::string::npos) << run.out;
  CPixbuf shot = Load(Shot("file-page-open"));
  ASSERT_TRUE(shot);
  // The buttons' column holds text; the pane area beside it is empty.
  EXPECT_GT(Look(shot.get(), 8, 60, 252, 120).dark, 20);
  EXPECT_EQ(Look(shot.get(), 300, 100, 1200, 700).dark, 0);
}

}  // namespace
