// The backend interface: what realises the window tree on a display.
//
// The window system keeps the whole tree, the queues and the control state
// itself; a backend is told about every change and brings in input. The
// headless backend (the default) keeps nothing and gets its input from the
// user driver through the idle handler. The GTK backend (gtk/gtk_backend.h)
// creates a widget per window in WindowCreated, mirrors WindowChanged, turns
// GDK events into posted input messages, and waits in the GLib main context
// (Wait) instead of on the queue's condition variable.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace windowing {

enum class WindowChange { Text, Style, Geometry, ZOrder, Visibility, Enabled, Focus, Content, Parent };

// Scripted work a loop runs when its queue is empty (the user driver's next
// step). Returns whether it did something; may ask to be called again after a while.
using IdleHandler = std::function<bool(std::optional<std::chrono::milliseconds>& recheck)>;

class WINDOWING_API IWindowBackend {
 public:
  using IdleHandler = windowing::IdleHandler;
  virtual ~IWindowBackend() = default;

  virtual const char* Name() const = 0;
  virtual void WindowCreated(WindowHandle window) = 0;
  virtual void WindowChanged(WindowHandle window, WindowChange change) = 0;
  virtual void WindowDestroyed(WindowHandle window) = 0;

  // Called when a loop finds the thread's queue empty and no timer due: the
  // backend brings in input. Returns true when it did something (posted a
  // message, changed windows), false when there is nothing to do now; the
  // loop then waits for a post from another thread or the next timer, and at
  // most `recheck` when the backend sets it (it wants to look again then).
  virtual bool RunIdle(std::optional<std::chrono::milliseconds>& recheck) = 0;
  // Another thread posted to this thread's queue (a GTK backend wakes its
  // main context here).
  virtual void WakeUp() = 0;
  // Called when RunIdle found nothing to do: a backend with an event loop of
  // its own waits there until `ready` holds (it is checked after every event)
  // or `deadline` passes, and returns true. False leaves the waiting to the
  // queue (its condition variable), as the headless backend does.
  virtual bool Wait(const std::function<bool()>& ready,
                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    (void)ready;
    (void)deadline;
    return false;
  }
  // Takes in the input the display has sent so far, waiting at most a short
  // while for some (for loops that pump by turns, such as the user driver's
  // WaitUntil). Returns whether a message was queued. Headless: nothing to take.
  virtual bool PumpInput() { return false; }
  // Replaces the idle handler (the user driver's steps); returns the previous one.
  virtual IdleHandler SetIdleHandler(IdleHandler handler) = 0;
  // Whether windows have pixels (a picture control then hands its frames to
  // its window as images).
  virtual bool DrawsPixels() const { return false; }
  // The pointer's shape over the thread's windows changed (SetBusyCursor).
  virtual void CursorChanged(bool busy) { (void)busy; }
  // Puts a native widget of the backend's toolkit (a GtkWidget*) into the
  // window, filling it, and gives it the window's input. False when the
  // backend has no widgets or the window is not realised.
  virtual bool EmbedNativeWidget(WindowHandle window, void* widget) {
    (void)window;
    (void)widget;
    return false;
  }

  // Puts a UTF-8 text on the desktop's clipboard. False when the backend has
  // none (headless).
  virtual bool PutClipboardText(const std::string& utf8) {
    (void)utf8;
    return false;
  }

  virtual FontMetrics MeasureFont(const std::u16string& faceName, int points, int dpi) = 0;
  virtual RgbaBitmap ShellFileIcon(const std::u16string& extension, bool large, int dpi) = 0;
  virtual RgbaBitmap ShellFolderIcon(bool large, int dpi) = 0;
  virtual RgbaBitmap StandardIcon(SystemIcon icon, bool large, int dpi) = 0;
};

// The headless backend. Its idle handler is what the user driver installs;
// without one, an idle loop just waits for posts from other threads.
class WINDOWING_API CHeadlessBackend : public IWindowBackend {
 public:
  const char* Name() const override { return "headless"; }
  void WindowCreated(WindowHandle) override {}
  void WindowChanged(WindowHandle, WindowChange) override {}
  void WindowDestroyed(WindowHandle) override {}
  bool RunIdle(std::optional<std::chrono::milliseconds>& recheck) override;
  void WakeUp() override {}
  FontMetrics MeasureFont(const std::u16string& faceName, int points, int dpi) override;
  RgbaBitmap ShellFileIcon(const std::u16string& extension, bool large, int dpi) override;
  RgbaBitmap ShellFolderIcon(bool large, int dpi) override;
  RgbaBitmap StandardIcon(SystemIcon icon, bool large, int dpi) override;

  IdleHandler SetIdleHandler(IdleHandler handler) override;

 private:
  IdleHandler idle_;
};

// Named objects a program puts beside the backend for libraries it loads
// (the plug-in's web view finds the WebKit engine of a GTK host here): the
// window system is the one library they all share. nullptr when none.
WINDOWING_API void SetNativeExtension(const std::string& name, void* object);
WINDOWING_API void* GetNativeExtension(const std::string& name);

// The process's backend: the headless one unless another was installed
// before the first window was created.
WINDOWING_API IWindowBackend& GetBackend();
// The headless backend when it is the one in use, else nullptr.
WINDOWING_API CHeadlessBackend* GetHeadlessBackend();
// Installs a backend; refused (false) once a window exists.
WINDOWING_API bool InstallBackend(std::unique_ptr<IWindowBackend> backend);

}  // namespace windowing
