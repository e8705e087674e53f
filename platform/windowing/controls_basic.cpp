// The simple controls (static, button, edit, container), image lists and
// icons, and the table of built-in classes.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "windowing/control_states.h"
#include "windowing/internal.h"

namespace windowing {
namespace internal {

// Ties each class name to the procedure that handles its messages. The progress class has no
// procedure of its own: it runs on DefWindowProc, and its state is changed through
// ProgressSetRange and ProgressSetPosition below. A new built-in class that keeps state also needs
// a branch in MakeControlState.
void RegisterBuiltinControls() {
  RegisterWindowClass(kStaticClass, StaticProc);
  RegisterWindowClass(kButtonClass, ButtonProc);
  RegisterWindowClass(kEditClass, EditProc);
  RegisterWindowClass(kContainerClass, ContainerProc);
  RegisterWindowClass(kListBoxClass, ListBoxProc);
  RegisterWindowClass(kComboListClass, ComboListProc);
  RegisterWindowClass(kComboBoxClass, ComboBoxProc);
  RegisterWindowClass(kListViewClass, ListViewProc);
  RegisterWindowClass(kProgressClass, DefWindowProc);
}

// Picks the state object by class name. The result is nullptr for a name outside the built-in
// table, so a class registered elsewhere gets no state from here. The drop-down list of a combo
// box shares ListBoxState with the plain list box.
std::unique_ptr<ControlState> MakeControlState(const std::string& className, std::uint32_t style) {
  if (className == kStaticClass) return std::make_unique<StaticState>();
  if (className == kButtonClass) return std::make_unique<ButtonState>();
  if (className == kEditClass) return std::make_unique<EditState>();
  if (className == kContainerClass) return std::make_unique<ContainerState>();
  if (className == kListBoxClass || className == kComboListClass) {
    auto s = std::make_unique<ListBoxState>();
    // Either of the two selection bits is enough. The style is read once here, at creation.
    s->multiple = style & (kListBoxMultipleSel | kListBoxExtendedSel);
    return s;
  }
  if (className == kComboBoxClass) return std::make_unique<ComboBoxState>();
  if (className == kListViewClass) return std::make_unique<ListViewState>();
  if (className == kProgressClass) return std::make_unique<ProgressState>();
  return nullptr;
}

namespace {

// Tells whether a mouse message's point lies in the client area. The procedures ask this on button
// release, so a press that is dragged off the control and let go does not count as a click. A
// window without a client rectangle gives false.
bool InsideClient(WindowHandle window, std::intptr_t lParam) {
  auto client = GetClientRect(window);
  return client && client->Contains(PointFromParam(lParam));
}

// ---- image lists

struct ImageListRec {
  // Width and height hold for the whole list: ImageListAdd scales a bitmap of another size before
  // storing it.
  int width = 0;
  int height = 0;
  // The position in this vector is the index ImageListAdd hands out. Images are appended and not
  // removed singly, so an index stays valid until the list is destroyed.
  std::vector<RgbaBitmap> images;
};

// The mutex guards both the map and the handle counter. The ImageList functions hold it for as
// long as they touch a record, since another thread could erase that record.
struct ImageTable {
  std::mutex mutex;
  std::unordered_map<ImageListHandle, ImageListRec> lists;
  // Counting starts at 1 because ImageListCreate returns 0 for failure.
  ImageListHandle next = 1;
};

// The table is allocated once and never deleted, so image lists can still be used or destroyed
// while other static objects are being torn down at exit.
ImageTable& Images() {
  static ImageTable* table = new ImageTable;
  return *table;
}

// Nearest-neighbour scaling: each target pixel copies one source pixel, with no blending. The
// target size must be positive, which ImageListCreate ensures for its lists.
RgbaBitmap ScaleTo(const RgbaBitmap& source, int width, int height) {
  RgbaBitmap out;
  out.width = width;
  out.height = height;
  out.label = source.label;
  // The buffer starts zeroed. If the source is empty or has fewer bytes than its size calls for,
  // this blank image of the right size is the result.
  out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  if (source.width <= 0 || source.height <= 0 ||
      source.pixels.size() < static_cast<std::size_t>(source.width) * source.height * 4)
    return out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer division rounds down, which keeps the index inside the source. From 32 pixels to
      // 16, x = 15 reads column 30; from 16 to 32, x = 31 reads column 15.
      int sx = x * source.width / width;
      int sy = y * source.height / height;
      std::copy_n(&source.pixels[(static_cast<std::size_t>(sy) * source.width + sx) * 4], 4,
                  &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4]);
    }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- static

std::intptr_t StaticProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kMsgLButtonUp:
      // A static control reports clicks just when it carries kStaticNotify; otherwise the release
      // is swallowed silently.
      if ((GetWindowStyle(window) & kStaticNotify) && InsideClient(window, lParam))
        SendCommand(window, kButtonClicked);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- button

std::intptr_t ButtonProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* state = StateOf<ButtonState>(window);
  if (!state) return DefWindowProc(window, message, wParam, lParam);
  // Shared by mouse and space bar. The check mark flips before the command goes out, so the
  // handler reads the new value. The command comes last because a handler may destroy the button,
  // and state must not be touched after that.
  auto click = [&] {
    std::uint32_t type = GetWindowStyle(window) & kButtonTypeMask;
    if (type == kButtonAutoCheckBox) {
      state->checked = !state->checked;
      InvalidateWindow(window);
    }
    SendCommand(window, kButtonClicked);
  };
  switch (message) {
    case kMsgLButtonDown:
    // A double click counts as a second press, so two quick clicks produce two commands.
    case kMsgLButtonDblClk:
      SetFocus(window);
      state->pressed = true;
      return 0;
    case kMsgLButtonUp:
      // A release without an earlier press on this button is ignored. The flag is cleared even
      // when the pointer has left the button, which is how a press is cancelled.
      if (state->pressed) {
        state->pressed = false;
        if (InsideClient(window, lParam)) click();
      }
      return 0;
    case kMsgKeyDown:
      // Space just arms the button and the click follows on release, so key repeat while it is
      // held down does not fire more clicks.
      if (wParam == kKeySpace) state->pressed = true;
      return 0;
    case kMsgKeyUp:
      if (wParam == kKeySpace && state->pressed) {
        state->pressed = false;
        click();
      }
      return 0;
    // Claims no keys, which leaves Tab, Return and Escape to HandleDialogKey.
    case kMsgGetDialogCode:
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- edit

std::intptr_t EditProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* state = StateOf<EditState>(window);
  RecPtr rec = Find(window);
  if (!state || !rec) return DefWindowProc(window, message, wParam, lParam);
  // A reference into the window record: edits below change the window's own text, while the
  // selection lives in EditState.
  std::u16string& text = rec->text;
  // The text can become shorter without the selection being adjusted, so both ends are pulled back
  // into range before they are used as offsets.
  auto clamp = [&] {
    int size = static_cast<int>(text.size());
    state->start = std::clamp(state->start, 0, size);
    state->end = std::clamp(state->end, 0, size);
  };
  // Replaces the selection and puts the caret after the new text. The ends may be in either order:
  // with "abcdef", start 4 and end 1, inserting "X" gives "aXef" and a caret at 2. It sends no
  // kEditChange; the callers do.
  auto replace = [&](const std::u16string& with) {
    clamp();
    int a = std::min(state->start, state->end);
    int b = std::max(state->start, state->end);
    text.replace(a, b - a, with);
    state->start = state->end = a + static_cast<int>(with.size());
    NotifyBackend(window, WindowChange::Text);
    InvalidateWindow(window);
  };
  bool readOnly = rec->style & kEditReadOnly;
  switch (message) {
    case kMsgSetText: {
      std::intptr_t r = DefWindowProc(window, message, wParam, lParam);
      // Offsets into the old text mean nothing in the new one, so the caret goes to the front once
      // the text is stored.
      state->start = state->end = 0;
      return r;
    }
    case kMsgLButtonDown:
      // The driver clicks to the right of the text: the caret goes to the end.
      SetFocus(window);
      // Moving the focus can run other handlers that destroy this control, so the state is looked
      // up again before it is written.
      if (StateOf<EditState>(window)) state->start = state->end = static_cast<int>(text.size());
      return 0;
    case kMsgChar: {
      if (readOnly) return 0;
      char16_t ch = static_cast<char16_t>(wParam);
      // Backspace. Without a selection the range is widened one unit to the left and then deleted:
      // "abc" with the caret at 2 becomes "ac" with the caret at 1. At the front nothing changes
      // and no notification is sent.
      if (ch == 0x08) {
        clamp();
        if (state->start == state->end) {
          if (state->start == 0) return 0;
          state->start -= 1;
        }
        replace(u"");
      } else if (ch >= 0x20 || (ch == u'\r' && (rec->style & kEditMultiline))) {
        // Return is stored as a single line feed, so a typed line break is one character in the
        // text.
        replace(std::u16string(1, ch == u'\r' ? u'\n' : ch));
      } else {
        // Other control characters are dropped without a change notification.
        return 0;
      }
      SendCommand(window, kEditChange);
      return 0;
    }
    case kMsgKeyDown: {
      clamp();
      int size = static_cast<int>(text.size());
      switch (wParam) {
        // Arrow keys collapse a selection and step past its edge: from 2 to 5, Left goes to 1 and
        // Right to 6, within the text's bounds.
        case kKeyLeft: state->start = state->end = std::max(0, std::min(state->start, state->end) - 1); break;
        case kKeyRight: state->start = state->end = std::min(size, std::max(state->start, state->end) + 1); break;
        case kKeyHome: state->start = state->end = 0; break;
        case kKeyEnd: state->start = state->end = size; break;
        case kKeyDelete:
          if (readOnly) break;
          // The mirror of backspace: without a selection the range grows one unit to the right,
          // unless the caret is already at the end.
          if (state->start == state->end && state->end < size) state->end += 1;
          replace(u"");
          SendCommand(window, kEditChange);
          break;
        default: break;
      }
      return 0;
    }
    case kMsgGetDialogCode:
      // Asks for characters and arrows but not for Tab or Return, so HandleDialogKey still takes
      // those in a dialog.
      return kWantsChars | kWantsArrows;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- container

std::intptr_t ContainerProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == kMsgSize) {
    auto* state = StateOf<ContainerState>(window);
    // The stored handle can be stale: the content may have been destroyed or moved to another
    // parent since it was set. In both cases it is left alone.
    if (state && IsWindow(state->content) && GetParent(state->content) == window)
      MoveWindow(state->content, *GetClientRect(window));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace internal

using namespace internal;

// ---------------------------------------------------------------- public operations

bool StaticSetImage(WindowHandle control, const RgbaBitmap& image) {
  auto* s = StateOf<StaticState>(control);
  if (!s) return false;
  s->image = image;
  NotifyBackend(control, WindowChange::Content);
  InvalidateWindow(control);
  return true;
}

std::optional<RgbaBitmap> StaticGetImage(WindowHandle control) {
  auto* s = StateOf<StaticState>(control);
  if (!s) return std::nullopt;
  return s->image;
}

// Sets the mark without sending kButtonClicked, so a command handler can call it without
// triggering itself again.
bool ButtonSetCheck(WindowHandle button, bool checked) {
  auto* s = StateOf<ButtonState>(button);
  if (!s) return false;
  s->checked = checked;
  NotifyBackend(button, WindowChange::Content);
  InvalidateWindow(button);
  return true;
}

// False also stands for a handle that is not a button.
bool ButtonGetCheck(WindowHandle button) {
  auto* s = StateOf<ButtonState>(button);
  return s && s->checked;
}

bool ButtonSetImage(WindowHandle button, const RgbaBitmap& image) {
  auto* s = StateOf<ButtonState>(button);
  if (!s) return false;
  s->image = image;
  NotifyBackend(button, WindowChange::Content);
  InvalidateWindow(button);
  return true;
}

std::optional<RgbaBitmap> ButtonGetImage(WindowHandle button) {
  auto* s = StateOf<ButtonState>(button);
  if (!s) return std::nullopt;
  return s->image;
}

// Inside a dialog the dialog's default id decides, so SetDefaultButtonId can move the default
// without touching button styles. Under another kind of parent, the style bit decides.
bool ButtonIsDefault(WindowHandle button) {
  if (!StateOf<ButtonState>(button)) return false;
  WindowHandle parent = GetParent(button);
  if (RecPtr p = Find(parent); p && p->dialog) return GetDefaultButtonId(parent) == GetWindowId(button);
  return (GetWindowStyle(button) & kButtonTypeMask) == kButtonDefPush;
}

// Stores the ends as given, even reversed, after limiting them to the text. On a five-character
// text, (3, -1) selects 3 to 5 and (0, -1) selects everything.
bool EditSetSelection(WindowHandle edit, int start, int end) {
  auto* s = StateOf<EditState>(edit);
  RecPtr rec = Find(edit);
  if (!s || !rec) return false;
  int size = static_cast<int>(rec->text.size());
  if (end < 0) end = size;   // -1: to the end
  s->start = std::clamp(start, 0, size);
  s->end = std::clamp(end, 0, size);
  NotifyBackend(edit, WindowChange::Content);
  return true;
}

// Returns the ends in ascending order, whichever way round they are stored.
std::optional<std::pair<int, int>> EditGetSelection(WindowHandle edit) {
  auto* s = StateOf<EditState>(edit);
  if (!s) return std::nullopt;
  return std::make_pair(std::min(s->start, s->end), std::max(s->start, s->end));
}

// Does what the replace step in EditProc does, but on behalf of the program: it works on a
// read-only control too and sends no kEditChange.
bool EditReplaceSelection(WindowHandle edit, const std::u16string& text) {
  auto* s = StateOf<EditState>(edit);
  RecPtr rec = Find(edit);
  if (!s || !rec) return false;
  int size = static_cast<int>(rec->text.size());
  int a = std::clamp(std::min(s->start, s->end), 0, size);
  int b = std::clamp(std::max(s->start, s->end), 0, size);
  rec->text.replace(a, b - a, text);
  s->start = s->end = a + static_cast<int>(text.size());
  NotifyBackend(edit, WindowChange::Text);
  InvalidateWindow(edit);
  return true;
}

// The style bit is the sole record of this setting. EditProc reads it anew for each message, so
// the change applies from the next key on.
bool EditSetReadOnly(WindowHandle edit, bool readOnly) {
  if (!StateOf<EditState>(edit)) return false;
  std::uint32_t style = GetWindowStyle(edit);
  return SetWindowStyle(edit, readOnly ? style | kEditReadOnly : style & ~kEditReadOnly);
}

bool EditIsReadOnly(WindowHandle edit) {
  return StateOf<EditState>(edit) && (GetWindowStyle(edit) & kEditReadOnly);
}

// The limits are not checked against each other. An empty or reversed range is accepted and shows
// as a fraction of 0.
bool ProgressSetRange(WindowHandle progress, std::int64_t low, std::int64_t high) {
  auto* s = StateOf<ProgressState>(progress);
  if (!s) return false;
  s->low = low;
  s->high = high;
  NotifyBackend(progress, WindowChange::Content);
  InvalidateWindow(progress);
  return true;
}

// The position is kept unclamped, so it can be set before the range that contains it.
bool ProgressSetPosition(WindowHandle progress, std::int64_t position) {
  auto* s = StateOf<ProgressState>(progress);
  if (!s) return false;
  s->position = position;
  NotifyBackend(progress, WindowChange::Content);
  InvalidateWindow(progress);
  return true;
}

double ProgressGetFraction(WindowHandle progress) {
  auto* s = StateOf<ProgressState>(progress);
  // Besides avoiding a division by zero, this keeps std::clamp's precondition that the lower bound
  // is not above the upper one.
  if (!s || s->high <= s->low) return 0;
  // With a range of 0 to 200, position 50 gives 0.25 and position 250 is held at 200, giving 1.0.
  std::int64_t at = std::clamp(s->position, s->low, s->high);
  return static_cast<double>(at - s->low) / static_cast<double>(s->high - s->low);
}

// Makes the window a child of the container if it is not one yet, and fills the client area with
// it. A failed reparenting leaves the earlier content in place. Content that gets replaced is
// neither hidden nor destroyed here; that is up to the caller.
bool ContainerSetContent(WindowHandle container, WindowHandle content) {
  auto* s = StateOf<ContainerState>(container);
  if (!s || !IsWindow(content) || !(GetWindowStyle(content) & kStyleChild) || content == container) return false;
  if (GetParent(content) != container && !SetParent(content, container)) return false;
  s->content = content;
  MoveWindow(content, *GetClientRect(container));
  NotifyBackend(container, WindowChange::Content);
  return true;
}

// Makes the same staleness check as ContainerProc, so a destroyed or reparented content window
// reads as none.
WindowHandle ContainerGetContent(WindowHandle container) {
  auto* s = StateOf<ContainerState>(container);
  if (!s || !IsWindow(s->content) || GetParent(s->content) != container) return kNoWindow;
  return s->content;
}

// ---------------------------------------------------------------- image lists

ImageListHandle ImageListCreate(int width, int height, int growBy) {
  if (width <= 0 || height <= 0) return 0;
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  // Handles count upward and are not recycled, so a handle to a destroyed list fails the lookup
  // instead of reaching a newer list.
  ImageListHandle handle = t.next++;
  ImageListRec& rec = t.lists[handle];
  rec.width = width;
  rec.height = height;
  // growBy is just a capacity hint. The minimum of 1 also stops a negative value from turning into
  // a huge unsigned size.
  rec.images.reserve(static_cast<std::size_t>(std::max(growBy, 1)));
  return handle;
}

// False for an unknown handle, including a second destroy of the same list.
bool ImageListDestroy(ImageListHandle list) {
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  return t.lists.erase(list) != 0;
}

int ImageListAdd(ImageListHandle list, const RgbaBitmap& bitmap) {
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  auto it = t.lists.find(list);
  if (it == t.lists.end()) return -1;
  ImageListRec& rec = it->second;
  // A bitmap that fits exactly is copied as it is. Anything else goes through ScaleTo, including
  // one whose byte count does not match its size, so each stored image has exactly width * height
  // * 4 bytes.
  if (bitmap.width == rec.width && bitmap.height == rec.height &&
      bitmap.pixels.size() == static_cast<std::size_t>(rec.width) * rec.height * 4)
    rec.images.push_back(bitmap);
  else
    rec.images.push_back(ScaleTo(bitmap, rec.width, rec.height));
  return static_cast<int>(rec.images.size()) - 1;
}

int ImageListCount(ImageListHandle list) {
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  auto it = t.lists.find(list);
  return it == t.lists.end() ? 0 : static_cast<int>(it->second.images.size());
}

Size ImageListImageSize(ImageListHandle list) {
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  auto it = t.lists.find(list);
  return it == t.lists.end() ? Size{} : Size{it->second.width, it->second.height};
}

// Returns a copy, which stays usable after the lock is released and even after the list is
// destroyed.
std::optional<RgbaBitmap> ImageListGet(ImageListHandle list, int index) {
  ImageTable& t = Images();
  std::lock_guard lock(t.mutex);
  auto it = t.lists.find(list);
  if (it == t.lists.end() || index < 0 || index >= static_cast<int>(it->second.images.size())) return std::nullopt;
  return it->second.images[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------- icons

RgbaBitmap GetShellFileIcon(const std::u16string& fileName, bool large) {
  std::size_t dot = fileName.find(u'.');
  // A name without a dot asks for "file", which has no leading dot and so differs from a real
  // extension.
  std::u16string extension = dot == std::u16string::npos ? u"file" : fileName.substr(dot);
  // Lowercases ASCII letters, so ".PDF" and ".pdf" ask the backend for the same icon; other
  // letters pass unchanged.
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return GetBackend().ShellFileIcon(extension, large, GetScreenDpi());
}

RgbaBitmap GetShellFolderIcon(bool large) { return GetBackend().ShellFolderIcon(large, GetScreenDpi()); }

RgbaBitmap GetSystemIcon(SystemIcon icon, bool large) {
  return GetBackend().StandardIcon(icon, large, GetScreenDpi());
}

}  // namespace windowing
