// Destruction order, dead handles, geometry mapping and z-order.
#include <memory>
#include <string>
#include <vector>

#include "windowing_fixture.h"

namespace windowing_test {
namespace {

using WindowLifetimeTest = WindowingTest;

// Records the destroy notifications of a window under a name.
void Watch(WindowHandle w, const std::string& name, std::vector<std::string>& log) {
  // The previous procedure is known only once SetWindowProc returns, but the lambda has to exist
  // before that call. The shared slot bridges the gap: the lambda copies the pointer, and the
  // assignment then fills the slot that both share. Capturing a plain WindowProc by value would
  // copy it while still unset. The log is held by reference, so it must outlive the watched
  // window.
  auto old = std::make_shared<WindowProc>();
  *old = SetWindowProc(w, [name, &log, old](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
    // Names are recorded before forwarding, so the log shows the order in which windows receive a
    // message, whatever the old procedure does with it.
    if (m == kMsgDestroy) log.push_back("destroy " + name);
    if (m == kMsgNcDestroy) log.push_back("ncdestroy " + name);
    return (*old)(h, m, wp, lp);
  });
}

TEST_F(WindowLifetimeTest, DestroyingAParentDestroysChildrenAndOwnedPopupsFirst) {
  std::vector<std::string> log;
  WindowHandle top = CreateWindow(kContainerClass, u"top", kStylePopup | kStyleVisible, 0, {0, 0, 400, 300},
                                  mainWindow, 0);
  WindowHandle child = CreateWindow(kContainerClass, u"child", kStyleChild | kStyleVisible, 0, {10, 10, 200, 100},
                                    top, 5);
  WindowHandle grandchild = CreateWindow(kButtonClass, u"grandchild", kStyleChild | kStyleVisible, 0,
                                         {1, 1, 50, 20}, child, 6);
  // With kStylePopup the handle passed as parent becomes the owner, which GetOwner confirms below.
  WindowHandle popup = CreateWindow(kContainerClass, u"owned", kStylePopup, 0, {0, 0, 10, 10}, top, 0);
  ASSERT_TRUE(top && child && grandchild && popup);
  EXPECT_EQ(GetOwner(popup), top);
  Watch(top, "top", log);
  Watch(child, "child", log);
  Watch(grandchild, "grandchild", log);
  Watch(popup, "owned", log);
  // Puts the focus deep inside the doomed tree, so that the GetFocus check after the destruction
  // has something to prove.
  SetFocus(grandchild);

  EXPECT_TRUE(DestroyWindow(top));
  // kMsgDestroy travels from parent to child and kMsgNcDestroy comes back from the innermost
  // window outwards. The owned popup goes through both messages after top's kMsgDestroy and before
  // the first child hears anything.
  EXPECT_EQ(log, (std::vector<std::string>{"destroy top", "destroy owned", "ncdestroy owned", "destroy child",
                                           "destroy grandchild", "ncdestroy grandchild", "ncdestroy child",
                                           "ncdestroy top"}));
  // The focus is cleared, not handed to the surviving main window.
  EXPECT_EQ(GetFocus(), kNoWindow);
  // Destruction does not climb: mainWindow owns top and stays alive.
  EXPECT_TRUE(IsWindow(mainWindow));

  // Every operation on the dead handles fails cleanly.
  for (WindowHandle dead : {top, child, grandchild, popup}) {
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(DestroyWindow(dead));
    EXPECT_FALSE(SetWindowText(dead, u"x"));
    EXPECT_EQ(GetWindowText(dead), u"");
    EXPECT_EQ(SendMessage(dead, kMsgUser, 1, 2), 0);
    EXPECT_FALSE(PostMessage(dead, kMsgUser));
    EXPECT_FALSE(MoveWindow(dead, {0, 0, 1, 1}));
    EXPECT_FALSE(GetWindowRect(dead).has_value());
    EXPECT_FALSE(ClientToScreen(dead, {0, 0}).has_value());
    EXPECT_FALSE(ShowWindow(dead, true));
    EXPECT_FALSE(EnableWindow(dead, true));
    EXPECT_EQ(SetFocus(dead), kNoWindow);
    EXPECT_TRUE(GetChildren(dead).empty());
    EXPECT_EQ(GetParent(dead), kNoWindow);
    EXPECT_FALSE(SetTimer(dead, 1, std::chrono::milliseconds(1)));
    EXPECT_FALSE(SetWindowProc(dead, DefWindowProc));
    // Failure is -1 here because 0 is a valid index for an inserted row.
    EXPECT_EQ(ListViewInsertItem(dead, 0, u"row"), -1);
    EXPECT_EQ(ListBoxAddString(dead, u"row"), -1);
    EXPECT_FALSE(ButtonSetCheck(dead, true));
    // Here the target is alive and the dead handle is the argument, so the content handle has to
    // be checked too.
    EXPECT_FALSE(ContainerSetContent(mainWindow, dead));
    EXPECT_EQ(DumpWindowTree(dead), "");
  }
}

TEST_F(WindowLifetimeTest, WindowMayDestroyItselfWhileHandlingAMessage) {
  WindowHandle list = CreateWindow(kListViewClass, u"", kStyleChild | kStyleVisible | kListViewReport, 0,
                                   {0, 0, 300, 200}, mainWindow, 9);
  ListViewInsertColumn(list, 0, {u"Name", 100});
  ListViewInsertItem(list, 0, u"row");
  // The parent destroys the list view from inside the list view's click handling.
  WindowProc old = SetWindowProc(mainWindow, [&](WindowHandle h, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
    // lp may be read as a NotifyHeader only for kMsgNotify, so the message test must come first. A
    // repeated click notification would merely call DestroyWindow on a dead handle, which returns
    // false.
    if (m == kMsgNotify && reinterpret_cast<NotifyHeader*>(lp)->code == kNotifyClick) DestroyWindow(list);
    return old(h, m, wp, lp);
  });
  ASSERT_TRUE(driver.ClickItem(list, 0));
  ASSERT_TRUE(driver.DoubleClickItem(list, 0));
  driver.Drain();
  // The lambda refers to the locals list and old, so it has to be removed before they go out of
  // scope; TearDown still destroys mainWindow afterwards.
  SetWindowProc(mainWindow, old);
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(PendingMessageCount(), 0u) << "messages to the dead list view are dropped";
}

TEST_F(WindowLifetimeTest, UniqueWindowDestroysWhatItOwnsOnce) {
  WindowHandle kept = kNoWindow;
  WindowHandle gone = kNoWindow;
  {
    CUniqueWindow a(CreateWindow(kStaticClass, u"a", kStyleChild, 0, {}, mainWindow, 1));
    CUniqueWindow b(CreateWindow(kStaticClass, u"b", kStyleChild, 0, {}, mainWindow, 2));
    gone = a.Get();
    // Release gives up ownership, so b's destructor leaves this window alone and it lives until
    // TearDown destroys its parent.
    kept = b.Release();
    CUniqueWindow moved = std::move(a);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(a);
    DestroyWindow(gone);   // destroyed elsewhere first: the owner must not mind
    // Nothing touched moved itself, so its bool conversion has to reflect whether the window still
    // exists, not just whether a handle is stored.
    EXPECT_FALSE(moved);
  }
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(IsWindow(kept));
}

TEST_F(WindowLifetimeTest, ClientAndScreenCoordinatesMapThroughTheTree) {
  // The host window has a caption: 3-pixel frame and a 20-pixel caption bar at 96 dpi.
  EXPECT_EQ(*GetClientRect(mainWindow), (Rect{0, 0, 800 - 6, 600 - 26}));
  WindowHandle child = CreateWindow(kContainerClass, u"", kStyleChild | kStyleVisible | kStyleBorder, 0,
                                    {10, 20, 110, 70}, mainWindow, 1);
  // The host's corner is at (100, 100); the frame adds 3 to x, and frame plus caption add 23 to y.
  EXPECT_EQ(*ClientToScreen(mainWindow, {0, 0}), (Point{103, 123}));
  // The child's rectangle is relative to the host's client area: 103 + 10 = 113 and 123 + 20 =
  // 143.
  EXPECT_EQ(*GetWindowRect(child), (Rect{113, 143, 213, 193}));
  // The child's one-pixel border moves its client origin to (114, 144), hence (119, 149) for (5,
  // 5).
  EXPECT_EQ(*ClientToScreen(child, {5, 5}), (Point{119, 149}));
  EXPECT_EQ(*ScreenToClient(child, {119, 149}), (Point{5, 5}));
  // Between two windows the screen offset cancels out, leaving the child's position plus its
  // border: (10 + 1, 20 + 1).
  EXPECT_EQ(*MapWindowRect(child, mainWindow, {0, 0, 10, 10}), (Rect{11, 21, 21, 31}));
  EXPECT_EQ(WindowFromPoint({120, 150}), child);
  EXPECT_EQ(WindowFromPoint({105, 125}), mainWindow);
}

TEST_F(WindowLifetimeTest, ZOrderKeepsCreationOrderAndBringToTopMovesAWindowFront) {
  WindowHandle a = CreateWindow(kStaticClass, u"a", kStyleChild | kStyleVisible, 0, {0, 0, 100, 100}, mainWindow, 1);
  WindowHandle b = CreateWindow(kStaticClass, u"b", kStyleChild | kStyleVisible, 0, {0, 0, 100, 100}, mainWindow, 2);
  EXPECT_EQ(GetChildren(mainWindow), (std::vector<WindowHandle>{a, b}));
  // Both children cover the same area, so the hit test reveals which is in front: the first one
  // created, matching the front-to-back order of GetChildren.
  EXPECT_EQ(WindowFromPoint(*ClientToScreen(mainWindow, {50, 50})), a);
  // The empty rectangle is ignored because both the move and the size are suppressed; only the
  // z-order changes.
  EXPECT_TRUE(SetWindowPos(b, ZPlace::Topmost, {}, kPosNoMove | kPosNoSize));
  EXPECT_EQ(GetChildren(mainWindow), (std::vector<WindowHandle>{b, a}));
  // The call reports success even though the order stays the same, since a can rise only as far as
  // the topmost b.
  EXPECT_TRUE(BringWindowToTop(a));
  EXPECT_EQ(GetChildren(mainWindow), (std::vector<WindowHandle>{b, a})) << "a topmost window stays in front";
  ShowWindow(b, false);
  EXPECT_EQ(WindowFromPoint(*ClientToScreen(mainWindow, {50, 50})), a) << "hidden windows are not hit";
}

}  // namespace
}  // namespace windowing_test
