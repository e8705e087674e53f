// Real input on the X display, made with the XTEST extension: the events a
// mouse and keyboard would send, at screen positions.
#pragma once

#include <string>

#include "windowing/windowing.h"

namespace guitest {

class CXInput {
 public:
  CXInput();
  ~CXInput();
  CXInput(const CXInput&) = delete;
  CXInput& operator=(const CXInput&) = delete;
  bool Ready() const { return display_ != nullptr; }
  // Every call returns once the X server has handled its requests (XSync),
  // so the events they made are on their way to the program's connection.
  void Click(const windowing::Rect& screen, int clicks = 1);
  // A key by its X name ("Escape", "BackSpace", "a").
  void Key(const std::string& keysymName);
  void Type(const std::string& text);

 private:
  void* display_;
};

}  // namespace guitest
