// A modal dialog driven as a user would: sorting by header clicks, activating
// rows by double click and by Enter, a nested message box, the dialog keys.
#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "windowing_fixture.h"

namespace windowing_test {
namespace {

// Runs a folder dialog modally and plays a user who sorts, opens and closes it. RunDialogModal
// blocks until the dialog ends, so each test queues its steps on driver first, and they run one
// after another inside the modal loop, including the loop of a nested message box.
// FolderDialogLogic is the dialog procedure of the main test: it fills the list from kEntries,
// sorts it on header clicks and records activated rows. The other tests use the same template with
// small procedures or none, to check cancelling, scripts that stall, waiting steps and quit.
constexpr int kListId = 100;

struct Entry {
  std::u16string name;
  int size;
};

// The order is deliberately unsorted and the case mixed. Two entries share size 0, which shows
// whether sorting keeps equal rows in place.
const std::vector<Entry> kEntries = {
    {u"Zeta", 0}, {u"alpha.pdf", 300}, {u"Beta", 0}, {u"notes.txt", 10}, {u"gamma.pdf", 2000}};

// Describes the dialog only. The list starts without columns or rows, which are added by the
// dialog procedure when it handles kMsgInitDialog.
DialogTemplate FolderDialog() {
  DialogTemplate t;
  t.caption = u"Folder";
  t.style = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogStyleModalFrame;
  t.cx = 240;
  t.cy = 160;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  t.items = {
      {kListId, kListViewClass, u"", 7, 7, 226, 120, kStyleVisible | kListViewReport | kStyleBorder | kStyleTabStop, 0},
      {kIdOk, kButtonClass, u"OK", 129, 139, 50, 14, kStyleVisible | kButtonDefPush | kStyleTabStop, 0},
      {kIdCancel, kButtonClass, u"Cancel", 183, 139, 50, 14, kStyleVisible | kButtonPush | kStyleTabStop, 0},
  };
  return t;
}

// Works on its own copy and changes only A to Z; other characters stay as they are.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The dialog's own logic, as a plug-in dialog would have it.
struct FolderDialogLogic {
  // The initial state, name ascending, matches the arrow and the sort applied when the dialog
  // opens.
  int sortColumn = 0;
  bool ascending = true;
  std::vector<std::string> activations;   // "how: name -> answer"

  const Entry& EntryOf(WindowHandle list, int row) {
    // The item data is the entry's index plus one and moves with the row, so it finds the entry
    // whatever the sort order. Data 2 means kEntries[1], alpha.pdf.
    return kEntries[static_cast<std::size_t>(ListViewGetItemData(list, row) - 1)];
  }

  void Sort(WindowHandle list) {
    int column = sortColumn;
    bool up = ascending;
    // The comparison receives the item data of two rows, not their positions, hence the same minus
    // one as in EntryOf.
    ListViewSortItems(list, [column, up](std::intptr_t a, std::intptr_t b) {
      const Entry& x = kEntries[static_cast<std::size_t>(a - 1)];
      const Entry& y = kEntries[static_cast<std::size_t>(b - 1)];
      // The sizes in kEntries are small, so the difference cannot overflow an int.
      int order = column == 0 ? Lower(x.name).compare(Lower(y.name)) : x.size - y.size;
      // Negating 0 gives 0, so equal entries count as equal in both directions.
      return up ? order : -order;
    });
  }

  void Activate(WindowHandle dialog, WindowHandle list, int row, const char* how) {
    // A negative row means that no row was hit, for instance a double click below the last one.
    if (row < 0) return;
    const Entry& e = EntryOf(list, row);
    std::string record = std::string(how) + ": " + Utf8(e.name);
    if (e.name.ends_with(u".txt")) {
      // Runs a nested modal loop and returns only when the box is answered, so the record is added
      // after the answer: "double-click: notes.txt -> 7" for No.
      int answer = MessageBox(dialog, u"Open " + e.name + u" as text?", u"Folder", kMbYesNo | kMbIconWarning);
      record += " -> " + std::to_string(answer);
    }
    activations.push_back(record);
  }

  // An empty result leaves the message to the default dialog handling; a value means that it was
  // dealt with here. Button commands fall through, which is how OK and Cancel end the dialog.
  std::optional<std::intptr_t> Proc(WindowHandle dialog, std::uint32_t message, std::uintptr_t, std::intptr_t lParam) {
    WindowHandle list = GetDialogItem(dialog, kListId);
    if (message == kMsgInitDialog) {
      ListViewSetExtendedStyle(list, kListViewExFullRowSelect);
      ListViewInsertColumn(list, 0, {u"Name", 200});
      ListViewInsertColumn(list, 1, {u"Size", 80});
      for (std::size_t i = 0; i < kEntries.size(); ++i) {
        int row = ListViewInsertItem(list, static_cast<int>(i), kEntries[i].name, 0, static_cast<std::intptr_t>(i + 1));
        // The Size column shows the entry's index as one digit, not its size; sorting reads the
        // real size from kEntries. This works for up to ten entries.
        ListViewSetItemText(list, row, 1, std::u16string(u"") + static_cast<char16_t>(u'0' + i));
      }
      ListViewSetSortArrow(list, 0, SortArrow::Up);
      Sort(list);
      return 1;
    }
    if (message != kMsgNotify) return std::nullopt;
    auto* header = reinterpret_cast<NotifyHeader*>(lParam);
    if (header->code == kHeaderItemClick) {
      auto* click = reinterpret_cast<HeaderClickNotify*>(lParam);
      // Clicks with a button other than 0 are accepted but do not sort.
      if (click->button != 0) return 0;
      // The old column's arrow has to go while sortColumn still names that column.
      ListViewSetSortArrow(list, sortColumn, SortArrow::None);
      // Clicking the sorted column again reverses the order; another column starts ascending.
      if (click->item == sortColumn) {
        ascending = !ascending;
      } else {
        sortColumn = click->item;
        ascending = true;
      }
      ListViewSetSortArrow(list, sortColumn, ascending ? SortArrow::Up : SortArrow::Down);
      Sort(list);
    } else if (header->code == kNotifyDblClk) {
      // Double click and Enter are told apart by their own codes. The activation that a list sends
      // after either is not handled, so each action is recorded once.
      Activate(dialog, list, reinterpret_cast<ItemActivateNotify*>(lParam)->item, "double-click");
    } else if (header->code == kNotifyReturn) {
      Activate(dialog, list, reinterpret_cast<ItemActivateNotify*>(lParam)->item, "enter");
    }
    return 0;
  }
};

std::vector<std::string> Names(WindowHandle list) {
  std::vector<std::string> out;
  for (int i = 0; i < ListViewGetItemCount(list); ++i) out.push_back(Utf8(ListViewGetItemText(list, i, 0)));
  return out;
}

using ModalDialogTest = WindowingTest;

TEST_F(ModalDialogTest, SortActivateAnswerNestedBoxAndEnd) {
  FolderDialogLogic logic;
  WindowHandle dialog = kNoWindow;
  WindowHandle list = kNoWindow;

  // The steps capture locals by reference. That holds because RunDialogModal below does not return
  // before the dialog is over.
  driver.Then([&](CUserDriver& d) {
    dialog = d.ModalWindow();
    list = d.FindById(dialog, kListId);
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the owner is disabled while the dialog runs";
    // Clicking a disabled window must fail. The failure is expected, so it is taken from the
    // driver right away and checked here.
    EXPECT_FALSE(d.Click(mainWindow));
    EXPECT_EQ(d.TakeFailures().size(), 1u);
    // Sorted without regard to case; a plain comparison would put "Beta" and "Zeta" before
    // "alpha.pdf".
    EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha.pdf", "Beta", "gamma.pdf", "notes.txt", "Zeta"}));
    EXPECT_NE(DumpWindowTree(dialog).find("columns: \"Name\" 200 ^ | \"Size\" 80\n"), std::string::npos);
    d.ClickColumnHeader(list, 0);
  });
  driver.Then([&](CUserDriver& d) {
    // The click on the column already sorted turned the order round.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Zeta", "notes.txt", "gamma.pdf", "Beta", "alpha.pdf"}));
    EXPECT_EQ(ListViewGetSortArrow(list, 0), SortArrow::Down);
    d.ClickColumnHeader(list, 1);
  });
  driver.Then([&](CUserDriver& d) {
    // Equal sizes keep their previous order: Zeta stays before Beta.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Zeta", "Beta", "notes.txt", "alpha.pdf", "gamma.pdf"}));
    EXPECT_NE(DumpWindowTree(dialog).find("columns: \"Name\" 200 | \"Size\" 80 ^\n"), std::string::npos);
    // Row 2 is now notes.txt, the one name that makes Activate ask a question.
    d.DoubleClickItem(list, 2);
  });
  // Runs inside the loop of the message box, while the dialog's handling of the double click is
  // still waiting for the answer.
  driver.Then([&](CUserDriver& d) {
    WindowHandle box = d.MessageBoxWindow();
    ASSERT_NE(box, kNoWindow);
    EXPECT_EQ(GetModalDepth(), 2);
    EXPECT_FALSE(IsWindowEnabled(dialog)) << "the message box disables the dialog that owns it";
    std::string dump = DumpWindowTree(box);
    EXPECT_NE(dump.find("Static #65535 \"Open notes.txt as text?\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Static #65534 \"Warning\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Button #6 \"Yes\" [focus default]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Button #7 \"No\""), std::string::npos) << dump;
    d.AnswerMessageBox(kIdNo);
  });
  driver.Then([&](CUserDriver& d) {
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_EQ(d.MessageBoxWindow(), kNoWindow);
    // Row 4 is gamma.pdf, the largest entry. The click gives the list the focus, so Enter goes to
    // it; the name does not end in .txt, so no box opens.
    d.ClickItem(list, 4);
    d.PressEnter();
  });
  driver.Then([&](CUserDriver& d) {
    EXPECT_EQ(ListViewGetSelectedItems(list), std::vector<int>{4});
    EXPECT_EQ(ListViewGetFocusedItem(list), 4);
    d.Click(d.FindById(dialog, kIdOk));
  });

  // The lambda only forwards to logic, which keeps the sort state and the activations readable
  // after the dialog is gone.
  std::intptr_t result = RunDialogModal(FolderDialog(), mainWindow,
                                        [&](WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
                                          return logic.Proc(w, m, wp, lp);
                                        });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(logic.activations, (std::vector<std::string>{"double-click: notes.txt -> 7", "enter: gamma.pdf"}));
  EXPECT_EQ(driver.PendingSteps(), 0u);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(list));
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
  EXPECT_FALSE(driver.Stalled());
  EXPECT_EQ(PendingMessageCount(), 0u) << "nothing of the dialog is left in the queue";
}

// A dialog that takes Enter in its list before the list sees it, as a
// browse dialog accepts the selection; Escape and the close box cancel.
TEST_F(ModalDialogTest, PreTranslateTakesEnterAndDialogKeysCancel) {
  struct Case {
    const char* name;
    std::function<void(CUserDriver&, WindowHandle)> finish;
  };
  const Case cases[] = {
      {"escape", [](CUserDriver& d, WindowHandle) { d.PressEscape(); }},
      {"close box", [](CUserDriver& d, WindowHandle dialog) { d.Close(dialog); }},
      {"cancel button", [](CUserDriver& d, WindowHandle dialog) { d.Click(d.FindById(dialog, kIdCancel)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int accepted = 0;
    int listReturns = 0;
    // The hook is installed from a step because the dialog exists only once the modal loop is
    // running.
    driver.Then([&](CUserDriver& d) {
      WindowHandle dialog = d.ModalWindow();
      WindowHandle list = d.FindById(dialog, kListId);
      SetPreTranslateHook(dialog, [list, &accepted](const Message& m) {
        // Only Enter pressed in the list is taken, so other keys and Enter elsewhere keep their
        // usual effect.
        if (m.message != kMsgKeyDown || m.wParam != kKeyReturn || m.window != list) return false;
        ++accepted;
        return true;
      });
      d.ClickItem(list, 0);
      d.PressEnter();
    });
    // Finding the dialog still open here also shows that the consumed Enter did not press the
    // default OK button.
    driver.Then([&](CUserDriver& d) { c.finish(d, d.ModalWindow()); });
    std::intptr_t result = RunDialogModal(FolderDialog(), mainWindow,
                                          [&](WindowHandle w, std::uint32_t m, std::uintptr_t, std::intptr_t lp)
                                              -> std::optional<std::intptr_t> {
                                            if (m == kMsgInitDialog) {
                                              WindowHandle list = GetDialogItem(w, kListId);
                                              ListViewInsertColumn(list, 0, {u"Name", 200});
                                              ListViewInsertItem(list, 0, u"only row");
                                            }
                                            // Counts the list's own report of Enter, which must
                                            // stay at 0 because the hook takes the key first.
                                            if (m == kMsgNotify && reinterpret_cast<NotifyHeader*>(lp)->code ==
                                                                       kNotifyReturn)
                                              ++listReturns;
                                            return std::nullopt;
                                          });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(listReturns, 0);
  }
}

TEST_F(ModalDialogTest, ScriptThatRunsOutEndsTheDialogInsteadOfHanging) {
  // No steps are queued and there is no procedure, so nothing would ever close this dialog; the
  // driver has to end it with its own result.
  std::intptr_t result = RunDialogModal(FolderDialog(), mainWindow, nullptr);
  EXPECT_EQ(result, windowing::testing::kStalledResult);
  EXPECT_TRUE(driver.Stalled());
  std::vector<std::string> failures = driver.TakeFailures();
  ASSERT_EQ(failures.size(), 1u);
  // The failure describes the window that was waiting, so a stalled test shows where it stopped.
  EXPECT_NE(failures[0].find("Dialog #0 \"Folder\""), std::string::npos) << failures[0];
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
}

// A step can wait for what another thread brings (a page that finished
// loading); one that waits in vain gives up after its patience.
TEST_F(ModalDialogTest, StepsWaitForAConditionWithinTheirPatience) {
  std::atomic<bool> arrived{false};
  std::thread worker;
  driver.Then([&](CUserDriver& d) {
    WindowHandle dialog = d.ModalWindow();
    // The thread starts inside the step because it needs the handle of the running dialog.
    worker = std::thread([dialog] { PostMessage(dialog, kMsgApp + 1); });
  });
  // Escape is held back until the condition is true, which happens once the dialog procedure has
  // handled the posted message.
  driver.ThenWhen([&] { return arrived.load(); }, [](CUserDriver& d) { d.PressEscape(); });
  auto proc = [&](WindowHandle, std::uint32_t m, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
    if (m == kMsgApp + 1) arrived = true;
    return std::nullopt;
  };
  EXPECT_EQ(RunDialogModal(FolderDialog(), mainWindow, proc), kIdCancel);
  // A std::thread that is still joinable when destroyed terminates the program, so it is joined
  // even though its work is done.
  worker.join();
  EXPECT_TRUE(arrived);

  // The condition never becomes true, so the step gives up after 20 ms and Escape is not pressed.
  driver.ThenWhen([] { return false; }, [](CUserDriver& d) { d.PressEscape(); }, std::chrono::milliseconds(20));
  EXPECT_EQ(RunDialogModal(FolderDialog(), mainWindow, proc), windowing::testing::kStalledResult);
  std::vector<std::string> failures = driver.TakeFailures();
  // Two failures are expected, and the step that waited in vain is the first of them.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find("in vain"), std::string::npos) << failures[0];
}

// A quit message posted inside nested modal loops ends both, and stays for
// the application's own loop.
TEST_F(ModalDialogTest, QuitEndsNestedModalLoops) {
  // Starts at a value that the checks below do not expect, so the 0 seen later must have come from
  // MessageBox.
  int boxResult = -5;
  // This step stays inside MessageBox while the next one runs in the box's loop and posts the
  // quit.
  driver.Then([&](CUserDriver& d) {
    boxResult = MessageBox(d.ModalWindow(), u"inner", u"", kMbOk);
  });
  driver.Then([&](CUserDriver& d) {
    EXPECT_NE(d.MessageBoxWindow(), kNoWindow);
    PostQuitMessage(3);
  });
  std::intptr_t result = RunDialogModal(FolderDialog(), mainWindow, nullptr);
  // Both loops end without an answer from the user: the box returns 0 and the dialog -1, which
  // differ from the ids of their buttons.
  EXPECT_EQ(boxResult, 0);
  EXPECT_EQ(result, -1);
  Message m;
  // GetMessage returns false for quit but still fills in the message, whose wParam holds the exit
  // code 3.
  EXPECT_FALSE(GetMessage(m));
  EXPECT_EQ(m.message, kMsgQuit);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_TRUE(IsWindowEnabled(mainWindow));
}

}  // namespace
}  // namespace windowing_test
