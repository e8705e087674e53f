/*
 * Fakes mouse and keyboard input over one X connection that the object owns; Ready must be true
 * before any input call, since a failed open leaves the connection null.
 */
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace guitest {

CXInput::CXInput() : display_(XOpenDisplay(nullptr)) {}

CXInput::~CXInput() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void CXInput::Click(const windowing::Rect& screen, int clicks) {
  auto* d = static_cast<Display*>(display_);
  // Screen -1 is the one the pointer is on; left 10 and width 100 give x = 60.
  XTestFakeMotionEvent(d, -1, screen.left + screen.Width() / 2, screen.top + screen.Height() / 2, 0);
  for (int i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
  }
  XSync(d, False);
}

void CXInput::Key(const std::string& keysymName) {
  auto* d = static_cast<Display*>(display_);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysymName.c_str()));
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XSync(d, False);
}

void CXInput::Type(const std::string& text) {
  for (char c : text) Key(std::string(1, c));
}

}  // namespace guitest
