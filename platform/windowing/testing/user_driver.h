// The user driver: a person at the keyboard and mouse, for tests and demos.
//
// Every action queues the input messages real input would produce
// (PostInputMessage: pointer down and up at a point inside the control, key
// down and up for whichever window has the focus when they are handled,
// characters), so they travel the same path as a user's: the thread's queue,
// the message hooks, the pre-translate hooks, the dialog keys, the control.
// Actions only queue; the loop that runs (a modal loop, WaitUntil, Drain)
// carries them out. An action fails (returns false, and the reason is kept in
// Failures()) when a user could not do it: the window is hidden, disabled, or
// behind a modal window.
//
// Modal loops block the test's code, so what a user does while one runs is a
// script: Then() queues steps, and the driver runs the next step each time
// the thread's loop goes idle (its queue empty). A step may look at windows,
// assert and act; acting posts messages, and the loop carries on with them.
// ThenWhen() steps wait for a condition first. When the script has run out
// while a modal loop is still waiting, the driver records a failure and ends
// the innermost modal loop with kStalledResult, so a test never hangs. (A
// loop that is not modal, such as an application's GetMessage loop, is not
// ended: with nothing scripted it waits for another thread.)
//
// WaitUntil pumps the queue (ProcessMessage) until a condition holds, for at
// most a given number of loop turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "windowing/backend.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace windowing::testing {

constexpr std::intptr_t kStalledResult = -2;

enum Modifiers : unsigned { kNoModifiers = 0, kCtrl = 1, kShift = 2 };

// What to look for; empty fields match anything. Searches visit top-level
// windows front first, each window before its children.
struct WindowQuery {
  std::optional<int> id;
  std::string className;
  std::optional<std::u16string> text;
  WindowHandle within = kNoWindow;   // search below this window only
  bool visibleOnly = false;
};

class CUserDriver {
 public:
  using Step = std::function<void(CUserDriver&)>;

  // Installs itself as the backend's idle handler (and removes itself at destruction).
  CUserDriver();
  ~CUserDriver();
  CUserDriver(const CUserDriver&) = delete;
  CUserDriver& operator=(const CUserDriver&) = delete;

  // ---- finding windows
  WindowHandle Find(const WindowQuery& query) const;
  std::vector<WindowHandle> FindAll(const WindowQuery& query) const;
  WindowHandle FindById(WindowHandle within, int id) const;
  WindowHandle FindByText(const std::u16string& text, WindowHandle within = kNoWindow) const;
  WindowHandle FindByClass(const std::string& className, WindowHandle within = kNoWindow) const;
  // The innermost modal window, or 0.
  WindowHandle ModalWindow() const;
  // The front-most message box, or 0.
  WindowHandle MessageBoxWindow() const;

  // ---- pointer
  bool Click(WindowHandle window, unsigned modifiers = kNoModifiers);
  bool ClickAt(WindowHandle window, Point client, unsigned modifiers = kNoModifiers);
  bool DoubleClickAt(WindowHandle window, Point client, unsigned modifiers = kNoModifiers);
  bool RightClickAt(WindowHandle window, Point client);
  // Scrolls the row into view first, as a user would.
  bool ClickItem(WindowHandle listView, int item, unsigned modifiers = kNoModifiers);
  bool DoubleClickItem(WindowHandle listView, int item);
  // Ctrl-clicks every row after the first of `items` (plain click on the first).
  bool SelectItems(WindowHandle listView, const std::vector<int>& items);
  bool ClickColumnHeader(WindowHandle listView, int column);
  bool ClickListBoxItem(WindowHandle listBox, int item, unsigned modifiers = kNoModifiers);
  // Opens the drop-down and clicks the item.
  bool PickComboItem(WindowHandle combo, int item);

  // ---- keyboard (to the window that has the focus when the key is handled)
  bool PressKey(std::uintptr_t key, unsigned modifiers = kNoModifiers);
  bool PressEnter() { return PressKey(kKeyReturn); }
  bool PressEscape() { return PressKey(kKeyEscape); }
  // Clicks into the edit to the right of its text (focusing it, caret at the
  // end) and types the text there, one character message per code unit.
  bool TypeText(WindowHandle edit, const std::u16string& text);
  // Gives the window the focus as the Tab key would (no click).
  bool Focus(WindowHandle window);

  // ---- windows
  // The close box of a top-level window.
  bool Close(WindowHandle topLevel);
  // Clicks the button with that id in the front-most message box.
  bool AnswerMessageBox(int buttonId);

  // ---- scripted steps and waiting
  CUserDriver& Then(Step step);
  // A step that waits, idle after idle, until `ready` holds (something another
  // thread brings, a page that finishes loading). When `patience` has passed
  // without it, the step is dropped and a failure recorded.
  CUserDriver& ThenWhen(std::function<bool()> ready, Step step,
                        std::chrono::milliseconds patience = std::chrono::seconds(10));
  std::size_t PendingSteps() const { return steps_.size(); }
  // Pumps messages until `condition` holds, at most `maxTurns` loop turns
  // (one turn: one message processed, or one idle run). Returns the condition.
  bool WaitUntil(const std::function<bool()>& condition, int maxTurns = 1000);
  // Processes every message already queued (bounded), running no steps.
  void Drain(int maxTurns = 1000);

  const std::vector<std::string>& Failures() const { return failures_; }
  // The failures so far, which are then forgotten (for tests that expect one).
  std::vector<std::string> TakeFailures() { return std::exchange(failures_, {}); }
  std::string FailureText() const;
  bool Stalled() const { return stalled_; }

 private:
  struct Pending {
    Step step;
    std::function<bool()> ready;
    std::chrono::milliseconds patience{};
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
  };

  bool OnIdle(std::optional<std::chrono::milliseconds>& recheck);
  bool RunNextStep(bool mayStall, std::optional<std::chrono::milliseconds>& recheck);
  bool Fail(const std::string& reason);
  bool CanReach(WindowHandle window, const char* action);
  std::uintptr_t MouseKeys(unsigned modifiers) const;

  std::deque<Pending> steps_;
  std::vector<std::string> failures_;
  bool stalled_ = false;
  IdleHandler previous_;
};

}  // namespace windowing::testing
