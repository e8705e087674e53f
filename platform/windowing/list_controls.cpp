// List boxes and combo boxes (with the combo box's drop-down list).
#include <algorithm>

#include "windowing/control_states.h"
#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// Only A to Z are folded; other characters compare by their code unit, so accented capitals stay
// distinct from their small letters. On a common prefix the shorter text comes first: "ab" sorts
// before "ABC". Both sorted inserts, list box and combo box, depend on this order.
bool LessIgnoringCase(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return lower(x) < lower(y); });
}

// A height set by kLbSetItemHeight wins. Otherwise the row is the window's font height plus 2, so
// a font 16 high gives rows of 18; 16 is the fallback when the window has no record.
int ItemHeight(WindowHandle window, const ListBoxState& s) {
  if (s.itemHeight > 0) return s.itemHeight;
  RecPtr rec = Find(window);
  return rec ? rec->font.height + 2 : 16;
}

// Maps a client point to a row, or -1 when it lies outside the client area or below the last item.
// With topIndex 3 and rows 18 high, y = 40 gives 3 + 40 / 18 = 5, which is a hit only if the list
// has at least 6 items.
int ItemAt(WindowHandle window, const ListBoxState& s, Point p) {
  auto client = GetClientRect(window);
  if (!client || !client->Contains(p)) return -1;
  // The lower bound of 1 keeps the divisor positive whatever height the font yields.
  int row = s.topIndex + p.y / std::max(1, ItemHeight(window, s));
  return row < static_cast<int>(s.items.size()) ? row : -1;
}

// Rewrites the flag of each item, so at most one stays selected. An index of -1 matches no item
// and thereby clears the selection. Callers check the range and do the repainting and notifying
// themselves.
void SelectOnly(ListBoxState& s, int index) {
  for (std::size_t i = 0; i < s.items.size(); ++i) s.items[i].selected = static_cast<int>(i) == index;
  s.current = index;
}

// Does nothing when no list is open, so callers need not check first.
void CloseDropDown(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s || !s->dropped) return;
  WindowHandle list = s->dropped;
  // Cleared before the list is destroyed: if destroying it leads back here, for instance through a
  // focus change, the nested call finds nothing open and returns.
  s->dropped = kNoWindow;
  DestroyWindow(list);
  NotifyBackend(combo, WindowChange::Content);
}

// Keeps the combo's window text equal to the current item's text, and empty when the index is -1
// or out of range. It sends no command to the parent; that is left to UserPicksComboItem, so a
// selection set by the program raises no kComboSelChange.
void SetComboCurrent(WindowHandle combo, ComboBoxState& s, int index) {
  s.current = index;
  if (RecPtr rec = Find(combo))
    rec->text = index >= 0 && index < static_cast<int>(s.items.size()) ? s.items[index].text : u"";
  NotifyBackend(combo, WindowChange::Content);
  InvalidateWindow(combo);
}

// A selection the user made: notifies the parent when it changed.
void UserPicksComboItem(WindowHandle combo, int index) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s) return;
  // Compared before SetComboCurrent overwrites the old index.
  bool changed = s->current != index;
  SetComboCurrent(combo, *s, index);
  CloseDropDown(combo);
  // Sent last, with the new selection stored and the list closed, because the parent's handler may
  // query the combo, change it or destroy it. The state pointer must not be used after this call.
  if (changed) SendCommand(combo, kComboSelChange);
}

// Creates the list as a popup directly below the combo and as wide as it. An open list makes this
// a no-op, so a combo never opens a second one.
void OpenDropDown(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  auto screen = GetWindowRect(combo);
  if (!s || !screen || s->dropped) return;
  RecPtr rec = Find(combo);
  int itemHeight = rec->font.height + 2;
  // Room for at least one row, even when empty, and for at most eight. Three items with a font 16
  // high give 3 * 18 + 2 = 56 pixels; twenty items give 8 * 18 + 2 = 146.
  int rows = std::clamp(static_cast<int>(s->items.size()), 1, 8);
  Rect r{screen->left, screen->bottom, screen->right, screen->bottom + rows * itemHeight + 2};
  WindowHandle list = CreateWindow(kComboListClass, u"", kStylePopup | kStyleBorder | kStyleVisible,
                                   kExStyleTopmost, r, combo, GetWindowId(combo));
  auto* ls = StateOf<ListBoxState>(list);
  if (!ls) return;
  // The way back: ComboListProc reads this handle to tell the combo about a pick or a dismissal.
  ls->combo = combo;
  // The list works on its own copy of the items. Only a row index travels back, so rows must stand
  // in the same order as in the combo.
  ls->items = s->items;
  SelectOnly(*ls, s->current);
  // Looked up again because creating a window runs window procedures, after which the earlier
  // pointer may no longer be valid.
  s = StateOf<ComboBoxState>(combo);
  if (!s) return;
  s->dropped = list;
  NotifyBackend(combo, WindowChange::Content);
  SendCommand(combo, kComboDropDownOpened);
}

}  // namespace

// Carries out the list box operations that the ListBox functions below send as messages, and the
// mouse and arrow keys. Changes made by message refresh the display without telling the parent;
// only user input sends commands, and only with the kListBoxNotify style. ComboListProc passes on
// to it what it does not handle.
std::intptr_t ListBoxProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* s = StateOf<ListBoxState>(window);
  if (!s) return DefWindowProc(window, message, wParam, lParam);
  // Taken once on entry: it holds the number of items before the message, so it and `valid` must
  // not be relied on after an insert, a delete or a reset.
  int count = static_cast<int>(s->items.size());
  auto valid = [&](std::intptr_t i) { return i >= 0 && i < count; };
  bool notify = GetWindowStyle(window) & kListBoxNotify;
  auto changed = [&] {
    NotifyBackend(window, WindowChange::Content);
    InvalidateWindow(window);
  };
  switch (message) {
    case kLbAddString:
    case kLbInsertString: {
      // lParam is the address of a std::u16string owned by the sender, which has to stay alive
      // until the send returns.
      if (!lParam) return kListBoxError;
      const auto& text = *reinterpret_cast<const std::u16string*>(lParam);
      int at = count;
      if (message == kLbInsertString) {
        // -1 appends; otherwise 0 to count is accepted, count itself also meaning the end. An
        // explicit insert ignores the sort style, so it can break the order that the sorted add
        // searches by.
        auto wanted = static_cast<std::intptr_t>(wParam);
        if (wanted != -1 && (wanted < 0 || wanted > count)) return kListBoxError;
        if (wanted != -1) at = static_cast<int>(wanted);
      } else if (GetWindowStyle(window) & kListBoxSort) {
        // upper_bound puts a text after those equal to it, so equal entries keep the order they
        // were added in: adding "ALPHA" to "Alpha", "beta" gives index 1.
        at = static_cast<int>(std::upper_bound(s->items.begin(), s->items.end(), text,
                                               [](const std::u16string& t, const ListBoxItem& item) {
                                                 return LessIgnoringCase(t, item.text);
                                               }) -
                              s->items.begin());
      }
      s->items.insert(s->items.begin() + at, ListBoxItem{text, 0, false});
      // Keeps `current` on the same item when rows move down: with current 2, an insert at 1 makes
      // it 3, while an insert at 3 leaves it at 2.
      if (s->current >= at) s->current++;
      changed();
      return at;
    }
    case kLbDeleteString: {
      auto i = static_cast<std::intptr_t>(wParam);
      if (!valid(i)) return kListBoxError;
      s->items.erase(s->items.begin() + i);
      // Deleting the current row leaves none current, and its neighbour is not selected instead.
      // Deleting a row above moves the index up with its item: current 2 becomes 1 when row 0
      // goes.
      if (s->current == i) s->current = -1;
      else if (s->current > i) s->current--;
      changed();
      return static_cast<std::intptr_t>(s->items.size());
    }
    case kLbResetContent:
      // The current and top indices refer to rows that are now gone, so they are reset with them.
      // A row height that was set stays in force.
      s->items.clear();
      s->current = -1;
      s->topIndex = 0;
      changed();
      return 0;
    case kLbSetCurSel: {
      auto i = static_cast<std::intptr_t>(wParam);
      // -1 is a valid request here: it clears the selection.
      if (i != -1 && !valid(i)) return kListBoxError;
      SelectOnly(*s, static_cast<int>(i));
      changed();
      return i;
    }
    case kLbGetCurSel:
      // With multiple selection `current` is the row last clicked, even if that click unselected
      // it. ListBoxGetSelectedItems gives the actual selection.
      if (s->multiple) return s->current;
      return valid(s->current) ? s->current : kListBoxError;
    case kLbGetText: {
      auto i = static_cast<std::intptr_t>(wParam);
      // lParam points to the string that receives the text; on failure that string is left
      // untouched.
      if (!valid(i) || !lParam) return kListBoxError;
      *reinterpret_cast<std::u16string*>(lParam) = s->items[i].text;
      return static_cast<std::intptr_t>(s->items[i].text.size());
    }
    case kLbGetCount:
      return count;
    case kLbGetItemData: {
      auto i = static_cast<std::intptr_t>(wParam);
      return valid(i) ? s->items[i].data : kListBoxError;
    }
    case kLbSetItemData: {
      auto i = static_cast<std::intptr_t>(wParam);
      if (!valid(i)) return kListBoxError;
      s->items[i].data = lParam;
      return 0;
    }
    case kLbGetItemHeight:
      return ItemHeight(window, *s);
    case kLbSetItemHeight:
      // One height applies to the whole list, from 1 to 255. Zero is refused because ItemHeight
      // takes it to mean that the font decides.
      if (lParam <= 0 || lParam > 255) return kListBoxError;
      s->itemHeight = static_cast<int>(lParam);
      changed();
      return 0;
    case kMsgLButtonDown:
    case kMsgLButtonDblClk: {
      SetFocus(window);
      // Moving the focus runs other windows' handlers, which may destroy this list, so the state
      // is fetched afresh before use.
      s = StateOf<ListBoxState>(window);
      if (!s) return 0;
      int item = ItemAt(window, *s, PointFromParam(lParam));
      if (item < 0) return 0;
      // A double-click only reports; it leaves the selection as it is, so in a multiple-selection
      // list it does not toggle the row.
      if (message == kMsgLButtonDblClk) {
        if (notify) SendCommand(window, kListBoxDblClk);
        return 0;
      }
      if (s->multiple) {
        s->items[item].selected = !s->items[item].selected;
        s->current = item;
      } else {
        SelectOnly(*s, item);
      }
      changed();
      // Every click on an item reports, also on the item already selected:
      // picking the same entry again is a new choice.
      if (notify) SendCommand(window, kListBoxSelChange);
      return 0;
    }
    case kMsgKeyDown: {
      if (wParam != kKeyUp && wParam != kKeyDown) return 0;
      if (count == 0 || s->multiple) return 0;
      // With nothing current, either arrow picks row 0. Otherwise the step is clamped: in a list
      // of three, Down on row 2 gives 3, clamped back to 2, and the unchanged index ends the
      // handling without a command.
      int next = s->current < 0 ? 0 : s->current + (wParam == kKeyDown ? 1 : -1);
      next = std::clamp(next, 0, count - 1);
      if (next == s->current) return 0;
      SelectOnly(*s, next);
      changed();
      if (notify) SendCommand(window, kListBoxSelChange);
      return 0;
    }
    case kMsgGetDialogCode:
      return kWantsArrows | kWantsChars;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// The drop-down shares ListBoxState with ordinary list boxes, so it can pass other messages to
// ListBoxProc. Its choice is made when the button is released, not when it is pressed.
std::intptr_t ComboListProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* s = StateOf<ListBoxState>(window);
  if (!s) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgLButtonDown:
      return 0;   // the drop-down never takes the focus from its combo box
    case kMsgLButtonUp: {
      int item = ItemAt(window, *s, PointFromParam(lParam));
      // Copied out first, since both branches destroy this window and its state; nothing may touch
      // `s` afterwards. A release that hits no item closes the list and keeps the old selection.
      WindowHandle combo = s->combo;
      if (item >= 0) UserPicksComboItem(combo, item);
      else CloseDropDown(combo);
      return 0;
    }
    default:
      return ListBoxProc(window, message, wParam, lParam);
  }
}

std::intptr_t ComboBoxProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* s = StateOf<ComboBoxState>(window);
  if (!s) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgLButtonDown:
      SetFocus(window);
      // The focus change may have destroyed the combo, so its state is looked up again rather than
      // read through `s`.
      if (!StateOf<ComboBoxState>(window)) return 0;
      if (StateOf<ComboBoxState>(window)->dropped) CloseDropDown(window);
      else OpenDropDown(window);
      return 0;
    // Leaving the combo dismisses its list. This works because the list does not take the focus
    // when pressed; otherwise it would close before the release could pick an item.
    case kMsgKillFocus:
      CloseDropDown(window);
      return 0;
    case kMsgDestroy:
      // The list is a window of its own and has to go while the combo's state still holds its
      // handle.
      CloseDropDown(window);
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgKeyDown: {
      int count = static_cast<int>(s->items.size());
      if ((wParam != kKeyUp && wParam != kKeyDown) || count == 0) return 0;
      // Steps as in a list box: nothing current goes to item 0, and the ends hold. A real change
      // takes the same path as a mouse pick, so it also closes an open list and notifies the
      // parent.
      int next = std::clamp(s->current < 0 ? 0 : s->current + (wParam == kKeyDown ? 1 : -1), 0, count - 1);
      if (next != s->current) UserPicksComboItem(window, next);
      return 0;
    }
    case kMsgGetDialogCode:
      return kWantsArrows;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace internal

using namespace internal;

// ---------------------------------------------------------------- list box operations (by message)

int ListBoxAddString(WindowHandle list, const std::u16string& text) {
  // The state check keeps the message from windows that are not list boxes. A combo's drop-down
  // passes it too, as its state has the same type.
  if (!StateOf<ListBoxState>(list)) return -1;
  return static_cast<int>(SendMessage(list, kLbAddString, 0, reinterpret_cast<std::intptr_t>(&text)));
}

int ListBoxInsertString(WindowHandle list, int index, const std::u16string& text) {
  if (!StateOf<ListBoxState>(list)) return -1;
  // An index of -1 survives the conversion to unsigned and back, so it reaches the handler as -1
  // and appends.
  return static_cast<int>(SendMessage(list, kLbInsertString, static_cast<std::uintptr_t>(index),
                                      reinterpret_cast<std::intptr_t>(&text)));
}

bool ListBoxDeleteString(WindowHandle list, int index) {
  return StateOf<ListBoxState>(list) &&
         SendMessage(list, kLbDeleteString, static_cast<std::uintptr_t>(index)) != kListBoxError;
}

bool ListBoxResetContent(WindowHandle list) {
  if (!StateOf<ListBoxState>(list)) return false;
  SendMessage(list, kLbResetContent);
  return true;
}

int ListBoxGetCount(WindowHandle list) {
  if (!StateOf<ListBoxState>(list)) return 0;
  return static_cast<int>(SendMessage(list, kLbGetCount));
}

// Returns an empty string for a bad index or a window that is no list box, which looks the same as
// an item with empty text.
std::u16string ListBoxGetText(WindowHandle list, int index) {
  std::u16string text;
  if (StateOf<ListBoxState>(list))
    SendMessage(list, kLbGetText, static_cast<std::uintptr_t>(index), reinterpret_cast<std::intptr_t>(&text));
  return text;
}

int ListBoxGetCurSel(WindowHandle list) {
  if (!StateOf<ListBoxState>(list)) return -1;
  return static_cast<int>(SendMessage(list, kLbGetCurSel));
}

bool ListBoxSetCurSel(WindowHandle list, int index) {
  return StateOf<ListBoxState>(list) &&
         SendMessage(list, kLbSetCurSel, static_cast<std::uintptr_t>(index)) != kListBoxError;
}

// Reads the flags directly and returns the rows in ascending order, for single as well as multiple
// selection.
std::vector<int> ListBoxGetSelectedItems(WindowHandle list) {
  std::vector<int> out;
  if (auto* s = StateOf<ListBoxState>(list))
    for (std::size_t i = 0; i < s->items.size(); ++i)
      if (s->items[i].selected) out.push_back(static_cast<int>(i));
  return out;
}

bool ListBoxSetItemData(WindowHandle list, int index, std::intptr_t data) {
  return StateOf<ListBoxState>(list) &&
         SendMessage(list, kLbSetItemData, static_cast<std::uintptr_t>(index), data) != kListBoxError;
}

std::intptr_t ListBoxGetItemData(WindowHandle list, int index) {
  if (!StateOf<ListBoxState>(list)) return kListBoxError;
  return SendMessage(list, kLbGetItemData, static_cast<std::uintptr_t>(index));
}

int ListBoxGetItemHeight(WindowHandle list) {
  if (!StateOf<ListBoxState>(list)) return 0;
  return static_cast<int>(SendMessage(list, kLbGetItemHeight));
}

bool ListBoxSetItemHeight(WindowHandle list, int height) {
  return StateOf<ListBoxState>(list) && SendMessage(list, kLbSetItemHeight, 0, height) != kListBoxError;
}

int ListBoxItemFromPoint(WindowHandle list, Point client) {
  auto* s = StateOf<ListBoxState>(list);
  return s ? ItemAt(list, *s, client) : -1;
}

// The counterpart of ItemAt, in client coordinates: with topIndex 1 and rows 18 high, item 3 spans
// 36 to 54. The result is not clipped, so a row scrolled off the top has a negative top.
std::optional<Rect> ListBoxGetItemRect(WindowHandle list, int index) {
  auto* s = StateOf<ListBoxState>(list);
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return std::nullopt;
  int h = ItemHeight(list, *s);
  int top = (index - s->topIndex) * h;
  return Rect{0, top, GetClientRect(list)->Width(), top + h};
}

// ---------------------------------------------------------------- combo box operations

int ComboBoxAddString(WindowHandle combo, const std::u16string& text) {
  // Combo operations change the state directly instead of sending messages as the list box ones
  // do, so each makes its own range checks and backend notification.
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s) return -1;
  int at = static_cast<int>(s->items.size());
  if (GetWindowStyle(combo) & kComboSort)
    at = static_cast<int>(std::upper_bound(s->items.begin(), s->items.end(), text,
                                           [](const std::u16string& t, const ListBoxItem& item) {
                                             return LessIgnoringCase(t, item.text);
                                           }) -
                          s->items.begin());
  s->items.insert(s->items.begin() + at, ListBoxItem{text, 0, false});
  // Keeps the current item current when the new one lands at or above it, as in the list box.
  if (s->current >= at) s->current++;
  NotifyBackend(combo, WindowChange::Content);
  return at;
}

bool ComboBoxResetContent(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s) return false;
  // An open list shows a copy of the items, so it is closed before they are emptied.
  CloseDropDown(combo);
  s = StateOf<ComboBoxState>(combo);
  s->items.clear();
  // Also empties the window text, which would otherwise keep showing the removed item.
  SetComboCurrent(combo, *s, -1);
  return true;
}

int ComboBoxGetCount(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  return s ? static_cast<int>(s->items.size()) : 0;
}

std::u16string ComboBoxGetText(WindowHandle combo, int index) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return {};
  return s->items[static_cast<std::size_t>(index)].text;
}

int ComboBoxGetCurSel(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  return s ? s->current : -1;
}

bool ComboBoxSetCurSel(WindowHandle combo, int index) {
  auto* s = StateOf<ComboBoxState>(combo);
  // -1 is allowed and clears both the selection and the text.
  if (!s || index < -1 || index >= static_cast<int>(s->items.size())) return false;
  SetComboCurrent(combo, *s, index);
  return true;
}

bool ComboBoxSetItemData(WindowHandle combo, int index, std::intptr_t data) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return false;
  s->items[static_cast<std::size_t>(index)].data = data;
  return true;
}

std::intptr_t ComboBoxGetItemData(WindowHandle combo, int index) {
  auto* s = StateOf<ComboBoxState>(combo);
  if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return -1;
  return s->items[static_cast<std::size_t>(index)].data;
}

WindowHandle ComboBoxGetDroppedList(WindowHandle combo) {
  auto* s = StateOf<ComboBoxState>(combo);
  // Checks that the window still exists, so a handle left in the state is not reported as an open
  // list.
  return s && IsWindow(s->dropped) ? s->dropped : kNoWindow;
}

}  // namespace windowing
