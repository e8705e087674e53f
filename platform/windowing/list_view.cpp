// The list view: columns with a header and sort arrows, rows with sub-items,
// images and item data, selection and focus, hit testing, scrolling, and the
// notifications of clicks, double clicks, Enter and header clicks.
#include <algorithm>
#include <numeric>

#include "windowing/control_states.h"
#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// Null means the handle has no list view state. Code here checks for that, and looks the state up
// again after calls that can run other handlers, because such a handler may destroy the window and
// leave an older pointer dangling.
ListViewState* LV(WindowHandle window) { return StateOf<ListViewState>(window); }

bool ValidRow(const ListViewState& s, int item) { return item >= 0 && item < static_cast<int>(s.rows.size()); }

// Zero means there is no header at all: the style hides it, or the view is not in report mode. Hit
// testing, page size and row rectangles all subtract or add this height, so they need no separate
// case for header-less views.
int HeaderHeight(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec || (rec->style & kListViewNoColumnHeader) || (rec->style & kListViewTypeMask) != kListViewReport)
    return 0;
  return rec->font.height + 8;
}

// Every row has the same height, the larger of the text and small image needs. With a 16 pixel
// font and 32 pixel images that is max(20, 34) = 34. Divisions by it are guarded with max(1, ...)
// by their callers.
int RowHeight(WindowHandle window, const ListViewState& s) {
  RecPtr rec = Find(window);
  int text = rec ? rec->font.height + 4 : 18;
  int image = s.smallImages ? ImageListImageSize(s.smallImages).cy + 2 : 0;
  return std::max(text, image);
}

int TotalWidth(const ListViewState& s) {
  return std::accumulate(s.columns.begin(), s.columns.end(), 0,
                         [](int sum, const ListViewColumn& c) { return sum + std::max(0, c.width); });
}

// Walks the columns from the left with half-open ranges, so a shared border belongs to the
// right-hand column and a zero-width column can't be hit. For widths 100, 0, 50 an x of 100 gives
// column 2. The result is -1 beyond the last column.
int ColumnAt(const ListViewState& s, int x) {
  int left = 0;
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    int right = left + std::max(0, s.columns[i].width);
    if (x >= left && x < right) return static_cast<int>(i);
    left = right;
  }
  return -1;
}

// Counts whole rows only; a row cut off at the bottom is left out. A client height of 200 with a
// 24 pixel header and 20 pixel rows gives 176 / 20 = 8. A client area smaller than the header
// gives 0, not a negative count.
int PerPage(WindowHandle window, const ListViewState& s) {
  auto client = GetClientRect(window);
  if (!client) return 0;
  return std::max(0, (client->Height() - HeaderHeight(window)) / std::max(1, RowHeight(window, s)));
}

// Redraws but tells the parent nothing. Notifications go out separately through ReportChanges, so
// setters that call only this one stay silent towards the parent.
void Changed(WindowHandle window) {
  NotifyBackend(window, WindowChange::Content);
  InvalidateWindow(window);
}

// Sets a row's state bits; keeps single selection and a single focused row.
// Returns the rows whose state changed with their old states.
std::vector<std::pair<int, std::uint32_t>> ApplyState(WindowHandle window, ListViewState& s, int item,
                                                      std::uint32_t state, std::uint32_t mask) {
  std::vector<std::pair<int, std::uint32_t>> changes;
  auto set = [&](int i, std::uint32_t bits, std::uint32_t m) {
    std::uint32_t old = s.rows[i].state;
    // Only the bits in the mask are replaced: old state 3 with bits 0 and mask 1 becomes 2. An
    // unchanged row is not recorded, so the parent hears nothing about it.
    std::uint32_t next = (old & ~m) | (bits & m);
    if (next != old) {
      changes.emplace_back(i, old);
      s.rows[i].state = next;
    }
  };
  bool single = GetWindowStyle(window) & kListViewSingleSel;
  int count = static_cast<int>(s.rows.size());
  // The other rows lose the focus before the target gains it. A row that also loses its selection
  // below can therefore appear twice in the result, the second time with an intermediate old
  // state; PressRow filters such repeats out.
  if ((mask & kItemFocused) && (state & kItemFocused))
    for (int i = 0; i < count; ++i)
      if (i != item) set(i, 0, kItemFocused);
  if (single && (mask & kItemSelected) && (state & kItemSelected))
    for (int i = 0; i < count; ++i)
      if (i != item) set(i, 0, kItemSelected);
  if (item == -1) {
    for (int i = 0; i < count; ++i) set(i, state, mask);
  } else if (ValidRow(s, item)) {
    set(item, state, mask);
  }
  return changes;
}

// Tells the parent about rows the user changed. False when the list view went away.
bool ReportChanges(WindowHandle window, const std::vector<std::pair<int, std::uint32_t>>& changes) {
  for (const auto& [item, old] : changes) {
    // A handler for the previous notification may have destroyed the window or removed rows, so
    // both the state and the row index are checked again for each entry. The new state is read at
    // sending time, and is 0 for a row that no longer exists.
    ListViewState* s = LV(window);
    if (!s) return false;
    ItemChangedNotify n;
    n.item = item;
    n.oldState = old;
    n.newState = ValidRow(*s, item) ? s->rows[item].state : 0;
    SendNotify(window, n.header, kListViewItemChanged);
  }
  return LV(window) != nullptr;
}

// Scrolls by the least amount that brings the row in. With 8 rows per page and topIndex 0, item 10
// gives 10 - 8 + 1 = 3, so rows 3 to 10 show. The page counts as at least one row, so a tiny
// window still shows the item at the top.
void EnsureVisible(WindowHandle window, ListViewState& s, int item) {
  if (!ValidRow(s, item)) return;
  int per = std::max(1, PerPage(window, s));
  if (item < s.topIndex) s.topIndex = item;
  else if (item >= s.topIndex + per) s.topIndex = item - per + 1;
}

// Turns a client point into header, column and row. A point outside the client area gives the
// default hit. The sub-item is filled in even where no row lies below the point, so callers must
// test the item by itself.
ListViewHit Hit(WindowHandle window, const ListViewState& s, Point p) {
  ListViewHit hit;
  auto client = GetClientRect(window);
  if (!client || !client->Contains(p)) return hit;
  int header = HeaderHeight(window);
  hit.subItem = ColumnAt(s, p.x);
  if (p.y < header) {
    hit.onHeader = true;
    return hit;
  }
  // The inverse of ListViewGetItemRect: with topIndex 3, a 24 pixel header and 20 pixel rows, y =
  // 70 gives 3 + 46 / 20 = row 5. The two formulas must change together.
  int row = s.topIndex + (p.y - header) / std::max(1, RowHeight(window, s));
  if (!ValidRow(s, row)) return hit;
  bool fullRow = s.exStyle & kListViewExFullRowSelect;
  // Without full-row selection only the first column's cell is the row.
  if ((fullRow && p.x < TotalWidth(s)) || hit.subItem == 0) hit.item = row;
  return hit;
}

// The selection a pointer press makes on `item`.
void PressRow(WindowHandle window, int item, std::uintptr_t keys) {
  ListViewState* s = LV(window);
  if (!s) return;
  // Single selection ignores both modifiers, so each press on a row then takes the plain path at
  // the end and selects just that row.
  bool single = GetWindowStyle(window) & kListViewSingleSel;
  bool ctrl = (keys & kMouseControl) && !single;
  bool shift = (keys & kMouseShift) && !single;
  std::vector<std::pair<int, std::uint32_t>> changes;
  // Merges the results of several ApplyState calls into one entry per row. The first old state
  // wins, being the one from before the press. A row that loses its selection in one call and its
  // focus in a later one is reported once, with both bits in its old state.
  auto add = [&](std::vector<std::pair<int, std::uint32_t>> more) {
    for (auto& c : more)
      if (std::none_of(changes.begin(), changes.end(), [&](const auto& d) { return d.first == c.first; }))
        changes.push_back(c);
  };
  // A press on empty space clears the selection, unless Ctrl is held, and leaves the focus and the
  // anchor where they are.
  if (item < 0) {
    if (!ctrl) add(ApplyState(window, *s, -1, 0, kItemSelected));
  } else if (shift) {
    // The anchor is the fixed end of a Shift range and is not moved here, so repeated Shift
    // presses pivot around it. With anchor 2, a press on 5 selects 2 to 5, and a following press
    // on 1 selects 1 to 2 and drops 3 to 5. With Ctrl as well, rows outside the range keep their
    // selection.
    int anchor = ValidRow(*s, s->anchor) ? s->anchor : item;
    int lo = std::min(anchor, item);
    int hi = std::max(anchor, item);
    for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
      bool inRange = i >= lo && i <= hi;
      if (inRange) add(ApplyState(window, *s, i, kItemSelected, kItemSelected));
      else if (!ctrl) add(ApplyState(window, *s, i, 0, kItemSelected));
    }
    add(ApplyState(window, *s, item, kItemFocused, kItemFocused));
  } else if (ctrl) {
    // Ctrl flips the selection of this row alone but always focuses it, and makes it the anchor
    // for a later Shift press, even when the press deselected it.
    std::uint32_t selected = s->rows[item].state & kItemSelected;
    add(ApplyState(window, *s, item, (selected ? 0 : kItemSelected) | kItemFocused, kItemSelected | kItemFocused));
    s->anchor = item;
  } else {
    // The other rows are cleared first by hand because ApplyState only does so for the single
    // selection style.
    for (int i = 0; i < static_cast<int>(s->rows.size()); ++i)
      if (i != item) add(ApplyState(window, *s, i, 0, kItemSelected));
    add(ApplyState(window, *s, item, kItemSelected | kItemFocused, kItemSelected | kItemFocused));
    s->anchor = item;
  }
  if (item >= 0) EnsureVisible(window, *s, item);
  Changed(window);
  // Must stay last: it runs the parent's handlers, which may destroy the window, and `s` could not
  // be used after that. All state is complete by then, so handlers that query the list view see
  // the final selection.
  ReportChanges(window, changes);
}

void NotifyActivate(WindowHandle window, int code, const ListViewHit& hit, Point p, std::uintptr_t keys) {
  ItemActivateNotify n;
  n.item = hit.item;
  // A point right of the last column has sub-item -1 and is reported as 0. The item is passed on
  // unchanged, so -1 tells the parent that no row was hit.
  n.subItem = hit.subItem < 0 ? 0 : hit.subItem;
  n.point = p;
  n.keys = keys & (kMouseControl | kMouseShift);
  SendNotify(window, n.header, code);
}

void HeaderClicked(WindowHandle window, int column, int button) {
  HeaderClickNotify n;
  n.item = column;
  n.button = button;
  SendNotify(window, n.header, kHeaderItemClick);
  // Each click is reported as a header item click, and a left click also as a column click. The
  // window is checked in between because the first handler may have destroyed it.
  if (button != 0 || !IsWindow(window)) return;
  HeaderClickNotify c;
  c.item = column;
  SendNotify(window, c.header, kListViewColumnClick);
}

// A bottom-up merge sort that keeps equal rows in order and stays in bounds
// whatever the comparison answers (a comparison need not be consistent).
void MergeSort(std::vector<ListViewRow>& rows, const ListViewCompare& compare) {
  std::size_t n = rows.size();
  std::vector<ListViewRow> buffer(n);
  // Each pass merges neighbouring sorted runs of `width` rows into the buffer and then swaps the
  // two vectors, so `rows` holds the result after every pass. Data 3, 1, 2 becomes 1, 3, 2 at
  // width 1 and 1, 2, 3 at width 2. No pass runs for zero or one row.
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are cut to n, so a last run without a partner has an empty right half and is
      // simply moved across. Without that the swap would lose it.
      std::size_t mid = std::min(lo + width, n);
      std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        // Only a strictly positive answer takes the right-hand row; a tie takes the left one,
        // which is what keeps equal rows in order.
        if (compare(rows[a].data, rows[b].data) > 0)
          buffer[out++] = std::move(rows[b++]);
        else
          buffer[out++] = std::move(rows[a++]);
      }
      while (a < mid) buffer[out++] = std::move(rows[a++]);
      while (b < hi) buffer[out++] = std::move(rows[b++]);
    }
    rows.swap(buffer);
  }
}

}  // namespace

std::intptr_t ListViewProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  ListViewState* s = LV(window);
  if (!s) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgLButtonDown:
    case kMsgRButtonDown: {
      SetFocus(window);
      // Moving the focus can run handlers that destroy this window, so the state is fetched again
      // before it is used.
      s = LV(window);
      if (!s) return 0;
      Point p = PointFromParam(lParam);
      ListViewHit hit = Hit(window, *s, p);
      if (hit.onHeader) {
        // The press only remembers the column and button; the click is reported on release. Beside
        // the last column this stores -1, which the release treats as no header press.
        s->pressedHeader = hit.subItem;
        s->pressedHeaderButton = message == kMsgLButtonDown ? 0 : 1;
        return 0;
      }
      if (message == kMsgRButtonDown) return 0;
      s->pressedRows = true;
      PressRow(window, hit.item, wParam);
      return 0;
    }
    case kMsgLButtonUp:
    case kMsgRButtonUp: {
      Point p = PointFromParam(lParam);
      ListViewHit hit = Hit(window, *s, p);
      // The press is copied out and cleared before any notification goes out, because a handler
      // may destroy the state or start its own message loop.
      int pressed = s->pressedHeader;
      int button = s->pressedHeaderButton;
      bool rows = s->pressedRows;
      s->pressedHeader = -1;
      s->pressedRows = false;
      if (pressed >= 0) {
        bool sortable = !(GetWindowStyle(window) & kListViewNoSortHeader);
        // A header click needs press and release on the same column, so dragging off the column
        // cancels it.
        if (sortable && hit.onHeader && hit.subItem == pressed) HeaderClicked(window, pressed, button);
      } else if (rows && message == kMsgLButtonUp) {
        // The hit is the one at the release point, so the row reported can differ from the row
        // that was pressed.
        NotifyActivate(window, kNotifyClick, hit, p, wParam);
      }
      return 0;
    }
    case kMsgLButtonDblClk: {
      Point p = PointFromParam(lParam);
      ListViewHit hit = Hit(window, *s, p);
      if (hit.onHeader) {
        // The second press of a double click on a header is a press of its own:
        // the header counts clicks, not double clicks.
        s->pressedHeader = hit.subItem;
        s->pressedHeaderButton = 0;
        return 0;
      }
      // The row is selected first, then the double click is reported, then the activation, which
      // needs a real row. Any of these can destroy the window, hence the checks between them. The
      // hit was taken beforehand since PressRow may scroll.
      PressRow(window, hit.item, wParam);
      if (!IsWindow(window)) return 0;
      NotifyActivate(window, kNotifyDblClk, hit, p, wParam);
      if (hit.item >= 0 && IsWindow(window)) NotifyActivate(window, kListViewItemActivate, hit, p, wParam);
      return 0;
    }
    case kMsgKeyDown: {
      int count = static_cast<int>(s->rows.size());
      int focused = -1;
      for (int i = 0; i < count; ++i)
        if (s->rows[i].state & kItemFocused) focused = i;
      // For key messages lParam carries the modifier flags, in the same form the mouse messages
      // use in wParam, so PressRow can serve both.
      std::uintptr_t keys = static_cast<std::uintptr_t>(lParam);
      // Handled before the empty check below, so Enter is reported even in an empty list, with
      // item -1. Activation follows only when a row has the focus.
      if (wParam == kKeyReturn) {
        ListViewHit hit;
        hit.item = focused;
        hit.subItem = 0;
        NotifyActivate(window, kNotifyReturn, hit, {}, keys);
        if (focused >= 0 && IsWindow(window)) NotifyActivate(window, kListViewItemActivate, hit, {}, keys);
        return 0;
      }
      if (count == 0) return 0;
      int next = focused;
      switch (wParam) {
        // Without a focused row `focused` is -1, and both Up and Down land on row 0: max(0, -2)
        // and min(count - 1, 0). At either end the focus stays put.
        case kKeyUp: next = std::max(0, focused - 1); break;
        case kKeyDown: next = std::min(count - 1, focused + 1); break;
        case kKeyHome: next = 0; break;
        case kKeyEnd: next = count - 1; break;
        case kKeySpace: next = focused < 0 ? 0 : focused; break;
        default: return 0;
      }
      // Space is left out, so Ctrl+Space reaches PressRow and toggles the focused row, letting
      // rows be picked one by one after moving with Ctrl and the arrows.
      if (wParam != kKeySpace && (keys & kMouseControl)) {
        // Ctrl moves the focus only.
        auto changes = ApplyState(window, *s, next, kItemFocused, kItemFocused);
        EnsureVisible(window, *s, next);
        Changed(window);
        ReportChanges(window, changes);
        return 0;
      }
      PressRow(window, next, keys);
      return 0;
    }
    case kMsgGetDialogCode:
      return kWantsArrows | kWantsChars | kWantsReturn;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace internal

using namespace internal;

bool ListViewSetExtendedStyle(WindowHandle listView, std::uint32_t exStyle) {
  ListViewState* s = LV(listView);
  if (!s) return false;
  s->exStyle = exStyle;
  Changed(listView);
  return true;
}

std::uint32_t ListViewGetExtendedStyle(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? s->exStyle : 0;
}

// Both lists are stored, but only the small one affects the row height, so replacing it can move
// rows and change the page size.
bool ListViewSetImageList(WindowHandle listView, ImageListKind kind, ImageListHandle list) {
  ListViewState* s = LV(listView);
  if (!s) return false;
  (kind == ImageListKind::Small ? s->smallImages : s->largeImages) = list;
  Changed(listView);
  return true;
}

ImageListHandle ListViewGetImageList(WindowHandle listView, ImageListKind kind) {
  ListViewState* s = LV(listView);
  if (!s) return 0;
  return kind == ImageListKind::Small ? s->smallImages : s->largeImages;
}

int ListViewInsertColumn(WindowHandle listView, int index, const ListViewColumn& column) {
  ListViewState* s = LV(listView);
  if (!s || index < 0) return -1;
  int at = std::min(index, static_cast<int>(s->columns.size()));
  s->columns.insert(s->columns.begin() + at, column);
  for (ListViewRow& row : s->rows)
    if (at > 0 && static_cast<int>(row.texts.size()) > at) row.texts.insert(row.texts.begin() + at, u"");
  Changed(listView);
  return at;
}

bool ListViewDeleteColumn(WindowHandle listView, int index) {
  ListViewState* s = LV(listView);
  if (!s || index < 0 || index >= static_cast<int>(s->columns.size())) return false;
  s->columns.erase(s->columns.begin() + index);
  for (ListViewRow& row : s->rows)
    if (static_cast<int>(row.texts.size()) > index) row.texts.erase(row.texts.begin() + index);
  Changed(listView);
  return true;
}

int ListViewGetColumnCount(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? static_cast<int>(s->columns.size()) : 0;
}

std::optional<ListViewColumn> ListViewGetColumn(WindowHandle listView, int index) {
  ListViewState* s = LV(listView);
  if (!s || index < 0 || index >= static_cast<int>(s->columns.size())) return std::nullopt;
  return s->columns[static_cast<std::size_t>(index)];
}

bool ListViewSetColumnWidth(WindowHandle listView, int index, int width) {
  ListViewState* s = LV(listView);
  if (!s || index < 0 || index >= static_cast<int>(s->columns.size()) || width < 0) return false;
  s->columns[static_cast<std::size_t>(index)].width = width;
  Changed(listView);
  return true;
}

bool ListViewSetSortArrow(WindowHandle listView, int column, SortArrow arrow) {
  ListViewState* s = LV(listView);
  if (!s || column < 0 || column >= static_cast<int>(s->columns.size())) return false;
  s->columns[static_cast<std::size_t>(column)].arrow = arrow;
  Changed(listView);
  return true;
}

SortArrow ListViewGetSortArrow(WindowHandle listView, int column) {
  ListViewState* s = LV(listView);
  if (!s || column < 0 || column >= static_cast<int>(s->columns.size())) return SortArrow::None;
  return s->columns[static_cast<std::size_t>(column)].arrow;
}

int ListViewInsertItem(WindowHandle listView, int index, const std::u16string& text, int image, std::intptr_t data) {
  ListViewState* s = LV(listView);
  if (!s || index < 0) return -1;
  // An index past the end appends: 99 in a list of 3 rows gives 3, which is also returned. Only a
  // negative index or a missing list view fails.
  int at = std::min(index, static_cast<int>(s->rows.size()));
  ListViewRow row;
  row.texts.push_back(text);
  row.image = image;
  row.data = data;
  s->rows.insert(s->rows.begin() + at, std::move(row));
  // Keeps the anchor on the same row: with anchor 3, an insertion at 1 moves it to 4. An unset
  // anchor of -1 is never shifted, as `at` is at least 0.
  if (s->anchor >= at) s->anchor++;
  Changed(listView);
  return at;
}

bool ListViewSetItemText(WindowHandle listView, int item, int subItem, const std::u16string& text) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item) || subItem < 0) return false;
  // Sub-item 0 is the row's own text and may be set before any column exists; higher ones need
  // their column.
  if (subItem > 0 && subItem >= static_cast<int>(s->columns.size())) return false;
  auto& texts = s->rows[static_cast<std::size_t>(item)].texts;
  // Rows store texts only as far as they were set, so the gap is filled with empty strings here.
  // ListViewGetItemText returns an empty string beyond the end for the same reason.
  if (static_cast<int>(texts.size()) <= subItem) texts.resize(static_cast<std::size_t>(subItem) + 1);
  texts[static_cast<std::size_t>(subItem)] = text;
  Changed(listView);
  return true;
}

std::u16string ListViewGetItemText(WindowHandle listView, int item, int subItem) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item) || subItem < 0) return {};
  const auto& texts = s->rows[static_cast<std::size_t>(item)].texts;
  return subItem < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(subItem)] : std::u16string();
}

bool ListViewSetItemImage(WindowHandle listView, int item, int image) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item)) return false;
  s->rows[static_cast<std::size_t>(item)].image = image;
  Changed(listView);
  return true;
}

int ListViewGetItemImage(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  return s && ValidRow(*s, item) ? s->rows[static_cast<std::size_t>(item)].image : -1;
}

// Causes no redraw, unlike the text and image setters, as the value belongs to the caller and
// serves here for lookup and sorting.
bool ListViewSetItemData(WindowHandle listView, int item, std::intptr_t data) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item)) return false;
  s->rows[static_cast<std::size_t>(item)].data = data;
  return true;
}

// A result of 0 can be stored data as well as a missing row, so callers that store 0 must check
// the index themselves.
std::intptr_t ListViewGetItemData(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  return s && ValidRow(*s, item) ? s->rows[static_cast<std::size_t>(item)].data : 0;
}

int ListViewFindItemByData(WindowHandle listView, std::intptr_t data) {
  ListViewState* s = LV(listView);
  if (!s) return -1;
  for (std::size_t i = 0; i < s->rows.size(); ++i)
    if (s->rows[i].data == data) return static_cast<int>(i);
  return -1;
}

bool ListViewDeleteItem(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item)) return false;
  s->rows.erase(s->rows.begin() + item);
  // Deleting the anchor row unsets it, so the next Shift press starts from its own row; deleting a
  // row above it moves it up by one.
  if (s->anchor == item) s->anchor = -1;
  else if (s->anchor > item) s->anchor--;
  // Keeps the top row in range: with topIndex 9 in a list of 10, deleting a row leaves 8. The
  // inner max gives 0 for an empty list.
  s->topIndex = std::clamp(s->topIndex, 0, std::max(0, static_cast<int>(s->rows.size()) - 1));
  Changed(listView);
  return true;
}

bool ListViewDeleteAllItems(WindowHandle listView) {
  ListViewState* s = LV(listView);
  if (!s) return false;
  s->rows.clear();
  s->anchor = -1;
  s->topIndex = 0;
  Changed(listView);
  return true;
}

int ListViewGetItemCount(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? static_cast<int>(s->rows.size()) : 0;
}

// Item -1 addresses all rows. The list of changes is dropped, so state set by the program sends no
// notifications, unlike state changed by the user.
bool ListViewSetItemState(WindowHandle listView, int item, std::uint32_t state, std::uint32_t mask) {
  ListViewState* s = LV(listView);
  if (!s || (item != -1 && !ValidRow(*s, item))) return false;
  ApplyState(listView, *s, item, state, mask);
  // The anchor moves only when the selected bit is both in the mask and being set; focusing or
  // deselecting a row leaves it alone.
  if (item >= 0 && (mask & state & kItemSelected)) s->anchor = item;
  Changed(listView);
  return true;
}

std::uint32_t ListViewGetItemState(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  return s && ValidRow(*s, item) ? s->rows[static_cast<std::size_t>(item)].state : 0;
}

std::vector<int> ListViewGetSelectedItems(WindowHandle listView) {
  std::vector<int> out;
  if (ListViewState* s = LV(listView))
    for (std::size_t i = 0; i < s->rows.size(); ++i)
      if (s->rows[i].state & kItemSelected) out.push_back(static_cast<int>(i));
  return out;
}

int ListViewGetSelectedCount(WindowHandle listView) {
  return static_cast<int>(ListViewGetSelectedItems(listView).size());
}

int ListViewGetFocusedItem(WindowHandle listView) { return ListViewGetNextItem(listView, -1, kItemFocused); }

// Searches after `start`, so -1 begins at row 0 and passing the last result continues the search.
// A row must have all the bits asked for, and a state of 0 matches any row.
int ListViewGetNextItem(WindowHandle listView, int start, std::uint32_t state) {
  ListViewState* s = LV(listView);
  if (!s) return -1;
  for (int i = std::max(0, start + 1); i < static_cast<int>(s->rows.size()); ++i)
    if ((s->rows[static_cast<std::size_t>(i)].state & state) == state) return i;
  return -1;
}

bool ListViewSortItems(WindowHandle listView, const ListViewCompare& compare) {
  ListViewState* s = LV(listView);
  if (!s || !compare) return false;
  std::intptr_t anchorData = ValidRow(*s, s->anchor) ? s->rows[static_cast<std::size_t>(s->anchor)].data : 0;
  bool hadAnchor = ValidRow(*s, s->anchor);
  // The comparison may call back into the list view; sort a copy.
  std::vector<ListViewRow> rows = s->rows;
  MergeSort(rows, compare);
  // The comparison may have destroyed the list view, so the state is fetched again before the
  // sorted copy replaces its rows. Selection and focus are part of each row and travel with it;
  // the anchor is an index and has to be found again by its data.
  s = LV(listView);
  if (!s) return false;
  s->rows = std::move(rows);
  if (hadAnchor) {
    s->anchor = -1;
    for (std::size_t i = 0; i < s->rows.size(); ++i)
      if (s->rows[i].data == anchorData) { s->anchor = static_cast<int>(i); break; }
  }
  Changed(listView);
  return true;
}

ListViewHit ListViewHitTest(WindowHandle listView, Point client) {
  ListViewState* s = LV(listView);
  return s ? Hit(listView, *s, client) : ListViewHit{};
}

// The rectangle is not clipped and can lie outside the client area. With topIndex 3, a 24 pixel
// header and 20 pixel rows, item 5 starts at 64 and item 1 at -16.
std::optional<Rect> ListViewGetItemRect(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item)) return std::nullopt;
  int h = RowHeight(listView, *s);
  int top = HeaderHeight(listView) + (item - s->topIndex) * h;
  return Rect{0, top, TotalWidth(*s), top + h};
}

std::optional<Rect> ListViewGetHeaderItemRect(WindowHandle listView, int column) {
  ListViewState* s = LV(listView);
  int header = HeaderHeight(listView);
  if (!s || header == 0 || column < 0 || column >= static_cast<int>(s->columns.size())) return std::nullopt;
  int left = 0;
  // The left edge is the sum of the widths before the column, with negative widths counted as 0 as
  // in ColumnAt, so header rectangles agree with hit testing.
  for (int i = 0; i < column; ++i) left += std::max(0, s->columns[static_cast<std::size_t>(i)].width);
  return Rect{left, 0, left + std::max(0, s->columns[static_cast<std::size_t>(column)].width), header};
}

int ListViewGetTopIndex(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? s->topIndex : 0;
}

int ListViewGetCountPerPage(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? PerPage(listView, *s) : 0;
}

bool ListViewEnsureVisible(WindowHandle listView, int item) {
  ListViewState* s = LV(listView);
  if (!s || !ValidRow(*s, item)) return false;
  EnsureVisible(listView, *s, item);
  Changed(listView);
  return true;
}

int ListViewGetRowHeight(WindowHandle listView) {
  ListViewState* s = LV(listView);
  return s ? RowHeight(listView, *s) : 0;
}

}  // namespace windowing
