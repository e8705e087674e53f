// The message queue: the one-pending-message rule, ordering, hooks, timers,
// painting and posts from another thread.
#include <algorithm>
#include <thread>
#include <vector>

#include "windowing_fixture.h"

namespace windowing_test {
namespace {

// Checks how the message queue hands out messages and how procedures, hooks, timers and painting
// take part in it. SetUp creates a child window, target, and wraps its procedure with one that
// records close and user messages in handled; it then drains the queue, so each test starts with
// nothing recorded. The tests post or send to target and compare what arrived, in which order and
// what is still pending. Some pump the queue by hand with GetMessage and DispatchMessage, others
// let driver.Drain do it.
class MessagesTest : public WindowingTest {
 protected:
  void SetUp() override {
    WindowingTest::SetUp();
    target = CreateWindow(kContainerClass, u"", kStyleChild | kStyleVisible, 0, {0, 0, 50, 50}, mainWindow, 7);
    previous = SetWindowProc(target, [this](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
      // Paint, timer and other system messages below kMsgUser are left out, so handled holds just
      // what a test sent on purpose, plus close.
      if (m >= kMsgUser || m == kMsgClose) handled.push_back(m);
      if (m == kMsgClose) return std::intptr_t{0};   // count it, keep the window
      return previous(h, m, wp, lp);
    });
    driver.Drain();   // the creation's paint
    handled.clear();
  }

  WindowHandle target = kNoWindow;
  WindowProc previous;
  std::vector<std::uint32_t> handled;
};

TEST_F(MessagesTest, DispatchesAtMostOnePendingMessageAndNeverCloseOrQuit) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> posted;   // kMsgQuit means PostQuitMessage
    bool dispatched;
    std::vector<std::uint32_t> handledAfter;
    std::size_t pendingAfter;
  };
  // With three waiting, one is dispatched and two stay. A close at the front blocks the call
  // altogether: the user message behind it is not taken either, so both stay. A quit does not
  // count as pending, hence 0.
  const Case cases[] = {
      {"three waiting", {kMsgUser, kMsgUser + 1, kMsgUser + 2}, true, {kMsgUser}, 2},
      {"close first", {kMsgClose, kMsgUser}, false, {}, 2},
      {"quit only", {kMsgQuit}, false, {}, 0},
      {"nothing", {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // handled is shared by all cases, so each one begins by emptying it.
    handled.clear();
    for (std::uint32_t m : c.posted) {
      if (m == kMsgQuit) {
        PostQuitMessage(0);
      } else {
        PostMessage(target, m);
      }
    }
    EXPECT_EQ(DispatchOnePendingMessage(), c.dispatched);
    EXPECT_EQ(handled, c.handledAfter);
    EXPECT_EQ(PendingMessageCount(), c.pendingAfter);
    // Removing what is left also empties the queue, the quit included, so the next case is not
    // disturbed by this one.
    bool quitWaiting = false;
    while (auto m = PeekMessage(PeekMode::Remove)) quitWaiting |= m->message == kMsgQuit;
    bool quitPosted = std::find(c.posted.begin(), c.posted.end(), kMsgQuit) != c.posted.end();
    EXPECT_EQ(quitWaiting, quitPosted) << "the quit message stays for the application's loop";
  }
}

TEST_F(MessagesTest, PostedMessagesComeInOrderAndSendIsReentrant) {
  int depth = 0;
  int deepest = 0;
  // This procedure sits on top of the fixture's recorder, which inner still reaches for other
  // messages.
  WindowProc inner = SetWindowProc(target, [&](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
    if (m == kMsgApp) {
      ++depth;
      deepest = std::max(deepest, depth);
      // SendMessage runs the procedure at once, inside the current call. Starting with 3 the calls
      // nest for 3, 2, 1 and 0, so the deepest level is 4, while the outermost call returns 3 *
      // 10.
      if (wp > 0) SendMessage(h, kMsgApp, wp - 1, lp);
      --depth;
      return static_cast<std::intptr_t>(wp * 10);
    }
    return inner(h, m, wp, lp);
  });
  EXPECT_EQ(SendMessage(target, kMsgApp, 3), 30);
  EXPECT_EQ(deepest, 4);

  for (std::uint32_t i = 0; i < 3; ++i) PostMessage(target, kMsgUser + i);
  Message m;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessage(m));
    DispatchMessage(m);
  }
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{kMsgUser, kMsgUser + 1, kMsgUser + 2}));
  // The lambda refers to locals of this test, so it must not stay installed after they are gone.
  SetWindowProc(target, inner);
}

TEST_F(MessagesTest, HooksSeeMessagesBeforeTheWindow) {
  std::vector<std::uint32_t> seen;
  // Returning true consumes the message, so kMsgUser + 1 shows up in seen but not in handled.
  int hook = AddMessageHook([&](const Message& m) {
    seen.push_back(m.message);
    return m.message == kMsgUser + 1;   // consumed
  });
  int parentSaw = 0;
  // Set on the parent, yet it counts messages addressed to target. It returns false and so lets
  // them through.
  SetPreTranslateHook(mainWindow, [&](const Message& m) {
    parentSaw += m.window == target;
    return false;
  });
  PostMessage(target, kMsgUser);
  PostMessage(target, kMsgUser + 1);
  driver.Drain();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kMsgUser, kMsgUser + 1}));
  EXPECT_EQ(handled, std::vector<std::uint32_t>{kMsgUser});
  // Two messages were posted but only one is counted: the one the message hook consumed never gets
  // as far as the pre-translate hook.
  EXPECT_EQ(parentSaw, 1) << "an ancestor's pre-translate hook sees its child's messages";
  EXPECT_TRUE(RemoveMessageHook(hook));
  EXPECT_FALSE(RemoveMessageHook(hook));
  SetPreTranslateHook(mainWindow, nullptr);
  // The same message that was swallowed before now arrives, which shows that the hooks are really
  // gone.
  PostMessage(target, kMsgUser + 1);
  driver.Drain();
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{kMsgUser, kMsgUser + 1}));
}

TEST_F(MessagesTest, TimerMessagesArriveThroughGetMessageUntilKilled) {
  ASSERT_TRUE(SetTimer(target, 42, std::chrono::milliseconds(5)));
  Message m;
  int timers = 0;
  // Other messages are dispatched but not counted. Waiting for two ticks shows that the timer
  // repeats.
  while (timers < 2) {
    ASSERT_TRUE(GetMessage(m));
    if (m.message == kMsgTimer) {
      EXPECT_EQ(m.window, target);
      EXPECT_EQ(m.wParam, 42u);
      ++timers;
    }
    DispatchMessage(m);
  }
  EXPECT_TRUE(KillTimer(target, 42));
  EXPECT_FALSE(KillTimer(target, 42));
  // Keep leaves the message in the queue. A tick that was already due must not turn up after the
  // timer is killed.
  auto next = PeekMessage(PeekMode::Keep);
  EXPECT_FALSE(next && next->message == kMsgTimer);
}

TEST_F(MessagesTest, OtherThreadsPostAndInvalidateAndTheLoopWakes) {
  // The repaint is requested before the post, yet the post has to come out first.
  std::thread other([this] {
    InvalidateWindow(target);
    PostMessage(target, kMsgUser + 5);
  });
  // Joining before the first GetMessage makes sure that both requests are in, so the order checked
  // below does not depend on thread timing.
  other.join();
  Message m;
  ASSERT_TRUE(GetMessage(m));
  EXPECT_EQ(m.message, kMsgUser + 5) << "posted messages come before paint";
  DispatchMessage(m);
  ASSERT_TRUE(GetMessage(m));
  EXPECT_EQ(m.message, kMsgPaint);
  int before = GetPaintCount(target);
  DispatchMessage(m);
  EXPECT_EQ(GetPaintCount(target), before + 1);
  EXPECT_FALSE(PeekMessage(PeekMode::Keep).has_value()) << "a handled paint is not asked again";
}

// Painting asks the parent for the colours; a dialog that paints everything
// black on white gets its way even for controls whose default is grey.
TEST_F(MessagesTest, ControlsPaintWithTheColoursTheirParentGives) {
  WindowHandle label = CreateWindow(kStaticClass, u"text", kStyleChild | kStyleVisible, 0, {0, 0, 40, 10},
                                    mainWindow, 8);
  driver.Drain();
  ASSERT_TRUE(GetLastPaintColors(label).has_value());
  EXPECT_EQ(GetLastPaintColors(label)->background, 0xF0F0F0u);
  // wParam points to a PaintColors that the handler fills in. Returning 1 without calling old
  // keeps the default from answering instead.
  WindowProc old = SetWindowProc(mainWindow, [&](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
    if (m == kMsgCtlColor) {
      auto* colors = reinterpret_cast<PaintColors*>(wp);
      colors->text = 0x000000;
      colors->background = 0xFFFFFF;
      return std::intptr_t{1};
    }
    return old(h, m, wp, lp);
  });
  // Changing the procedure repaints nothing by itself, so the label has to be invalidated before
  // it asks for its colours again.
  InvalidateWindow(label);
  driver.Drain();
  EXPECT_EQ(GetLastPaintColors(label)->background, 0xFFFFFFu);
  // Restored before the dialog is made, so the white checked there comes from the dialog's own
  // procedure and not from mainWindow.
  SetWindowProc(mainWindow, old);

  // A dialog answers for its controls and for itself.
  DialogTemplate t;
  t.style = kStylePopup | kStyleCaption | kStyleVisible;
  t.cx = 100;
  t.cy = 50;
  t.items = {{5, kStaticClass, u"label", 5, 5, 50, 8, kStyleVisible, 0}};
  WindowHandle dialog = CreateDialogFromTemplate(t, mainWindow, [](WindowHandle, std::uint32_t m, std::uintptr_t wp,
                                                                   std::intptr_t) -> std::optional<std::intptr_t> {
    // An empty result leaves the message to the default handling; only the colour request is
    // answered.
    if (m != kMsgCtlColor) return std::nullopt;
    reinterpret_cast<PaintColors*>(wp)->background = 0xFFFFFF;
    return 1;
  });
  driver.Drain();
  EXPECT_EQ(GetLastPaintColors(dialog)->background, 0xFFFFFFu);
  EXPECT_EQ(GetLastPaintColors(GetDialogItem(dialog, 5))->background, 0xFFFFFFu);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace windowing_test
