// Dialogs: building a window tree from a template, the default dialog
// handling, the dialog keys, dialog units, message boxes and the sample dialog.
#include <algorithm>
#include <cmath>
#include <memory>

#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// a * b / c rounded to nearest, halves away from zero.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return 0;
  // The product is formed in double because a * b could overflow an int.
  double v = static_cast<double>(a) * b / c;
  // Negative values are rounded by magnitude and negated again: -10 * 1 / 4 is -2.5 and becomes
  // -3, just as 2.5 becomes 3.
  return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Check boxes and other button types are left out, so Return on one of them goes to the dialog's
// default button.
bool IsPushButton(WindowHandle window) {
  if (GetWindowClassName(window) != kButtonClass) return false;
  std::uint32_t type = GetWindowStyle(window) & kButtonTypeMask;
  return type == kButtonPush || type == kButtonDefPush;
}

// The outermost dialog that holds the window (itself included), or 0.
WindowHandle DialogOf(WindowHandle window) {
  WindowHandle dialog = kNoWindow;
  // The walk continues up to the root and a later match overwrites an earlier one, which is what
  // makes the result the outermost dialog.
  for (RecPtr rec = Find(window); rec; rec = Find(rec->parent))
    if (rec->dialog) dialog = rec->handle;
  return dialog;
}

// Gathers the windows Tab can reach, depth first in child order. It goes down into control parents
// and nested dialogs, so their controls join the same ring as the outer ones.
void CollectTabStops(WindowHandle window, std::vector<WindowHandle>& out) {
  for (WindowHandle child : GetChildren(window)) {
    std::uint32_t style = GetWindowStyle(child);
    // A hidden or disabled window is skipped together with everything inside it.
    if (!(style & kStyleVisible) || (style & kStyleDisabled)) continue;
    if (style & kStyleTabStop) out.push_back(child);
    if (GetWindowExStyle(child) & kExStyleControlParent || Find(child)->dialog) CollectTabStops(child, out);
  }
}

void MoveFocusByTab(WindowHandle dialog, bool backwards) {
  std::vector<WindowHandle> stops;
  CollectTabStops(dialog, stops);
  // Leaving here also keeps the modulo below from dividing by zero.
  if (stops.empty()) return;
  WindowHandle focus = GetFocus();
  auto it = std::find(stops.begin(), stops.end(), focus);
  std::size_t index;
  // When the focus is on no tab stop, Tab enters at the first and Shift+Tab at the last. Otherwise
  // the index wraps: with three stops, backwards from 0 is (0 + 3 - 1) % 3 = 2. Adding the size
  // first keeps the unsigned value from going below zero.
  if (it == stops.end()) index = backwards ? stops.size() - 1 : 0;
  else if (backwards) index = (it - stops.begin() + stops.size() - 1) % stops.size();
  else index = (it - stops.begin() + 1) % stops.size();
  SetFocus(stops[index]);
}

// The built-in answer to OK and Cancel. A modal dialog ends with the id as its result, a modeless
// popup is hidden but still exists, and a child dialog stays as it is.
void DefaultEnd(WindowHandle dialog, int id) {
  RecPtr rec = Find(dialog);
  if (!rec || !rec->dialog) return;
  if (rec->dialog->modal) EndDialog(dialog, id);
  else if (!(rec->style & kStyleChild)) ShowWindow(dialog, false);
}

DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.id = 1;
  t.caption = u"Sample";
  t.style = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogStyleModalFrame | kStyleVisible;
  t.cx = 260;
  t.cy = 150;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  // Adds kStyleVisible to each item, since a control without it would start hidden.
  // CreateSampleDialog looks up the list by id 11 and the combo box by id 14, so those numbers
  // must match there.
  auto add = [&](int id, const char* cls, std::u16string text, int x, int y, int cx, int cy, std::uint32_t style) {
    t.items.push_back({id, cls, std::move(text), x, y, cx, cy, kStyleVisible | style, 0});
  };
  add(10, kStaticClass, u"Files:", 7, 7, 60, 8, kStaticLeft);
  add(11, kListViewClass, u"", 7, 18, 246, 90,
      kListViewReport | kListViewShowSelAlways | kStyleBorder | kStyleTabStop);
  add(12, kStaticClass, u"Name:", 7, 114, 30, 8, kStaticLeft);
  add(13, kEditClass, u"report.pdf", 40, 112, 110, 12, kEditAutoHScroll | kStyleBorder | kStyleTabStop);
  add(14, kComboBoxClass, u"", 155, 112, 98, 40, kComboDropDownList | kStyleTabStop);
  add(kIdOk, kButtonClass, u"OK", 149, 130, 50, 14, kButtonDefPush | kStyleTabStop);
  // Right edge at 203 + 50 = 253, which is 7 units short of the 260 wide dialog and in line with
  // the list view at 7 + 246.
  add(kIdCancel, kButtonClass, u"Cancel", 203, 130, 50, 14, kButtonPush | kStyleTabStop);
  return t;
}

}  // namespace

// Gives the dialog's own procedure the first say. A value it returns is final; an empty optional
// hands the message to the defaults below.
std::intptr_t DialogClassProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) {
  RecPtr rec = Find(window);
  if (!rec) return 0;
  if (rec->dialog && rec->dialog->proc) {
    // Called through a copy, because the procedure may destroy the dialog, and with it the stored
    // function, while it is still running.
    DialogProc proc = rec->dialog->proc;
    if (auto result = proc(window, message, wParam, lParam)) return *result;
  }
  // The procedure may have destroyed the window without claiming the message; the defaults must
  // not work on it then.
  if (!IsWindow(window)) return 0;
  switch (message) {
    case kMsgInitDialog:
      // Nonzero tells CreateDialogWithClass to focus the first tab stop. A dialog procedure that
      // sets the focus itself returns 0 for this message.
      return 1;
    case kMsgCommand: {
      int id = CommandId(wParam);
      if (CommandCode(wParam) == kButtonClicked && (id == kIdOk || id == kIdCancel)) DefaultEnd(window, id);
      return 0;
    }
    case kMsgClose:
      // Closing is turned into a click on Cancel and sent through the window again, so a dialog
      // procedure can handle both in one place. The control handle is empty if the dialog has no
      // such button.
      SendMessage(window, kMsgCommand, MakeCommandParam(kIdCancel, kButtonClicked),
                  static_cast<std::intptr_t>(FindDescendant(window, kIdCancel)));
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Handles Tab, Return and Escape ahead of normal dispatch. True means the key is used up, even
// when nothing visible happened; false leaves the message to the window it was meant for.
bool HandleDialogKey(const Message& message) {
  if (message.message != kMsgKeyDown || !message.window) return false;
  std::uintptr_t key = message.wParam;
  if (key != kKeyReturn && key != kKeyEscape && key != kKeyTab) return false;
  WindowHandle dialog = DialogOf(message.window);
  if (!dialog) return false;
  std::intptr_t wants = 0;
  // The focused control is asked which keys it wants to keep. The dialog itself is not asked.
  if (message.window != dialog) wants = SendMessage(message.window, kMsgGetDialogCode, key, 0);
  if (wants & kWantsAllKeys) return false;

  if (key == kKeyTab) {
    if (wants & kWantsTab) return false;
    MoveFocusByTab(dialog, (message.lParam & kMouseShift) != 0);
    return true;
  }
  if (key == kKeyReturn) {
    if (wants & kWantsReturn) return false;
    // A focused push button takes Return ahead of the default button.
    if (IsPushButton(message.window) && IsDescendant(message.window, dialog)) {
      SendCommand(message.window, kButtonClicked);
      return true;
    }
    int id = GetDefaultButtonId(dialog);
    WindowHandle button = FindDescendant(dialog, id);
    // A default button that cannot take input swallows the key. If no control has the default id,
    // the command is still sent, with an empty handle, so a dialog without an OK button can react
    // to Return.
    if (button && !AcceptsInput(button)) return true;
    SendMessage(dialog, kMsgCommand, MakeCommandParam(id, kButtonClicked), static_cast<std::intptr_t>(button));
    return true;
  }
  WindowHandle cancel = FindDescendant(dialog, kIdCancel);
  // A disabled Cancel button blocks Escape. Without a Cancel button the command still goes out, so
  // Escape can close a dialog that has none.
  if (cancel && !IsWindowEnabled(cancel)) return true;
  SendMessage(dialog, kMsgCommand, MakeCommandParam(kIdCancel, kButtonClicked), static_cast<std::intptr_t>(cancel));
  return true;
}

// Builds the dialog in a fixed order: hidden frame, controls, kMsgInitDialog, focus, then showing
// it. The init handler thus finds all controls in place and can fill them before the user sees
// anything. A failure at any stage returns kNoWindow.
WindowHandle CreateDialogWithClass(const DialogTemplate& t, WindowHandle parent, DialogProc proc,
                                   std::intptr_t initParam, const std::string& className, bool modal) {
  FontMetrics font = MeasureFont(t.fontName.empty() ? u"Tahoma" : t.fontName, t.fontPoints > 0 ? t.fontPoints : 8);
  bool child = t.style & kStyleChild;
  // A child dialog needs a live parent. A popup may have none, but a stale handle is refused for
  // both.
  if (child && !IsWindow(parent)) return kNoWindow;
  if (parent && !IsWindow(parent)) return kNoWindow;
  // The visible bit is held back while the dialog is being built and is acted on at the end.
  std::uint32_t style = t.style & ~kStyleVisible;
  Rect client = DialogUnitsToPixels(font, {0, 0, t.cx, t.cy});
  // The template gives the client size, so the frame and caption are added around it.
  Rect insets = NonClientInsets(style, t.exStyle);
  int width = client.Width() + insets.left + insets.right;
  int height = client.Height() + insets.top + insets.bottom;
  Rect rect;
  if (child) {
    // Converts just the position; the size is already known in pixels.
    Rect pos = DialogUnitsToPixels(font, {t.x, t.y, t.x, t.y});
    rect = {pos.left, pos.top, pos.left + width, pos.top + height};
  } else {
    Size screen = GetScreenSize();
    Rect around{0, 0, screen.cx, screen.cy};
    // Centres on the top-level window that holds the parent, which may itself be a control deep
    // inside it.
    if (parent) around = *GetWindowRect(GetTopLevel(parent));
    // For an owner at 100 that is 800 wide, a 400 wide dialog lands at 100 + 200 = 300. The lower
    // bound of 0 keeps the left edge and caption of a large dialog from starting at a negative
    // position.
    int left = std::max(0, around.left + (around.Width() - width) / 2);
    int top = std::max(0, around.top + (around.Height() - height) / 2);
    rect = {left, top, left + width, top + height};
  }
  // The first button styled as default supplies the id; later ones are ignored. Without one,
  // Return means OK.
  int defaultId = kIdOk;
  for (const DialogItemTemplate& item : t.items)
    if (item.className == kButtonClass && (item.style & kButtonTypeMask) == kButtonDefPush) {
      defaultId = item.id;
      break;
    }

  // The callback fills in the record during creation, not after it, so messages that follow the
  // callback already find the dialog state and its procedure.
  WindowHandle dialog = CreateWindowWith(className, t.caption, style, t.exStyle, rect, parent, 0, nullptr,
                                         [&](WindowRec& rec) {
                                           rec.font = font;
                                           rec.dialog = std::make_unique<DialogState>();
                                           rec.dialog->proc = proc;
                                           rec.dialog->templateId = t.id;
                                           rec.dialog->defaultButtonId = defaultId;
                                           rec.dialog->modal = modal;
                                         });
  if (!dialog) return kNoWindow;
  for (const DialogItemTemplate& item : t.items) {
    // Corners are converted instead of sizes, so items that touch in dialog units also touch in
    // pixels. Equal widths can then differ by a pixel: with an average width of 5, units 0 to 1
    // give 0 to 1 and units 1 to 2 give 1 to 3.
    Rect r = DialogUnitsToPixels(font, {item.x, item.y, item.x + item.cx, item.y + item.cy});
    if (!CreateWindow(item.className, item.text, item.style | kStyleChild, item.exStyle, r, dialog, item.id)) {
      // One control that cannot be created fails the whole dialog, so callers never receive a
      // partly built one.
      DestroyWindow(dialog);
      return kNoWindow;
    }
  }
  // Looks at direct children only, unlike CollectTabStops, so a stop inside a nested control
  // parent is not chosen as the initial focus.
  WindowHandle first = kNoWindow;
  for (WindowHandle c : GetChildren(dialog)) {
    std::uint32_t s = GetWindowStyle(c);
    if ((s & kStyleTabStop) && (s & kStyleVisible) && !(s & kStyleDisabled)) {
      first = c;
      break;
    }
  }
  std::intptr_t focusFirst = SendMessage(dialog, kMsgInitDialog, first, initParam);
  // The init handler may have destroyed the dialog, or the first control, which is checked
  // separately below.
  if (!IsWindow(dialog)) return kNoWindow;
  // A child dialog does not take the focus, as it would pull it away from the window it is being
  // placed in.
  if (focusFirst && first && !child && IsWindow(first)) SetFocus(first);
  // A modal dialog is not shown here; its caller goes on to RunModalLoop.
  if (!modal && (t.style & kStyleVisible)) ShowWindow(dialog, true);
  return dialog;
}

}  // namespace internal

using namespace internal;

// Creates a modeless dialog and returns at once. OK and Cancel merely hide it by default, so
// destroying it is left to the caller.
WindowHandle CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, WindowHandle parent, DialogProc proc,
                                      std::intptr_t initParam) {
  return CreateDialogWithClass(dialogTemplate, parent, std::move(proc), initParam, kDialogClass, false);
}

// Returns the value given to EndDialog, or -1 if the dialog could not be created, so -1 is a poor
// choice for a result. The window is destroyed before this returns: the dialog procedure must read
// its controls before it ends the dialog.
std::intptr_t RunDialogModal(const DialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                             std::intptr_t initParam) {
  WindowHandle dialog = CreateDialogWithClass(dialogTemplate, owner, std::move(proc), initParam, kDialogClass, true);
  if (!dialog) return -1;
  std::intptr_t result = RunModalLoop(dialog);
  DestroyWindow(dialog);
  return result;
}

// For a modal dialog this ends the loop, and the code that started the loop destroys the window.
// For a modeless one it just records the result; the window is neither hidden nor destroyed.
bool EndDialog(WindowHandle dialog, std::intptr_t result) {
  RecPtr rec = Find(dialog);
  if (!rec || !rec->dialog) return false;
  if (!rec->dialog->modal) {
    rec->modalResult = result;
    return true;
  }
  return EndModal(dialog, result);
}

// Falls back to kIdOk for a window that is not a dialog.
int GetDefaultButtonId(WindowHandle dialog) {
  RecPtr rec = Find(dialog);
  return rec && rec->dialog ? rec->dialog->defaultButtonId : kIdOk;
}

// The id is not checked against the controls; HandleDialogKey copes with one that no control has.
bool SetDefaultButtonId(WindowHandle dialog, int id) {
  RecPtr rec = Find(dialog);
  if (!rec || !rec->dialog) return false;
  rec->dialog->defaultButtonId = id;
  return true;
}

// With an average width of 6 and a height of 13, a 50 by 14 button becomes 75 by 23 pixels, the
// height rounded up from 22.75.
Rect DialogUnitsToPixels(const FontMetrics& font, const Rect& du) {
  return {MulDivRound(du.left, font.averageCharWidth, 4), MulDivRound(du.top, font.height, 8),
          MulDivRound(du.right, font.averageCharWidth, 4), MulDivRound(du.bottom, font.height, 8)};
}

// Uses the font stored at creation, so the result matches how the template's own items were
// placed.
std::optional<Rect> MapDialogRect(WindowHandle dialog, const Rect& dialogUnits) {
  RecPtr rec = Find(dialog);
  if (!rec) return std::nullopt;
  return DialogUnitsToPixels(rec->font, dialogUnits);
}

// ---------------------------------------------------------------- message boxes

int MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style) {
  struct ButtonDef {
    int id;
    const char16_t* text;
  };
  std::vector<ButtonDef> buttons;
  // The low four bits choose the buttons and the next four the icon. An unknown button value falls
  // back to a single OK.
  switch (style & 0xF) {
    case kMbOkCancel: buttons = {{kIdOk, u"OK"}, {kIdCancel, u"Cancel"}}; break;
    case kMbYesNoCancel: buttons = {{kIdYes, u"Yes"}, {kIdNo, u"No"}, {kIdCancel, u"Cancel"}}; break;
    case kMbYesNo: buttons = {{kIdYes, u"Yes"}, {kIdNo, u"No"}}; break;
    default: buttons = {{kIdOk, u"OK"}}; break;
  }
  const char16_t* icon = nullptr;
  switch (style & 0xF0) {
    case kMbIconError: icon = u"Error"; break;
    case kMbIconQuestion: icon = u"Question"; break;
    case kMbIconWarning: icon = u"Warning"; break;
    case kMbIconInformation: icon = u"Information"; break;
    default: break;
  }

  // Size the text as lines of at most 60 average characters (4 units each).
  constexpr std::size_t kWrap = 60;
  int lines = 0;
  std::size_t longest = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(u'\n', start);
    std::size_t len = (end == std::u16string::npos ? text.size() : end) - start;
    // Rounds up to whole lines: 60 characters take one line and 61 take two. An empty line still
    // counts as one.
    lines += static_cast<int>(std::max<std::size_t>(1, (len + kWrap - 1) / kWrap));
    longest = std::max(longest, std::min(len, kWrap));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  // With an icon the text starts after a margin of 10, the 20 wide icon and a gap of 10.
  int textX = icon ? 40 : 10;
  int textW = std::max(40, static_cast<int>(longest) * 4);
  int textH = lines * 8;
  int contentH = std::max(textH, icon ? 20 : 0);
  int n = static_cast<int>(buttons.size());
  int buttonsW = n * 50 + (n - 1) * 6;
  // The wider of text and button row decides. For "Hello" with OK and Cancel and no icon, the text
  // needs 10 + 40 + 10 = 60 and the buttons 106 + 20 = 126, so the box is 126 wide.
  int cx = std::max(textX + textW + 10, buttonsW + 20);
  int buttonsY = 10 + contentH + 10;

  DialogTemplate t;
  t.caption = caption;
  t.style = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogStyleModalFrame;
  t.cx = cx;
  t.cy = buttonsY + 14 + 8;
  t.fontName = u"Tahoma";
  t.fontPoints = 8;
  if (icon) t.items.push_back({kMessageBoxIconId, kStaticClass, icon, 10, 10, 20, 20, kStyleVisible | kStaticIcon, 0});
  t.items.push_back({kMessageBoxTextId, kStaticClass, text, textX, 10, textW, textH, kStyleVisible | kStaticLeft, 0});
  int x = (cx - buttonsW) / 2;
  // The step of 56 is a 50 wide button plus the gap of 6. In the 126 wide example the buttons
  // start at 10 and 66 and end at 116, leaving 10 on both sides.
  for (std::size_t i = 0; i < buttons.size(); ++i, x += 56)
    t.items.push_back({buttons[i].id, kButtonClass, buttons[i].text, x, buttonsY, 50, 14,
                       kStyleVisible | kStyleTabStop | (i == 0 ? kButtonDefPush : kButtonPush), 0});

  auto has = [buttons](int id) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const ButtonDef& b) { return b.id == id; });
  };
  // A box with a lone OK has no Cancel button, yet Escape and the close box should dismiss it, so
  // Cancel is answered as OK there.
  bool okOnly = buttons.size() == 1;
  DialogProc proc = [has, okOnly](WindowHandle box, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t) -> std::optional<std::intptr_t> {
    if (message == kMsgClose) {
      // The close box answers like Escape.
      SendMessage(box, kMsgCommand, MakeCommandParam(kIdCancel, kButtonClicked), 0);
      return 0;
    }
    if (message != kMsgCommand || CommandCode(wParam) != kButtonClicked) return std::nullopt;
    int id = CommandId(wParam);
    // Just the ids on show end the box. A Yes/No box therefore ignores Escape and the close box,
    // and the user has to choose.
    if (has(id)) EndDialog(box, id);
    else if (id == kIdCancel && okOnly) EndDialog(box, kIdOk);
    // Claims the command even when it is ignored; otherwise DialogClassProc would end a Yes/No box
    // with kIdCancel.
    return 0;
  };
  // A stale owner is replaced by none, since CreateDialogWithClass would refuse it and the message
  // would not appear.
  WindowHandle ownerWindow = IsWindow(owner) ? owner : kNoWindow;
  WindowHandle box = CreateDialogWithClass(t, ownerWindow, proc, 0, kMessageBoxClass, true);
  if (!box) return 0;
  SetDefaultButtonId(box, buttons.front().id);
  std::intptr_t result = RunModalLoop(box);
  DestroyWindow(box);
  // 0 means that no button was chosen, whether creation failed or the loop ended with a negative
  // result.
  return result < 0 ? 0 : static_cast<int>(result);
}

// ---------------------------------------------------------------- sample

WindowHandle CreateSampleDialog(WindowHandle owner) {
  // No dialog procedure is passed, so DialogClassProc's defaults apply and OK or Cancel hides the
  // dialog.
  WindowHandle dialog = CreateDialogFromTemplate(SampleTemplate(), owner, nullptr);
  if (!dialog) return kNoWindow;
  WindowHandle list = GetDialogItem(dialog, 11);
  ListViewSetExtendedStyle(list, kListViewExFullRowSelect);
  // The list's icons: folder, then one per extension; the image list goes with the list view.
  ImageListHandle images = ImageListCreate(Scale(16), Scale(16));
  // The order of these calls sets the image indices used in the rows below: 1 is the folder, 2 the
  // PDF icon and 3 the text icon. Index 0 is not used by a row.
  ImageListAdd(images, GetSystemIcon(SystemIcon::Information, false));
  ImageListAdd(images, GetShellFolderIcon(false));
  ImageListAdd(images, GetShellFileIcon(u"annual report.pdf", false));
  ImageListAdd(images, GetShellFileIcon(u"notes.txt", false));
  ListViewSetImageList(list, ImageListKind::Small, images);
  // The replacement procedure has to call the old one, which is known only once SetWindowProc
  // returns. The shared pointer gives the lambda a place to read it from afterwards.
  auto previous = std::make_shared<WindowProc>();
  *previous = SetWindowProc(list, [previous, images](WindowHandle w, std::uint32_t m, std::uintptr_t wp,
                                                     std::intptr_t lp) {
    // The old procedure runs first, so the list view finishes its own teardown while the image
    // list still exists.
    std::intptr_t result = (*previous)(w, m, wp, lp);
    if (m == kMsgNcDestroy) ImageListDestroy(images);
    return result;
  });
  ListViewInsertColumn(list, 0, {u"Name", 170});
  ListViewInsertColumn(list, 1, {u"Date modified", 120});
  ListViewInsertColumn(list, 2, {u"Size", 70});
  ListViewSetSortArrow(list, 0, SortArrow::Up);
  struct Row {
    const char16_t* name;
    const char16_t* date;
    const char16_t* size;
    int image;
  };
  const Row rows[] = {{u"Invoices", u"3/14/2026 9:26 AM", u"", 1},
                      {u"annual report.pdf", u"1/2/2026 4:05 PM", u"1.2 MB", 2},
                      {u"notes.txt", u"12/30/2025 11:00 AM", u"3 KB", 3}};
  int i = 0;
  for (const Row& r : rows) {
    // The returned row index is used for the other columns, so the texts follow the item to
    // wherever it was inserted.
    int row = ListViewInsertItem(list, i, r.name, r.image, i + 1);
    ListViewSetItemText(list, row, 1, r.date);
    ListViewSetItemText(list, row, 2, r.size);
    ++i;
  }
  ListViewSetItemState(list, 1, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
  WindowHandle combo = GetDialogItem(dialog, 14);
  ComboBoxAddString(combo, u"All Files(*.*)");
  ComboBoxAddString(combo, u"PDF Files(*.pdf)");
  ComboBoxSetCurSel(combo, 1);
  return dialog;
}

}  // namespace windowing
