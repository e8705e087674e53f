// The per-class state of the built-in controls. Not part of the public interface.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windowing/internal.h"

namespace windowing::internal {

struct StaticState : ControlState {
  std::optional<RgbaBitmap> image;
};

struct ButtonState : ControlState {
  bool checked = false;
  bool pressed = false;
  std::optional<RgbaBitmap> image;
};

struct EditState : ControlState {
  int start = 0;
  int end = 0;
};

struct ProgressState : ControlState {
  std::int64_t low = 0;
  std::int64_t high = 100;
  std::int64_t position = 0;
};

struct ContainerState : ControlState {
  WindowHandle content = kNoWindow;
};

struct ListBoxItem {
  std::u16string text;
  std::intptr_t data = 0;
  bool selected = false;
};

struct ListBoxState : ControlState {
  std::vector<ListBoxItem> items;
  int current = -1;   // the selection (single) or the caret (multiple)
  bool multiple = false;
  int itemHeight = 0;  // 0: from the font
  int topIndex = 0;
  WindowHandle combo = kNoWindow;   // for a combo box's drop-down list
};

struct ComboBoxState : ControlState {
  std::vector<ListBoxItem> items;
  int current = -1;
  WindowHandle dropped = kNoWindow;
};

struct ListViewRow {
  std::vector<std::u16string> texts;   // one per column at most; missing ones are empty
  int image = -1;
  std::intptr_t data = 0;
  std::uint32_t state = 0;
};

struct ListViewState : ControlState {
  std::vector<ListViewColumn> columns;
  std::vector<ListViewRow> rows;
  std::uint32_t exStyle = 0;
  ImageListHandle smallImages = 0;
  ImageListHandle largeImages = 0;
  int topIndex = 0;
  int anchor = -1;
  int pressedHeader = -1;
  int pressedHeaderButton = 0;
  bool pressedRows = false;
};

}  // namespace windowing::internal
