/*
 * Keeps the process's own copy of the clipboard text behind a mutex, and passes new text on to a
 * registered writer or else to the window system.
 */
#include "desktop/desktop.h"

#include <mutex>

#include "windowing/windowing.h"

namespace desktop {
namespace {

struct Clipboard {
  std::mutex mutex;
  std::string text;
  ClipboardWriter writer;
};
Clipboard& TheClipboard() {
  static Clipboard clipboard;
  return clipboard;
}

}  // namespace

int SetClipboardText(const std::string& text) {
  Clipboard& c = TheClipboard();
  // Copied under the lock but called after it is released, so a writer may call ClipboardText
  // without deadlocking.
  ClipboardWriter writer;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.text = text;
    writer = c.writer;
  }
  if (writer) return writer(text);
  // The display's clipboard, when the window system's backend has one.
  windowing::SetClipboardText(text);
  return 0;
}

std::string ClipboardText() {
  Clipboard& c = TheClipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.text;
}

void SetClipboardWriter(ClipboardWriter writer) {
  Clipboard& c = TheClipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.writer = std::move(writer);
}

}  // namespace desktop
