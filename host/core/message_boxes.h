// The host's message boxes. Each one shown is recorded (text, style, caption,
// owner) and answered by a presenter: the scripted one answers from a queue
// and otherwise with the default button of its style, so tests and the demo
// act as the user. The window system renders them as modal windows.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plugin_host_sdk.h"

struct MessageBoxRequest {
  std::u16string text;
  int style = 0;
  std::u16string caption;
  PhWindow owner = 0;
};

enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class MessageBoxes {
 public:
  // Shows (records) one message box and returns the button pressed.
  int Show(const MessageBoxRequest& request);

  // The next boxes are answered with these buttons, in order.
  void QueueAnswer(int button) { answers_.push_back(button); }
  // Replaces the scripted answers with a presenter of the caller's (for
  // example one that renders windows and waits for the user).
  void SetPresenter(std::function<int(const MessageBoxRequest&)> presenter) { presenter_ = std::move(presenter); }

  const std::vector<MessageBoxRequest>& Shown() const { return shown_; }
  void Clear() { shown_.clear(); }

  // The button a box of this style gives when nobody answers: OK for the
  // one-button styles, No for the questions (the safe answer).
  static int DefaultAnswer(int style);

 private:
  std::vector<MessageBoxRequest> shown_;
  std::deque<int> answers_;
  std::function<int(const MessageBoxRequest&)> presenter_;
};
