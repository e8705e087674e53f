// Controls under user input: list view selection and scrolling, combo box,
// edit, check box, list box, container, image lists and icons.
#include <set>
#include <string>
#include <vector>

#include "windowing_fixture.h"

namespace windowing_test {
namespace {

// Exercises the controls through simulated user input and checks both their resulting state and
// what their host window was told. SetUp wraps the procedure of mainWindow with a recorder that
// logs commands and notifications as text and then passes the message on, so the controls behave
// as they would without it. Tests act through driver, call Drain so that queued messages are
// handled, and then compare the log and the control's state. The log grows through a whole test,
// so a test that wants only its latest actions clears it first.
class ControlsTest : public WindowingTest {
 protected:
  // Records every command and notification that reaches the host window.
  void SetUp() override {
    WindowingTest::SetUp();
    // The recorder captures this, so it must be taken off again before the fixture goes away;
    // TearDown does that with the saved procedure.
    previous = SetWindowProc(mainWindow, [this](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
      // Logged as control id, then code: a changed combo selection is "command 60 1".
      if (m == kMsgCommand) events.push_back("command " + std::to_string(CommandId(wp)) + " " +
                                             std::to_string(CommandCode(wp)));
      if (m == kMsgNotify) {
        // lParam points to a structure that begins with NotifyHeader. The larger
        // ItemActivateNotify may be read from the same pointer only after the code shows that it
        // is one.
        auto* n = reinterpret_cast<NotifyHeader*>(lp);
        std::string e = "notify " + std::to_string(n->idFrom) + " " + std::to_string(n->code);
        if (n->code == kNotifyClick || n->code == kNotifyDblClk)
          e += " item " + std::to_string(reinterpret_cast<ItemActivateNotify*>(lp)->item);
        // Item changes are counted instead of logged, so the exact comparisons of events do not
        // depend on how many of them one action causes.
        if (n->code != kListViewItemChanged) events.push_back(e);
        else ++itemChanges;
      }
      return previous(h, m, wp, lp);
    });
  }
  void TearDown() override {
    // Comes before the base tear-down, so that messages sent from there no longer reach the
    // recorder.
    SetWindowProc(mainWindow, previous);
    WindowingTest::TearDown();
  }

  // Gives a report list with id 50 and two columns of 100 px, so the columns end at x = 200 inside
  // a 300 px wide control. The test that asks for the list destroys it.
  WindowHandle MakeListView(std::uint32_t style, int rows, bool fullRow) {
    WindowHandle lv = CreateWindow(kListViewClass, u"", kStyleChild | kStyleVisible | kListViewReport | style, 0,
                                   {10, 10, 310, 210}, mainWindow, 50);
    ListViewSetExtendedStyle(lv, fullRow ? kListViewExFullRowSelect : 0);
    ListViewInsertColumn(lv, 0, {u"Name", 100});
    ListViewInsertColumn(lv, 1, {u"Size", 100});
    for (int i = 0; i < rows; ++i) {
      // The item data equals the row's index at insertion, which identifies a row even after
      // sorting has moved it. The -1 leaves the row without an image.
      ListViewInsertItem(lv, i, u"row " + FromUtf8(std::to_string(i)), -1, i);
      ListViewSetItemText(lv, i, 1, u"size");
    }
    return lv;
  }

  WindowProc previous;
  std::vector<std::string> events;
  int itemChanges = 0;
};

TEST_F(ControlsTest, ListViewSelectionFollowsCtrlAndShiftClicks) {
  WindowHandle lv = MakeListView(0, 6, true);
  struct Step {
    int row;
    unsigned modifiers;
    std::vector<int> selected;
    int focused;
  };
  // Each step starts from the selection left by the one before. Ctrl on 3 adds to {1}; Shift on 5
  // takes the range from the last clicked row, 3 to 5, and drops 1; Ctrl on 4 removes that row but
  // still moves the focus to it; a plain click on 0 replaces everything.
  const Step steps[] = {
      {1, windowing::testing::kNoModifiers, {1}, 1},
      {3, windowing::testing::kCtrl, {1, 3}, 3},
      {5, windowing::testing::kShift, {3, 4, 5}, 5},
      {4, windowing::testing::kCtrl, {3, 5}, 4},
      {0, windowing::testing::kNoModifiers, {0}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("row " + std::to_string(s.row));
    ASSERT_TRUE(driver.ClickItem(lv, s.row, s.modifiers));
    driver.Drain();
    EXPECT_EQ(ListViewGetSelectedItems(lv), s.selected);
    EXPECT_EQ(ListViewGetFocusedItem(lv), s.focused);
  }
  EXPECT_EQ(GetFocus(), lv);
  EXPECT_GT(itemChanges, 0);
  EXPECT_EQ(events.back(), "notify 50 -2 item 0");

  // A single-selection list keeps one row whatever the modifiers.
  DestroyWindow(lv);
  lv = MakeListView(kListViewSingleSel, 4, true);
  driver.SelectItems(lv, {0, 2, 3});
  driver.Drain();
  // Each further selection replaces the one before, so of rows 0, 2 and 3 only the last stays.
  EXPECT_EQ(ListViewGetSelectedItems(lv), std::vector<int>{3});
  DestroyWindow(lv);
}

TEST_F(ControlsTest, ListViewHitTestRespectsFullRowSelectAndScrollsToClickedRows) {
  WindowHandle lv = MakeListView(0, 40, false);
  int rowHeight = ListViewGetRowHeight(lv);
  Rect row2 = *ListViewGetItemRect(lv, 2);
  EXPECT_EQ(row2.Height(), rowHeight);
  // x = 150 lies in the second column, which spans 100 to 200, and y is just inside row 2.
  Point inSize{150, row2.top + 2};
  EXPECT_EQ(ListViewHitTest(lv, inSize).item, -1) << "without full-row select only the first column is the row";
  EXPECT_EQ(ListViewHitTest(lv, inSize).subItem, 1);
  EXPECT_TRUE(ListViewHitTest(lv, {150, 2}).onHeader);
  ListViewSetExtendedStyle(lv, kListViewExFullRowSelect);
  EXPECT_EQ(ListViewHitTest(lv, inSize).item, 2);
  // Full-row selection widens the row to its columns, which end at 200, and not to the whole width
  // of the control.
  EXPECT_EQ(ListViewHitTest(lv, {250, row2.top + 2}).item, -1) << "right of the last column";

  int perPage = ListViewGetCountPerPage(lv);
  ASSERT_GT(perPage, 0);
  // With all 40 rows visible nothing would have to scroll, and the top index checked below would
  // prove nothing.
  ASSERT_LT(perPage, 40);
  ASSERT_TRUE(driver.DoubleClickItem(lv, 39));
  driver.Drain();
  // Row 39 is brought in as the last visible row. If 10 rows fitted, the top index would be 30.
  EXPECT_EQ(ListViewGetTopIndex(lv), 40 - perPage);
  EXPECT_EQ(ListViewGetSelectedItems(lv), std::vector<int>{39});
  // A double click arrives as a click, a double click and an activation. The last has no row in
  // the log because the recorder adds one only for the two click codes.
  EXPECT_EQ(events, (std::vector<std::string>{"notify 50 -2 item 39", "notify 50 -3 item 39", "notify 50 -114"}));

  // Keyboard: Home goes to the top and scrolls back.
  events.clear();
  driver.PressKey(kKeyHome);
  driver.PressEnter();
  driver.Drain();
  EXPECT_EQ(ListViewGetTopIndex(lv), 0);
  EXPECT_EQ(ListViewGetFocusedItem(lv), 0);
  // Enter is reported as a key first and then as the same -114 activation that ended the double
  // click.
  EXPECT_EQ(events, (std::vector<std::string>{"notify 50 -4", "notify 50 -114"}));
  DestroyWindow(lv);
}

TEST_F(ControlsTest, HeaderClicksReportTheColumnAndButton) {
  WindowHandle lv = MakeListView(0, 2, true);
  driver.ClickColumnHeader(lv, 1);
  auto header = ListViewGetHeaderItemRect(lv, 0);
  ASSERT_TRUE(header.has_value());
  driver.RightClickAt(lv, {header->left + 5, header->top + 5});
  driver.Drain();
  // The left click gives -322 followed by -108, the right click only -322. A host that must tell
  // the buttons apart at -322 has to look at the button in the notification.
  EXPECT_EQ(events, (std::vector<std::string>{"notify 50 -322", "notify 50 -108", "notify 50 -322"}));
  // Two quick clicks on a header are a double click to the display: each is
  // still a click of the header (the sort flips twice).
  events.clear();
  auto second = ListViewGetHeaderItemRect(lv, 1);
  ASSERT_TRUE(driver.DoubleClickAt(lv, {second->left + 5, second->top + 5}));
  driver.Drain();
  EXPECT_EQ(events, (std::vector<std::string>{"notify 50 -322", "notify 50 -108", "notify 50 -322", "notify 50 -108"}));
  DestroyWindow(lv);
}

// A comparison that is not a strict order (as a "later one goes after"
// date comparison is) still sorts in bounds and keeps every row.
TEST_F(ControlsTest, SortingToleratesAnInconsistentComparison) {
  WindowHandle lv = MakeListView(0, 33, true);
  ListViewSetItemState(lv, 7, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
  // The comparison claims that a comes after b for each pair, whichever way round it is asked.
  // That breaks the strict weak ordering std::sort requires, where such a function is undefined
  // behaviour.
  ASSERT_TRUE(ListViewSortItems(lv, [](std::intptr_t, std::intptr_t) { return 1; }));
  // A set drops duplicates, so 33 distinct values show that no row was lost or overwritten by a
  // copy of another.
  std::set<std::intptr_t> data;
  for (int i = 0; i < ListViewGetItemCount(lv); ++i) data.insert(ListViewGetItemData(lv, i));
  EXPECT_EQ(data.size(), 33u);
  int selected = ListViewGetSelectedItems(lv).at(0);
  EXPECT_EQ(ListViewGetItemData(lv, selected), 7) << "the selection moves with its row";
  DestroyWindow(lv);
}

TEST_F(ControlsTest, ComboEditCheckBoxAndListBoxTakeUserInput) {
  auto make = [&](const char* cls, std::uint32_t style, int id, Rect r) {
    return CreateWindow(cls, u"", kStyleChild | kStyleVisible | kStyleTabStop | style, 0, r, mainWindow, id);
  };
  WindowHandle combo = make(kComboBoxClass, kComboDropDownList, 60, {10, 10, 150, 30});
  WindowHandle edit = make(kEditClass, kEditAutoHScroll, 61, {10, 40, 150, 60});
  WindowHandle readOnly = make(kEditClass, kEditReadOnly, 62, {10, 70, 150, 90});
  WindowHandle check = make(kButtonClass, kButtonAutoCheckBox, 63, {10, 100, 150, 120});
  WindowHandle list = make(kListBoxClass, kListBoxNotify, 64, {10, 130, 150, 230});
  for (const char16_t* t : {u"All Files", u"PDF Files(*.pdf)", u"PPDF Files(*.ppdf)"}) ComboBoxAddString(combo, t);
  ComboBoxSetCurSel(combo, 0);
  ListBoxAddString(list, u"first");
  ListBoxAddString(list, u"second");
  SetWindowText(readOnly, u"fixed");
  driver.Drain();
  // Filling the controls may itself notify the host, so the log starts again once that has been
  // handled.
  events.clear();

  ASSERT_TRUE(driver.PickComboItem(combo, 2));
  driver.Drain();
  EXPECT_EQ(ComboBoxGetCurSel(combo), 2);
  EXPECT_EQ(ComboBoxGetDroppedList(combo), kNoWindow);
  EXPECT_EQ(Utf8(GetWindowText(combo)), "PPDF Files(*.ppdf)");
  // Picking the item that is already chosen opens the list again but changes nothing: the log
  // gains a second "60 7" without a "60 1".
  ASSERT_TRUE(driver.PickComboItem(combo, 2));
  driver.Drain();

  // Four letters, one Backspace and three letters make eight edits, hence eight "command 61 768"
  // entries. The key typed into the read-only field adds none.
  driver.TypeText(edit, u"Repx");
  driver.PressKey(kKeyBack);
  driver.TypeText(edit, u"ort");
  driver.TypeText(readOnly, u"x");
  driver.Click(check);
  driver.ClickListBoxItem(list, 1);
  // A second click on the selected row is still reported, unlike the second pick in the combo box.
  driver.ClickListBoxItem(list, 1);
  driver.Drain();

  EXPECT_EQ(Utf8(GetWindowText(edit)), "Report");
  EXPECT_EQ(*EditGetSelection(edit), (std::pair<int, int>{6, 6}));
  EXPECT_EQ(Utf8(GetWindowText(readOnly)), "fixed");
  EXPECT_TRUE(ButtonGetCheck(check));
  EXPECT_EQ(ListBoxGetCurSel(list), 1);
  const std::string edited = "command 61 768";
  EXPECT_EQ(events, (std::vector<std::string>{"command 60 7", "command 60 1", "command 60 7", edited, edited, edited,
                                              edited, edited, edited, edited, edited, "command 63 0",
                                              "command 64 1", "command 64 1"}));
}

TEST_F(ControlsTest, ContainerKeepsItsContentFillingIt) {
  WindowHandle box = CreateWindow(kContainerClass, u"", kStyleChild | kStyleVisible, 0, {0, 0, 200, 100}, mainWindow, 70);
  // The content starts as a child of mainWindow with a small rectangle of its own; placing it in
  // the container changes both its parent and its size.
  WindowHandle content = CreateWindow(kListBoxClass, u"", kStyleChild | kStyleVisible, 0, {5, 5, 10, 10}, mainWindow, 71);
  ASSERT_TRUE(ContainerSetContent(box, content));
  EXPECT_EQ(GetParent(content), box);
  EXPECT_EQ(*GetWindowRectInParent(content), (Rect{0, 0, 200, 100}));
  // Only the container is moved here, so the content's new size must come from the container.
  MoveWindow(box, {0, 0, 320, 240});
  EXPECT_EQ(*GetWindowRectInParent(content), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(ContainerGetContent(box), content);
  EXPECT_FALSE(ContainerSetContent(box, mainWindow)) << "a top-level window cannot be placed in a container";
}

TEST_F(ControlsTest, ShellIconsAreStablePerExtensionAndScaleWithDensity) {
  // The upper-case extension must give the same label and pixels as a lower-case one.
  RgbaBitmap pdf = GetShellFileIcon(u"Report.PDF", false);
  EXPECT_EQ(pdf.label, "icon .pdf");
  EXPECT_EQ(pdf.width, 16);
  EXPECT_EQ(GetShellFileIcon(u"other.pdf", false).pixels, pdf.pixels);
  EXPECT_NE(GetShellFileIcon(u"notes.txt", false).pixels, pdf.pixels);
  // The double extension counts as one, so the label is not just ".gz".
  EXPECT_EQ(GetShellFileIcon(u"archive.tar.gz", false).label, "icon .tar.gz");
  EXPECT_EQ(GetShellFileIcon(u"README", false).label, "icon file");
  // 144 dpi is 1.5 times 96: the small icon grows from 16 to 24 px and the large one from 32 to
  // 48. The bitmap in pdf was fetched earlier and stays 16 px wide.
  SetScreenDpi(144);
  EXPECT_EQ(GetShellFileIcon(u"a.pdf", false).width, 24);
  EXPECT_EQ(GetShellFolderIcon(true).width, 48);

  CImageList images(16, 16);
  EXPECT_EQ(images.Add(GetShellFolderIcon(false)), 0);   // 24 px scaled into the 16 px list
  EXPECT_EQ(ImageListGet(images.Get(), 0)->width, 16);
  EXPECT_EQ(images.Add(pdf), 1);
  WindowHandle lv = MakeListView(0, 0, true);
  ListViewSetImageList(lv, ImageListKind::Small, images.Get());
  ListViewInsertItem(lv, 0, u"Invoices", 0);
  ListViewInsertItem(lv, 1, u"a.pdf", 1);
  std::string dump = DumpWindowTree(lv);
  // The dump joins the row's image index with the label of that image in the list. The second
  // column is empty because no text was set for it.
  EXPECT_NE(dump.find("row 0 image 0 (folder): \"Invoices\" | \"\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("row 1 image 1 (icon .pdf): \"a.pdf\" | \"\""), std::string::npos) << dump;
  DestroyWindow(lv);
}

}  // namespace
}  // namespace windowing_test
