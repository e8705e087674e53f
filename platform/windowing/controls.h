// Controls: the built-in window classes and their operations.
//
// Every control is a window of one of the classes below, created by a dialog
// template or by CreateWindow, and reports to its parent:
//   - kMsgCommand (wParam = id | code << 16, lParam = the control) for buttons
//     (kButtonClicked), list boxes (kListBoxSelChange, kListBoxDblClk), combo
//     boxes (kComboSelChange) and edits (kEditChange);
//   - kMsgNotify (wParam = id, lParam = a record that starts with
//     NotifyHeader) for list views: kNotifyClick / kNotifyDblClk / kNotifyReturn
//     (ItemActivateNotify), kListViewItemChanged (ItemChangedNotify),
//     kHeaderItemClick and kListViewColumnClick (HeaderClickNotify).
// A notification is sent only for a change made by the user (the driver's
// input); changing a control through these operations notifies nobody, as a
// program's own changes should not look like user input.
//
// Operations on a window of another class, or on an invalid handle, fail
// cleanly (false, -1, empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windowing/windowing.h"

namespace windowing {

constexpr const char* kStaticClass = "Static";
constexpr const char* kButtonClass = "Button";
constexpr const char* kEditClass = "Edit";
constexpr const char* kComboBoxClass = "ComboBox";
constexpr const char* kComboListClass = "ComboList";   // the open drop-down of a combo box
constexpr const char* kListBoxClass = "ListBox";
constexpr const char* kListViewClass = "ListView";
constexpr const char* kContainerClass = "Container";

// ---------------------------------------------------------------- images

// An RGBA bitmap (bytes R, G, B, A per pixel, rows top to bottom). `label`
// names it in window dumps ("folder", "icon .pdf", a resource number).
struct RgbaBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;   // width * height * 4
  std::string label;
};

// A list of same-sized images, shared by handle (list views show them by index).
using ImageListHandle = std::uintptr_t;
WINDOWING_API ImageListHandle ImageListCreate(int width, int height, int growBy = 8);
WINDOWING_API bool ImageListDestroy(ImageListHandle list);
// Adds a copy of the bitmap (scaled to the list's size when it differs) and
// returns its index, or -1.
WINDOWING_API int ImageListAdd(ImageListHandle list, const RgbaBitmap& bitmap);
WINDOWING_API int ImageListCount(ImageListHandle list);
WINDOWING_API Size ImageListImageSize(ImageListHandle list);
WINDOWING_API std::optional<RgbaBitmap> ImageListGet(ImageListHandle list, int index);

// RAII owner of an image list.
class CImageList {
 public:
  CImageList() = default;
  CImageList(int width, int height, int growBy = 8) : handle_(ImageListCreate(width, height, growBy)) {}
  ~CImageList() { Reset(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  CImageList(CImageList&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  CImageList& operator=(CImageList&& other) noexcept {
    if (this != &other) { Reset(); handle_ = other.handle_; other.handle_ = 0; }
    return *this;
  }
  void Reset() { if (handle_) ImageListDestroy(handle_); handle_ = 0; }
  ImageListHandle Get() const { return handle_; }
  int Add(const RgbaBitmap& bitmap) { return ImageListAdd(handle_, bitmap); }
  int Count() const { return ImageListCount(handle_); }

 private:
  ImageListHandle handle_ = 0;
};

// The shell's icon for a file of this name (looked up by its extension, the
// text from the first "." on, lower-cased; "file" without one), never touching
// the disk. Headless: a stable synthetic icon per extension, 16 pixels square
// (32 when large) times dpi/96, labelled "icon <extension>".
WINDOWING_API RgbaBitmap GetShellFileIcon(const std::u16string& fileName, bool large);
WINDOWING_API RgbaBitmap GetShellFolderIcon(bool large);
enum class SystemIcon { Information, Warning, Error, Question };
WINDOWING_API RgbaBitmap GetSystemIcon(SystemIcon icon, bool large);

// ---------------------------------------------------------------- static text and pictures

constexpr std::uint32_t kStaticLeft = 0x0;
constexpr std::uint32_t kStaticCenter = 0x1;
constexpr std::uint32_t kStaticRight = 0x2;
constexpr std::uint32_t kStaticIcon = 0x3;
constexpr std::uint32_t kStaticBitmap = 0xE;
constexpr std::uint32_t kStaticTypeMask = 0x1F;
constexpr std::uint32_t kStaticNotify = 0x100;
constexpr std::uint32_t kStaticCenterImage = 0x200;

// A picture static shows one bitmap (its label appears in dumps).
WINDOWING_API bool StaticSetImage(WindowHandle control, const RgbaBitmap& image);
WINDOWING_API std::optional<RgbaBitmap> StaticGetImage(WindowHandle control);

// ---------------------------------------------------------------- buttons

constexpr std::uint32_t kButtonPush = 0x0;
constexpr std::uint32_t kButtonDefPush = 0x1;
constexpr std::uint32_t kButtonCheckBox = 0x2;
constexpr std::uint32_t kButtonAutoCheckBox = 0x3;
constexpr std::uint32_t kButtonOwnerDraw = 0xB;
constexpr std::uint32_t kButtonTypeMask = 0xF;

constexpr int kButtonClicked = 0;   // command code

// A click (pointer down and up inside, or Space while focused) on an enabled
// button sends kButtonClicked; an auto check box toggles first.
WINDOWING_API bool ButtonSetCheck(WindowHandle button, bool checked);
WINDOWING_API bool ButtonGetCheck(WindowHandle button);
WINDOWING_API bool ButtonSetImage(WindowHandle button, const RgbaBitmap& image);
WINDOWING_API std::optional<RgbaBitmap> ButtonGetImage(WindowHandle button);
WINDOWING_API bool ButtonIsDefault(WindowHandle button);

// ---------------------------------------------------------------- edit

constexpr std::uint32_t kEditMultiline = 0x0004;
constexpr std::uint32_t kEditPassword = 0x0020;
constexpr std::uint32_t kEditAutoHScroll = 0x0080;
constexpr std::uint32_t kEditReadOnly = 0x0800;

constexpr int kEditChange = 0x0300;   // command code

// Typed characters replace the selection (Backspace deletes it or the
// character before the caret); a read-only edit ignores them. Selection is
// [start, end) in UTF-16 code units; the caret is at end.
WINDOWING_API bool EditSetSelection(WindowHandle edit, int start, int end);
WINDOWING_API std::optional<std::pair<int, int>> EditGetSelection(WindowHandle edit);
WINDOWING_API bool EditReplaceSelection(WindowHandle edit, const std::u16string& text);
WINDOWING_API bool EditSetReadOnly(WindowHandle edit, bool readOnly);
WINDOWING_API bool EditIsReadOnly(WindowHandle edit);

// ---------------------------------------------------------------- list box

constexpr std::uint32_t kListBoxNotify = 0x0001;
constexpr std::uint32_t kListBoxSort = 0x0002;
constexpr std::uint32_t kListBoxMultipleSel = 0x0008;
constexpr std::uint32_t kListBoxOwnerDrawVariable = 0x0020;
constexpr std::uint32_t kListBoxHasStrings = 0x0040;
constexpr std::uint32_t kListBoxNoIntegralHeight = 0x0100;
constexpr std::uint32_t kListBoxExtendedSel = 0x0800;

constexpr int kListBoxSelChange = 1;   // command codes, sent only with kListBoxNotify
constexpr int kListBoxDblClk = 2;

// List box messages, for code that talks to a list box (or a control standing
// in for one) by message. Results: indexes, counts, or kListBoxError.
constexpr std::uint32_t kLbAddString = 0x0180;      // lParam: const std::u16string*; returns index
constexpr std::uint32_t kLbInsertString = 0x0181;   // wParam: index (-1 end)
constexpr std::uint32_t kLbDeleteString = 0x0182;   // wParam: index; returns count left
constexpr std::uint32_t kLbResetContent = 0x0184;
constexpr std::uint32_t kLbSetCurSel = 0x0186;      // wParam: index or -1
constexpr std::uint32_t kLbGetCurSel = 0x0188;
constexpr std::uint32_t kLbGetText = 0x0189;        // wParam: index, lParam: std::u16string*
constexpr std::uint32_t kLbGetCount = 0x018B;
constexpr std::uint32_t kLbGetItemData = 0x0199;
constexpr std::uint32_t kLbSetItemData = 0x019A;    // wParam: index, lParam: data
constexpr std::uint32_t kLbGetItemHeight = 0x01A1;
constexpr std::uint32_t kLbSetItemHeight = 0x01A0;  // lParam: height in pixels
constexpr std::intptr_t kListBoxError = -1;

WINDOWING_API int ListBoxAddString(WindowHandle list, const std::u16string& text);
WINDOWING_API int ListBoxInsertString(WindowHandle list, int index, const std::u16string& text);
WINDOWING_API bool ListBoxDeleteString(WindowHandle list, int index);
WINDOWING_API bool ListBoxResetContent(WindowHandle list);
WINDOWING_API int ListBoxGetCount(WindowHandle list);
WINDOWING_API std::u16string ListBoxGetText(WindowHandle list, int index);
WINDOWING_API int ListBoxGetCurSel(WindowHandle list);            // -1 when none
WINDOWING_API bool ListBoxSetCurSel(WindowHandle list, int index);
WINDOWING_API std::vector<int> ListBoxGetSelectedItems(WindowHandle list);
WINDOWING_API bool ListBoxSetItemData(WindowHandle list, int index, std::intptr_t data);
WINDOWING_API std::intptr_t ListBoxGetItemData(WindowHandle list, int index);
WINDOWING_API int ListBoxGetItemHeight(WindowHandle list);
WINDOWING_API bool ListBoxSetItemHeight(WindowHandle list, int height);
// The item under a client point, or -1.
WINDOWING_API int ListBoxItemFromPoint(WindowHandle list, Point client);
WINDOWING_API std::optional<Rect> ListBoxGetItemRect(WindowHandle list, int index);

// ---------------------------------------------------------------- combo box

constexpr std::uint32_t kComboSimple = 0x1;
constexpr std::uint32_t kComboDropDown = 0x2;
constexpr std::uint32_t kComboDropDownList = 0x3;
constexpr std::uint32_t kComboTypeMask = 0x3;
constexpr std::uint32_t kComboSort = 0x100;

constexpr int kComboSelChange = 1;   // command codes
constexpr int kComboDropDownOpened = 7;

// Clicking a drop-down list opens its list (a kComboListClass popup owned by
// the combo box); clicking an item there selects it, closes the list and sends
// kComboSelChange when the selection changed. Up/Down while focused move the
// selection by one, with kComboSelChange.
WINDOWING_API int ComboBoxAddString(WindowHandle combo, const std::u16string& text);
WINDOWING_API bool ComboBoxResetContent(WindowHandle combo);
WINDOWING_API int ComboBoxGetCount(WindowHandle combo);
WINDOWING_API std::u16string ComboBoxGetText(WindowHandle combo, int index);
WINDOWING_API int ComboBoxGetCurSel(WindowHandle combo);
WINDOWING_API bool ComboBoxSetCurSel(WindowHandle combo, int index);
WINDOWING_API bool ComboBoxSetItemData(WindowHandle combo, int index, std::intptr_t data);
WINDOWING_API std::intptr_t ComboBoxGetItemData(WindowHandle combo, int index);
// The open drop-down list window, or 0 when closed.
WINDOWING_API WindowHandle ComboBoxGetDroppedList(WindowHandle combo);

// ---------------------------------------------------------------- list view

constexpr std::uint32_t kListViewIcon = 0x0000;
constexpr std::uint32_t kListViewReport = 0x0001;
constexpr std::uint32_t kListViewSmallIcon = 0x0002;
constexpr std::uint32_t kListViewList = 0x0003;
constexpr std::uint32_t kListViewTypeMask = 0x0003;
constexpr std::uint32_t kListViewSingleSel = 0x0004;
constexpr std::uint32_t kListViewShowSelAlways = 0x0008;
constexpr std::uint32_t kListViewNoColumnHeader = 0x4000;
constexpr std::uint32_t kListViewNoSortHeader = 0x8000;
// List-view extended styles (ListViewSetExtendedStyle).
constexpr std::uint32_t kListViewExGridLines = 0x0001;
constexpr std::uint32_t kListViewExFullRowSelect = 0x0020;

// Notification codes in NotifyHeader::code.
constexpr int kNotifyClick = -2;
constexpr int kNotifyDblClk = -3;
constexpr int kNotifyReturn = -4;
constexpr int kListViewItemChanged = -101;
constexpr int kListViewColumnClick = -108;
constexpr int kListViewItemActivate = -114;
constexpr int kHeaderItemClick = -322;

// NM click/double-click/return and item-activate: the row (-1 outside rows) and column hit.
struct ItemActivateNotify {
  NotifyHeader header;
  int item = -1;
  int subItem = 0;
  Point point;               // client coordinates of the list view
  std::uintptr_t keys = 0;   // kMouseControl / kMouseShift
};
// A row's state changed (selected / focused bits before and after).
struct ItemChangedNotify {
  NotifyHeader header;
  int item = -1;
  std::uint32_t oldState = 0;
  std::uint32_t newState = 0;
};
// A header item was clicked: the column and the mouse button (0 left, 1 right).
struct HeaderClickNotify {
  NotifyHeader header;
  int item = -1;
  int button = 0;
};

constexpr std::uint32_t kItemSelected = 0x1;
constexpr std::uint32_t kItemFocused = 0x2;

enum class ColumnAlign { Left, Right, Center };
enum class SortArrow { None, Up, Down };
enum class ImageListKind { Small, Large };

struct ListViewColumn {
  std::u16string text;
  int width = 100;
  ColumnAlign align = ColumnAlign::Left;
  SortArrow arrow = SortArrow::None;
};

WINDOWING_API bool ListViewSetExtendedStyle(WindowHandle listView, std::uint32_t exStyle);
WINDOWING_API std::uint32_t ListViewGetExtendedStyle(WindowHandle listView);
WINDOWING_API bool ListViewSetImageList(WindowHandle listView, ImageListKind kind, ImageListHandle list);
WINDOWING_API ImageListHandle ListViewGetImageList(WindowHandle listView, ImageListKind kind);

// Columns. InsertColumn returns the new column's index (clamped to the end), or -1.
WINDOWING_API int ListViewInsertColumn(WindowHandle listView, int index, const ListViewColumn& column);
WINDOWING_API bool ListViewDeleteColumn(WindowHandle listView, int index);
WINDOWING_API int ListViewGetColumnCount(WindowHandle listView);
WINDOWING_API std::optional<ListViewColumn> ListViewGetColumn(WindowHandle listView, int index);
WINDOWING_API bool ListViewSetColumnWidth(WindowHandle listView, int index, int width);
// The header item's sort arrow (the header's sort-up / sort-down formats).
WINDOWING_API bool ListViewSetSortArrow(WindowHandle listView, int column, SortArrow arrow);
WINDOWING_API SortArrow ListViewGetSortArrow(WindowHandle listView, int column);

// Rows. InsertItem returns the new row's index (clamped to the end), or -1.
WINDOWING_API int ListViewInsertItem(WindowHandle listView, int index, const std::u16string& text, int image = -1,
                                     std::intptr_t data = 0);
WINDOWING_API bool ListViewSetItemText(WindowHandle listView, int item, int subItem, const std::u16string& text);
WINDOWING_API std::u16string ListViewGetItemText(WindowHandle listView, int item, int subItem);
WINDOWING_API bool ListViewSetItemImage(WindowHandle listView, int item, int image);
WINDOWING_API int ListViewGetItemImage(WindowHandle listView, int item);
WINDOWING_API bool ListViewSetItemData(WindowHandle listView, int item, std::intptr_t data);
WINDOWING_API std::intptr_t ListViewGetItemData(WindowHandle listView, int item);
// The row whose item data is `data`, or -1.
WINDOWING_API int ListViewFindItemByData(WindowHandle listView, std::intptr_t data);
WINDOWING_API bool ListViewDeleteItem(WindowHandle listView, int item);
WINDOWING_API bool ListViewDeleteAllItems(WindowHandle listView);
WINDOWING_API int ListViewGetItemCount(WindowHandle listView);

// Selection and focus. A single-selection list view keeps at most one selected row.
WINDOWING_API bool ListViewSetItemState(WindowHandle listView, int item, std::uint32_t state, std::uint32_t mask);
WINDOWING_API std::uint32_t ListViewGetItemState(WindowHandle listView, int item);
WINDOWING_API std::vector<int> ListViewGetSelectedItems(WindowHandle listView);
WINDOWING_API int ListViewGetSelectedCount(WindowHandle listView);
WINDOWING_API int ListViewGetFocusedItem(WindowHandle listView);   // -1 when none
// The next row after `start` (-1: from the top) that has all bits of `state`, or -1.
WINDOWING_API int ListViewGetNextItem(WindowHandle listView, int start, std::uint32_t state);

// Sorts the rows with a comparison of their item data (negative: a first);
// selection, focus and data move with their rows. The sort is stable.
using ListViewCompare = std::function<int(std::intptr_t a, std::intptr_t b)>;
WINDOWING_API bool ListViewSortItems(WindowHandle listView, const ListViewCompare& compare);

// Geometry: rows lie below the header, one row height each, scrolled by the top index.
struct ListViewHit {
  int item = -1;       // -1: no row
  int subItem = -1;    // column under the point, -1 outside every column
  bool onHeader = false;
};
WINDOWING_API ListViewHit ListViewHitTest(WindowHandle listView, Point client);
WINDOWING_API std::optional<Rect> ListViewGetItemRect(WindowHandle listView, int item);
WINDOWING_API std::optional<Rect> ListViewGetHeaderItemRect(WindowHandle listView, int column);
WINDOWING_API int ListViewGetTopIndex(WindowHandle listView);
WINDOWING_API int ListViewGetCountPerPage(WindowHandle listView);
WINDOWING_API bool ListViewEnsureVisible(WindowHandle listView, int item);
WINDOWING_API int ListViewGetRowHeight(WindowHandle listView);

// ---------------------------------------------------------------- progress bar

constexpr const char* kProgressClass = "Progress";

// A bar filled from `low` to the position within [low, high]; no input.
WINDOWING_API bool ProgressSetRange(WindowHandle progress, std::int64_t low, std::int64_t high);
WINDOWING_API bool ProgressSetPosition(WindowHandle progress, std::int64_t position);
// The filled part, 0 to 1 (0 when the range is empty or the window is no progress bar).
WINDOWING_API double ProgressGetFraction(WindowHandle progress);

// ---------------------------------------------------------------- container

// A container holds one content window (a host-drawn control, a web view)
// and keeps it filling its client area. Setting new content leaves the old one
// where it is (the caller destroys or moves it).
WINDOWING_API bool ContainerSetContent(WindowHandle container, WindowHandle content);
WINDOWING_API WindowHandle ContainerGetContent(WindowHandle container);

}  // namespace windowing
