// Inside the window system: the window records, the per-thread queues and the
// process-wide table. Not part of the public interface.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "windowing/backend.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace windowing::internal {

using Clock = std::chrono::steady_clock;

// Per-class state of a control (list view rows, edit selection, ...).
struct ControlState {
  virtual ~ControlState() = default;
};

struct DialogState {
  DialogProc proc;
  int templateId = 0;
  int defaultButtonId = kIdOk;
  bool modal = false;   // made by RunDialogModal or MessageBox
};

struct Timer {
  WindowHandle window = kNoWindow;
  std::uintptr_t id = 0;
  Clock::duration interval{};
  Clock::time_point due{};
};

// One per thread that uses the window system. The posted messages, the quit
// flag, the invalid set and the timers may be touched by other threads (post,
// invalidate) and are guarded by `mutex`; the rest belongs to the thread.
struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Message> posted;
  std::deque<Message> input;        // pointer and keyboard input, after posted messages
  bool quitPosted = false;
  int quitCode = 0;
  std::set<WindowHandle> invalid;   // ordered by handle: creation order
  std::vector<Timer> timers;

  WindowHandle focus = kNoWindow;
  WindowHandle active = kNoWindow;
  std::vector<WindowHandle> modalStack;   // innermost last
  std::vector<std::pair<int, MessageHook>> hooks;
};

struct WindowRec {
  WindowHandle handle = kNoWindow;
  std::string className;
  std::u16string text;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  Rect rect;                        // outer rectangle, parent client (screen for top-levels)
  WindowHandle parent = kNoWindow;  // child windows
  WindowHandle owner = kNoWindow;   // top-level windows
  int id = 0;
  std::vector<WindowHandle> children;   // front first
  WindowProc proc;
  MessageHook preTranslate;
  void* userData = nullptr;
  std::unique_ptr<ControlState> control;
  std::unique_ptr<DialogState> dialog;
  std::shared_ptr<ThreadQueue> queue;
  FontMetrics font;                 // the font it was created with (its dialog's)
  bool destroying = false;
  bool alive = true;
  int paintCount = 0;
  std::optional<PaintColors> lastColors;
  bool endModal = false;
  std::intptr_t modalResult = -1;
};

using RecPtr = std::shared_ptr<WindowRec>;

// ---- the table (window_system.cpp)
RecPtr Find(WindowHandle window);
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(WindowHandle window);
// CreateWindow with a hook that runs on the new record before kMsgNcCreate.
WindowHandle CreateWindowWith(const std::string& className, const std::u16string& text, std::uint32_t style,
                              std::uint32_t exStyle, const Rect& rect, WindowHandle parent, int id, void* param,
                              const std::function<void(WindowRec&)>& init);
void NotifyBackend(WindowHandle window, WindowChange change);
// Non-client insets (left, top, right, bottom) of a window with these styles.
Rect NonClientInsets(std::uint32_t style, std::uint32_t exStyle);
bool IsDescendant(WindowHandle window, WindowHandle ancestor);   // or equal
FontMetrics DefaultFont();
int Scale(int pixelsAt96);   // by the screen density

// The control state of a window of exactly this class (or of a class whose
// state is of type S), or nullptr.
template <class S>
S* StateOf(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec || !rec->control) return nullptr;
  return dynamic_cast<S*>(rec->control.get());
}

// Sends a notification record to the control's parent (kMsgNotify).
std::intptr_t SendNotify(WindowHandle control, NotifyHeader& header, int code);
// Sends kMsgCommand (id | code << 16, the control) to the control's parent.
void SendCommand(WindowHandle control, int code);

// ---- controls (controls_basic.cpp, list_controls.cpp, list_view.cpp)
void RegisterBuiltinControls();
std::unique_ptr<ControlState> MakeControlState(const std::string& className, std::uint32_t style);
std::intptr_t StaticProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ButtonProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t EditProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ContainerProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ListBoxProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ComboListProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ComboBoxProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t ListViewProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t DialogClassProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);

// ---- dialogs (dialogs.cpp)
// The dialog keys (Enter, Escape, Tab) for a key-down message; true when used.
bool HandleDialogKey(const Message& message);
WindowHandle CreateDialogWithClass(const DialogTemplate& dialogTemplate, WindowHandle parent, DialogProc proc,
                                   std::intptr_t initParam, const std::string& className, bool modal);

// ---- dumping (dump.cpp): the control-specific lines of one window
void DumpControlDetails(WindowHandle window, const std::string& indent, std::string& out);

}  // namespace windowing::internal
