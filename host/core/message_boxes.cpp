/*
 * Every request is recorded first, then answered by the presenter if one is set, else by the
 * queue, else by the style's default.
 */
#include "core/message_boxes.h"

int MessageBoxes::DefaultAnswer(int style) {
  // Style 0x24 masks to 0x04, giving No.
  switch (style & 0x0F) {
    case 0x04:  // Yes, No
    case 0x03:  // Yes, No, Cancel
      return kIdNo;
    case 0x01:  // OK, Cancel
      return kIdCancel;
    default:
      return kIdOk;
  }
}

int MessageBoxes::Show(const MessageBoxRequest& request) {
  shown_.push_back(request);
  if (presenter_) return presenter_(request);
  if (!answers_.empty()) {
    int button = answers_.front();
    answers_.pop_front();
    return button;
  }
  return DefaultAnswer(request.style);
}
