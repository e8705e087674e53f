// The plug-in's dialog templates built into window trees, and the mapping
// of dialog units to pixels at 96 and 144 dpi.
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/dialog_templates.h"
#include "windowing_fixture.h"

namespace windowing_test {
namespace {

// Builds the plug-in's dialog templates as window trees and checks them in three ways: item by
// item against the template, as text dumps against stored fixtures, and in pixels at two
// densities. Dialogs are created over the fixture's mainWindow, except the sample dialog, which
// has no owner, and are destroyed by the test that made them. ReadFixture gives an empty string
// for a file it cannot open, so a missing fixture shows up as a mismatch in the comparison.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(DRIVE_TEST_DATA) + "/windowing/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using DialogTemplatesTest = WindowingTest;

TEST_F(DialogTemplatesTest, EveryTemplateBuildsItsControls) {
  for (int id : {kDialogSiteEntryPage, kDialogSiteBrowse, kDialogSignInGoogle}) {
    SCOPED_TRACE(id);
    const DialogTemplate* t = FindPluginDialogTemplate(id);
    ASSERT_NE(t, nullptr);
    WindowHandle dialog = CreateDialogFromTemplate(*t, mainWindow, nullptr);
    ASSERT_NE(dialog, kNoWindow);
    // Equal counts catch surplus children, which the lookup by id below would not notice.
    EXPECT_EQ(GetChildren(dialog).size(), t->items.size());
    for (const DialogItemTemplate& item : t->items) {
      WindowHandle control = GetDialogItem(dialog, item.id);
      ASSERT_NE(control, kNoWindow) << item.id;
      EXPECT_EQ(GetWindowClassName(control), item.className);
      EXPECT_EQ(GetWindowText(control), item.text);
    }
    EXPECT_EQ(GetParent(dialog) == mainWindow, id == kDialogSiteEntryPage) << "only the account page is a child";
    DestroyWindow(dialog);
  }
  EXPECT_EQ(FindPluginDialogTemplate(105), nullptr);
}

TEST_F(DialogTemplatesTest, BrowseDialogRendersAsTheFixtureShows) {
  WindowHandle dialog = CreateDialogFromTemplate(*FindPluginDialogTemplate(kDialogSiteBrowse), mainWindow, nullptr);
  ASSERT_NE(dialog, kNoWindow);
  // The dump marks hidden windows, so the dialog has to be shown before it is compared.
  ShowWindow(dialog, true);
  EXPECT_EQ(DumpWindowTree(dialog), ReadFixture("browse_dialog_96dpi.txt"));
  DestroyWindow(dialog);
}

TEST_F(DialogTemplatesTest, CreationRefusesUnknownClassesAndLetsTheProcedureShapeTheDialog) {
  // A copy, so that the extra item below does not end up in the plug-in's own template.
  DialogTemplate t = *FindPluginDialogTemplate(kDialogSignInGoogle);
  DialogTemplate broken = t;
  // The unknown class comes after the valid items, so a build that stopped there would have
  // windows to clean up.
  broken.items.push_back({9, "NoSuchClass", u"", 0, 0, 10, 10, kStyleVisible, 0});
  EXPECT_EQ(CreateDialogFromTemplate(broken, mainWindow, nullptr), kNoWindow);
  EXPECT_EQ(GetTopLevelWindows(), std::vector<WindowHandle>{mainWindow}) << "nothing half-built is left";

  // A procedure may mirror the dialog while it is being created, and end a
  // modal dialog before it is ever shown.
  int shown = 0;
  std::intptr_t result = RunDialogModal(t, mainWindow, [&](WindowHandle w, std::uint32_t m, std::uintptr_t wp,
                                                           std::intptr_t) -> std::optional<std::intptr_t> {
    // The layout is changed at the earliest message handled here. Answering 1 does not stop the
    // creation: kMsgInitDialog still arrives, and the dump taken then shows the rtl mark.
    if (m == kMsgNcCreate) {
      SetWindowExStyle(w, GetWindowExStyle(w) | kExStyleLayoutRtl);
      return 1;
    }
    if (m == kMsgShowWindow && wp) ++shown;
    if (m == kMsgInitDialog) {
      EXPECT_NE(DumpWindowTree(w).find("Dialog #0 \"Sign In\" [hidden rtl]"), std::string::npos) << DumpWindowTree(w);
      // The 3 passed here comes back as the result of RunDialogModal.
      EndDialog(w, 3);
    }
    return std::nullopt;
  });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(shown, 0) << "a dialog ended during its initialisation is never shown";
  // A modal run that left its owner disabled would lock the user out of the main window.
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
}

// The demo prints this dialog; its picture changes only on purpose.
TEST_F(DialogTemplatesTest, SampleDialogRendersAsTheFixtureShows) {
  WindowHandle dialog = CreateSampleDialog(kNoWindow);
  ASSERT_NE(dialog, kNoWindow);
  EXPECT_EQ(DumpWindowTree(dialog), ReadFixture("sample_dialog_96dpi.txt"));
  // The sample dialog was created after the main window and so stands in front of it; its dump
  // comes first.
  EXPECT_EQ(DumpWindowTree(), DumpWindowTree(dialog) + DumpWindowTree(mainWindow))
      << "the whole screen: top-level windows front first";
  DestroyWindow(dialog);
}

// One density and the pixel rectangles it must produce, each given as left, top, right, bottom.
struct DensityCase {
  int dpi;
  Rect placeholder;   // control 3002 of the sign-in dialog, in the dialog's client area
  Rect client;
  Rect status;        // control 1002
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of DensityCase;
// without it a failure would print the raw bytes.
void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.dpi << " dpi"; }

// The window fixture is not itself parameterised, so the parameter is added through
// WithParamInterface.
class DialogUnitsTest : public WindowingTest, public ::testing::WithParamInterface<DensityCase> {};

// Tahoma 9: at 96 dpi 6 x 14 pixels per 4 x 8 units, at 144 dpi 9 x 22.
TEST_P(DialogUnitsTest, SignInDialogMapsDialogUnitsAtTheDensity) {
  const DensityCase& c = GetParam();
  // Must come before the dialog is created, because its units are turned into pixels while it is
  // built.
  SetScreenDpi(c.dpi);
  WindowHandle dialog = CreateDialogFromTemplate(*FindPluginDialogTemplate(kDialogSignInGoogle), mainWindow, nullptr);
  ASSERT_NE(dialog, kNoWindow);
  EXPECT_EQ(*GetWindowRectInParent(GetDialogItem(dialog, 3002)), c.placeholder);
  EXPECT_EQ(*GetWindowRectInParent(GetDialogItem(dialog, 1002)), c.status);
  EXPECT_EQ(*GetClientRect(dialog), c.client);
  // Each edge is mapped by itself and halves round up. At 96 dpi 7 x 6 / 4 = 10.5 gives 11 and 254
  // x 14 / 8 = 444.5 gives 445; at 144 dpi 7 x 9 / 4 = 15.75 gives 16 and 254 x 22 / 8 = 698.5
  // gives 699.
  EXPECT_EQ(*MapDialogRect(dialog, {7, 7, 288, 254}), c.placeholder);
  DestroyWindow(dialog);
}

// Both rows describe the same units: a client area of 295 x 261 and a status control at 7, 142,
// 288, 150. For instance 142 x 14 / 8 = 248.5 gives 249, and 142 x 22 / 8 = 390.5 gives 391.
INSTANTIATE_TEST_SUITE_P(Densities, DialogUnitsTest,
                         ::testing::Values(DensityCase{96, {11, 12, 432, 445}, {0, 0, 443, 457}, {11, 249, 432, 263}},
                                           DensityCase{144, {16, 19, 648, 699}, {0, 0, 664, 718}, {16, 391, 648, 413}}),
                         [](const ::testing::TestParamInfo<DensityCase>& info) {
                           // Names the runs Dpi96 and Dpi144 instead of 0 and 1; gtest accepts no
                           // spaces or punctuation here.
                           return "Dpi" + std::to_string(info.param.dpi);
                         });

}  // namespace
}  // namespace windowing_test
