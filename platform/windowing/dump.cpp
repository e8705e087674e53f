// Rendering the window tree as text: the headless picture of the screen.
#include <algorithm>

#include "windowing/control_states.h"
#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// Goes through the UTF-8 bytes one at a time, so the bytes of a longer character reach the default
// case and pass unchanged. Escaping line breaks keeps a window's text on one line of the dump: a,
// newline, b comes out as "a\nb" with the quotes around it.
std::string Quote(const std::u16string& text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Neither bit gives an empty string, so the caller can append the result without a test. Both bits
// give " [selected focused]", with its leading space.
std::string Marks(std::uint32_t state) {
  std::string out;
  if (state & kItemSelected) out += "selected";
  if (state & kItemFocused) out += out.empty() ? "focused" : " focused";
  return out.empty() ? "" : " [" + out + "]";
}

// Writes the window's own line, then its control's details, then its children two spaces further
// in, so the indent shows the depth. A handle that Find does not know adds nothing.
void DumpWindow(WindowHandle window, const std::string& indent, std::string& out) {
  RecPtr rec = Find(window);
  if (!rec) return;
  out += indent + rec->className + " #" + std::to_string(rec->id) + " " + Quote(rec->text);
  std::vector<std::string> flags;
  if (!(rec->style & kStyleVisible)) flags.push_back("hidden");
  if (rec->style & kStyleDisabled) flags.push_back("disabled");
  if (GetFocus() == window) flags.push_back("focus");
  // Any entry of the queue's modal stack earns the mark, not just the last one, so a modal window
  // with another open above it still reads as modal.
  auto& stack = rec->queue->modalStack;
  if (std::find(stack.begin(), stack.end(), window) != stack.end()) flags.push_back("modal");
  if (rec->className == kButtonClass) {
    std::uint32_t type = rec->style & kButtonTypeMask;
    if ((type == kButtonPush || type == kButtonDefPush) && ButtonIsDefault(window)) flags.push_back("default");
    if (type == kButtonCheckBox || type == kButtonAutoCheckBox)
      flags.push_back(ButtonGetCheck(window) ? "checked" : "unchecked");
  }
  if (rec->className == kEditClass && (rec->style & kEditReadOnly)) flags.push_back("read-only");
  if (rec->exStyle & kExStyleLayoutRtl) flags.push_back("rtl");
  if (!flags.empty()) {
    out += " [";
    for (std::size_t i = 0; i < flags.size(); ++i) out += (i ? " " : "") + flags[i];
    out += "]";
  }
  // Position first, then size: a rectangle from 10,20 to 110,50 prints as (10,20 100x30).
  const Rect& r = rec->rect;
  out += " (" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height()) + ")\n";
  DumpControlDetails(window, indent + "  ", out);
  // Children front first, which for a dialog is the template order.
  for (WindowHandle child : GetChildren(window)) DumpWindow(child, indent + "  ", out);
}

}  // namespace

// The type of the state object, not the class name, picks the branch. A window without control
// state adds nothing.
void DumpControlDetails(WindowHandle window, const std::string& indent, std::string& out) {
  RecPtr rec = Find(window);
  if (!rec || !rec->control) return;
  ControlState* state = rec->control.get();
  if (auto* lv = dynamic_cast<ListViewState*>(state)) {
    std::string line = indent + "columns:";
    for (std::size_t i = 0; i < lv->columns.size(); ++i) {
      const ListViewColumn& c = lv->columns[i];
      line += (i ? " | " : " ") + Quote(c.text) + " " + std::to_string(c.width);
      if (c.arrow == SortArrow::Up) line += " ^";
      if (c.arrow == SortArrow::Down) line += " v";
    }
    out += line + "\n";
    for (std::size_t i = 0; i < lv->rows.size(); ++i) {
      const ListViewRow& row = lv->rows[i];
      line = indent + "row " + std::to_string(i) + Marks(row.state);
      // A negative image index means no picture. The number is printed even when the image list
      // yields no picture or the picture has no label.
      if (row.image >= 0) {
        line += " image " + std::to_string(row.image);
        if (auto image = ImageListGet(lv->smallImages, row.image); image && !image->label.empty())
          line += " (" + image->label + ")";
      }
      line += ":";
      // One cell is written even without columns, and a row with too few texts is filled up with
      // empty ones: three columns and the single text a give "a" | "" | "".
      std::size_t n = std::max<std::size_t>(1, lv->columns.size());
      for (std::size_t c = 0; c < n; ++c)
        line += (c ? " | " : " ") + Quote(c < row.texts.size() ? row.texts[c] : std::u16string());
      out += line + "\n";
    }
    return;
  }
  if (auto* lb = dynamic_cast<ListBoxState*>(state)) {
    for (std::size_t i = 0; i < lb->items.size(); ++i)
      out += indent + "item " + std::to_string(i) + (lb->items[i].selected ? " [selected]" : "") + ": " +
             Quote(lb->items[i].text) + "\n";
    return;
  }
  if (auto* cb = dynamic_cast<ComboBoxState*>(state)) {
    // The selection is one index here, not a flag on the item, so a negative current marks none.
    for (std::size_t i = 0; i < cb->items.size(); ++i)
      out += indent + "item " + std::to_string(i) + (static_cast<int>(i) == cb->current ? " [selected]" : "") +
             ": " + Quote(cb->items[i].text) + "\n";
    return;
  }
  if (auto* edit = dynamic_cast<EditState*>(state)) {
    // Only the focused edit shows its selection. Start may lie after end, so the two are put in
    // order: start 5 and end 2 print 2-5.
    if (GetFocus() == window) {
      int a = std::min(edit->start, edit->end);
      int b = std::max(edit->start, edit->end);
      out += indent + "selection " + std::to_string(a) + "-" + std::to_string(b) + "\n";
    }
    return;
  }
  if (auto* progress = dynamic_cast<ProgressState*>(state)) {
    out += indent + "progress " + std::to_string(progress->position) + " of " + std::to_string(progress->low) + "-" +
           std::to_string(progress->high) + "\n";
    return;
  }
  if (auto* st = dynamic_cast<StaticState*>(state)) {
    if (st->image) out += indent + "image " + Quote(FromUtf8(st->image->label)) + "\n";
    return;
  }
  if (auto* button = dynamic_cast<ButtonState*>(state)) {
    if (button->image) out += indent + "image " + Quote(FromUtf8(button->image->label)) + "\n";
    return;
  }
}

}  // namespace internal

using namespace internal;

// A zero handle asks for every top-level window; any other handle gives just that window and what
// is below it.
std::string DumpWindowTree(WindowHandle window) {
  std::string out;
  if (window) {
    DumpWindow(window, "", out);
    return out;
  }
  for (WindowHandle top : GetTopLevelWindows()) DumpWindow(top, "", out);
  return out;
}

}  // namespace windowing
