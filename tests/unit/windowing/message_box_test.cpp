// Message boxes: the buttons and icon of each style, and their answers.
#include <ostream>
#include <string>
#include <vector>

#include "windowing_fixture.h"

namespace windowing_test {
namespace {

// Runs a message box for each row of a table and checks its texts, buttons, icon, the state of its
// owner and the answer returned. MessageBox does not return until the box is answered, so the
// steps that inspect and answer it are queued on driver beforehand and run while the box is open.
// A row answers by keys, by a button click, or by keys that must leave the box open followed by a
// click. A separate test covers boxes without an owner and the close box.
struct BoxCase {
  const char* name;
  std::uint32_t style;
  std::string buttons;   // "id text, id text"
  const char* icon;      // nullptr: none
  std::vector<std::uintptr_t> keys;   // pressed in order (0: none)
  int click;             // button clicked after the keys (0: none)
  int expected;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxTest : public WindowingTest, public ::testing::WithParamInterface<BoxCase> {};

// Lists the buttons in child order and skips the text and icon controls, giving "6 Yes, 7 No" for
// a Yes/No box. A wrong order therefore fails the comparison as well.
std::string Buttons(WindowHandle box) {
  std::string out;
  for (WindowHandle c : GetChildren(box)) {
    if (GetWindowClassName(c) != kButtonClass) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(GetWindowId(c)) + " " + Utf8(GetWindowText(c));
  }
  return out;
}

TEST_P(MessageBoxTest, ShowsTheStylesButtonsAndAnswersWithTheButtonPressed) {
  const BoxCase& c = GetParam();
  driver.Then([&](CUserDriver& d) {
    WindowHandle box = d.MessageBoxWindow();
    ASSERT_NE(box, kNoWindow);
    EXPECT_EQ(GetOwner(box), mainWindow);
    // The owner must not take input while the box is open; the end of the test checks that it is
    // enabled again.
    EXPECT_FALSE(IsWindowEnabled(mainWindow));
    EXPECT_EQ(Utf8(GetWindowText(box)), "Caption");
    EXPECT_EQ(Utf8(GetWindowText(GetDialogItem(box, kMessageBoxTextId))), "Line one\r\nLine two");
    EXPECT_EQ(Buttons(box), c.buttons);
    WindowHandle icon = GetDialogItem(box, kMessageBoxIconId);
    if (c.icon) {
      EXPECT_EQ(Utf8(GetWindowText(icon)), c.icon);
    } else {
      EXPECT_EQ(icon, kNoWindow);
    }
    for (std::uintptr_t key : c.keys) d.PressKey(key);
  });
  if (c.click) {
    // A step of its own, so the keys take effect before the click. In the Yes/No case Escape must
    // leave the box open for this step to find.
    driver.Then([&](CUserDriver& d) {
      ASSERT_NE(d.MessageBoxWindow(), kNoWindow) << "the keys must not have closed the box";
      d.AnswerMessageBox(c.click);
    });
  }
  EXPECT_EQ(MessageBox(mainWindow, u"Line one\r\nLine two", u"Caption", c.style), c.expected);
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
  // A step left over would mean that the box closed before the script had finished with it.
  EXPECT_EQ(driver.PendingSteps(), 0u);
}

// The styles add up from an icon and a button set: 0x34 is the warning icon 0x30 plus the Yes/No
// buttons 4.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxTest,
    ::testing::Values(
        BoxCase{"ErrorOk", 0x10, "1 OK", "Error", {}, kIdOk, kIdOk},
        BoxCase{"ErrorEscapeIsOk", 0x10, "1 OK", "Error", {kKeyEscape}, 0, kIdOk},
        BoxCase{"WarningEnter", 0x30, "1 OK", "Warning", {kKeyReturn}, 0, kIdOk},
        BoxCase{"WarningYesNoYes", 0x34, "6 Yes, 7 No", "Warning", {}, kIdYes, kIdYes},
        BoxCase{"WarningYesNoEscapeDoesNothing", 0x34, "6 Yes, 7 No", "Warning", {kKeyEscape}, kIdNo, kIdNo},
        BoxCase{"InformationOk", 0x40, "1 OK", "Information", {}, kIdOk, kIdOk},
        BoxCase{"YesNoWithoutIconNo", 4, "6 Yes, 7 No", nullptr, {}, kIdNo, kIdNo},
        BoxCase{"YesNoEnterIsYes", 4, "6 Yes, 7 No", nullptr, {kKeyReturn}, 0, kIdYes},
        BoxCase{"TabThenEnterPressesNo", 4, "6 Yes, 7 No", nullptr, {kKeyTab, kKeyReturn}, 0, kIdNo},
        BoxCase{"OkCancelEscapeIsCancel", 1, "1 OK, 2 Cancel", nullptr, {kKeyEscape}, 0, kIdCancel}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(WindowingTest, MessageBoxWithoutOwnerStillRunsAndCloseBoxAnswersLikeEscape) {
  driver.Then([](CUserDriver& d) { d.Close(d.MessageBoxWindow()); });
  EXPECT_EQ(MessageBox(kNoWindow, u"", u"", kMbOkCancel), kIdCancel);
  // Had the close ended the box, the step that answers Yes would not have run in it, and the
  // result could not be kIdYes.
  driver.Then([](CUserDriver& d) { d.Close(d.MessageBoxWindow()); });
  driver.Then([](CUserDriver& d) { d.AnswerMessageBox(kIdYes); });
  EXPECT_EQ(MessageBox(kNoWindow, u"Remove?", u"", kMbYesNo), kIdYes) << "Yes/No has no cancel: close does nothing";
}

}  // namespace
}  // namespace windowing_test
