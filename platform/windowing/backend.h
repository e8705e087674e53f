// The backend interface: what realises the window tree on a display.
//
// The window system keeps the whole tree, the queues and the control state
// itself; a backend is told about every change and brings in input. The
// headless backend (the default) keeps nothing and gets its input from the
// user driver through the idle handler. A GTK backend will create a widget per
// window in WindowCreated, mirror WindowChanged, turn GDK events into posted
// messages, and wait in its main context in WaitForInput.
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

class WINDOWING_API IWindowBackend {
 public:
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

  virtual FontMetrics MeasureFont(const std::u16string& faceName, int points, int dpi) = 0;
  virtual RgbaBitmap ShellFileIcon(const std::u16string& extension, bool large, int dpi) = 0;
  virtual RgbaBitmap ShellFolderIcon(bool large, int dpi) = 0;
  virtual RgbaBitmap StandardIcon(SystemIcon icon, bool large, int dpi) = 0;
};

// The headless backend. Its idle handler is what the user driver installs;
// without one, an idle loop just waits for posts from other threads.
class WINDOWING_API CHeadlessBackend : public IWindowBackend {
 public:
  // Returns whether it did something; may ask to be called again after a while.
  using IdleHandler = std::function<bool(std::optional<std::chrono::milliseconds>& recheck)>;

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

  // Replaces the idle handler; returns the previous one.
  IdleHandler SetIdleHandler(IdleHandler handler);

 private:
  IdleHandler idle_;
};

// The process's backend: the headless one unless another was installed
// before the first window was created.
WINDOWING_API IWindowBackend& GetBackend();
// The headless backend when it is the one in use, else nullptr.
WINDOWING_API CHeadlessBackend* GetHeadlessBackend();
// Installs a backend; refused (false) once a window exists.
WINDOWING_API bool InstallBackend(std::unique_ptr<IWindowBackend> backend);

}  // namespace windowing
