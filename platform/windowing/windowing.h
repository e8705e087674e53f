// The window system: windows, messages, modal loops and dialogs.
//
// What it handles
//   A process-wide tree of windows shared by the host and the plug-in (both
//   link this one shared library, so a handle made by one is good in the other).
//   Each window has a class, an optional parent (child windows) or owner (popups),
//   a control id, a text, styles, a rectangle, a z-order among its siblings, and a
//   window procedure that receives its messages. Controls (controls.h) are window
//   classes with a built-in procedure. Dialogs are built from templates
//   (dialog_template.h) and can run modally.
//
// Rules
//   - Handles are numbers that are never reused. A handle stays valid from
//     creation until DestroyWindow; from then on every call with it fails
//     cleanly (returns false, 0, an empty text or nullopt) and never crashes.
//   - DestroyWindow sends kMsgDestroy to the window, then destroys its owned
//     popups and its children (each fully, the same way), then sends
//     kMsgNcDestroy to the window; only after that does the handle go invalid.
//     A window may destroy itself from inside its own procedure.
//   - One message queue per thread. A window belongs to the thread that created
//     it and every call on it must come from that thread, except PostMessage,
//     PostInputMessage and InvalidateWindow, which any thread may call (the
//     busy animation's thread invalidates its control). SendMessage to another
//     thread's window is refused (result 0).
//   - SendMessage calls the window procedure at once (re-entrantly: a procedure
//     may send, post, run a modal loop or destroy windows). PostMessage queues.
//     Input (PostInputMessage) is taken after posted messages; timer and
//     paint messages are made only when the queue has nothing else, kMsgQuit
//     only when it is empty of posted messages and input.
//   - A modal loop (RunModalLoop, RunDialogModal, MessageBox) disables the
//     owner's top-level window while it runs, and re-enables it at the end.
//     Modal loops nest. A quit message ends every modal loop (each one puts
//     the quit back for the loop outside it).
//   - ProcessMessage is the one way every loop of the system treats a message:
//     the thread's message hooks, the pre-translate hooks of the target window
//     and its ancestors, the dialog keys (Enter, Escape, Tab), TranslateMessage,
//     DispatchMessage. DispatchOnePendingMessage is the narrower rule that a
//     request uses before it blocks the thread: at most one message, and never
//     a close or quit.
//   - Layers never print; DumpWindowTree returns text.
//
// What the headless backend (the only backend so far) assumes
//   - No pixels: painting is a message and an invalid flag; the screen is a
//     rectangle of the configured size (1920 x 1080 by default) at the
//     configured density (96 dpi by default).
//   - Fonts follow a model instead of measurements: for a font of p points at
//     d dpi the em is p*d/72 pixels, the line height 1.207 em and the average
//     character width half an em (both rounded). Text extents are counted in
//     average characters.
//   - Non-client areas: a window with a caption has a 3-pixel frame and a
//     20-pixel caption bar (both scaled by dpi/96); a bordered window a
//     1-pixel border; others none.
//   - Input comes only from the user driver (testing/user_driver.h), which
//     queues (PostInputMessage) the messages a real mouse or keyboard would
//     produce. When a loop
//     finds its queue empty it lets the backend run its idle work (the driver's
//     next scripted step); with no idle work and no timer due, it waits for a
//     post from another thread.
//   A GTK backend will realise the same tree as widgets (WindowCreated /
//   WindowChanged / WindowDestroyed), measure real fonts, turn GDK events into
//   the same input messages and wait in the GLib main context instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windowing/dialog_template.h"

#define WINDOWING_API __attribute__((visibility("default")))

namespace windowing {

// ---------------------------------------------------------------- handles, geometry

using WindowHandle = std::uintptr_t;   // 0 is "no window"
constexpr WindowHandle kNoWindow = 0;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------- styles

// Common window styles.
constexpr std::uint32_t kStylePopup = 0x80000000;
constexpr std::uint32_t kStyleChild = 0x40000000;
constexpr std::uint32_t kStyleVisible = 0x10000000;
constexpr std::uint32_t kStyleDisabled = 0x08000000;
constexpr std::uint32_t kStyleCaption = 0x00C00000;
constexpr std::uint32_t kStyleBorder = 0x00800000;
constexpr std::uint32_t kStyleVScroll = 0x00200000;
constexpr std::uint32_t kStyleHScroll = 0x00100000;
constexpr std::uint32_t kStyleSysMenu = 0x00080000;
constexpr std::uint32_t kStyleGroup = 0x00020000;
constexpr std::uint32_t kStyleTabStop = 0x00010000;
// Dialog-only styles.
constexpr std::uint32_t kDialogStyleModalFrame = 0x00000080;
constexpr std::uint32_t kDialogStyleCenter = 0x00000800;

// Extended styles.
constexpr std::uint32_t kExStyleDialogModalFrame = 0x00000001;
constexpr std::uint32_t kExStyleTopmost = 0x00000008;
constexpr std::uint32_t kExStyleClientEdge = 0x00000200;
constexpr std::uint32_t kExStyleControlParent = 0x00010000;
constexpr std::uint32_t kExStyleLayoutRtl = 0x00400000;

// ---------------------------------------------------------------- messages

constexpr std::uint32_t kMsgNull = 0x0000;
constexpr std::uint32_t kMsgCreate = 0x0001;        // lParam: const CreateParams*
constexpr std::uint32_t kMsgDestroy = 0x0002;
constexpr std::uint32_t kMsgMove = 0x0003;
constexpr std::uint32_t kMsgSize = 0x0005;          // lParam: width | height << 16 (client size)
constexpr std::uint32_t kMsgActivate = 0x0006;
constexpr std::uint32_t kMsgSetFocus = 0x0007;      // wParam: window that lost the focus
constexpr std::uint32_t kMsgKillFocus = 0x0008;     // wParam: window that gets the focus
constexpr std::uint32_t kMsgEnable = 0x000A;        // wParam: 1 enabled, 0 disabled
constexpr std::uint32_t kMsgSetText = 0x000C;       // lParam: const std::u16string*
constexpr std::uint32_t kMsgGetText = 0x000D;       // lParam: std::u16string* to fill
constexpr std::uint32_t kMsgPaint = 0x000F;
constexpr std::uint32_t kMsgClose = 0x0010;
constexpr std::uint32_t kMsgQuit = 0x0012;          // wParam: exit code
constexpr std::uint32_t kMsgShowWindow = 0x0018;    // wParam: 1 shown, 0 hidden
constexpr std::uint32_t kMsgCtlColor = 0x0019;      // to the parent (a dialog: itself); wParam: PaintColors*, lParam: the window painting
constexpr std::uint32_t kMsgNotify = 0x004E;        // wParam: control id, lParam: NotifyHeader*
constexpr std::uint32_t kMsgNcCreate = 0x0081;      // lParam: const CreateParams*; return 0 to fail
constexpr std::uint32_t kMsgNcDestroy = 0x0082;
constexpr std::uint32_t kMsgGetDialogCode = 0x0087; // returns kWants* bits
constexpr std::uint32_t kMsgKeyDown = 0x0100;       // wParam: key code
constexpr std::uint32_t kMsgKeyUp = 0x0101;
constexpr std::uint32_t kMsgChar = 0x0102;          // wParam: UTF-16 code unit
constexpr std::uint32_t kMsgInitDialog = 0x0110;    // wParam: first focusable control, lParam: init param
constexpr std::uint32_t kMsgCommand = 0x0111;       // wParam: id | code << 16, lParam: control
constexpr std::uint32_t kMsgTimer = 0x0113;         // wParam: timer id
constexpr std::uint32_t kMsgMouseMove = 0x0200;     // lParam: MakePointParam(client point)
constexpr std::uint32_t kMsgLButtonDown = 0x0201;   // wParam: kMouse* modifier bits
constexpr std::uint32_t kMsgLButtonUp = 0x0202;
constexpr std::uint32_t kMsgLButtonDblClk = 0x0203;
constexpr std::uint32_t kMsgRButtonDown = 0x0204;
constexpr std::uint32_t kMsgRButtonUp = 0x0205;
constexpr std::uint32_t kMsgUser = 0x0400;          // first private message of a window class
constexpr std::uint32_t kMsgApp = 0x8000;           // first private message of an application

// Modifier bits in wParam of mouse messages.
constexpr std::uintptr_t kMouseLeft = 0x0001;
constexpr std::uintptr_t kMouseRight = 0x0002;
constexpr std::uintptr_t kMouseShift = 0x0004;
constexpr std::uintptr_t kMouseControl = 0x0008;

// Key codes (wParam of kMsgKeyDown / kMsgKeyUp).
constexpr std::uintptr_t kKeyBack = 0x08;
constexpr std::uintptr_t kKeyTab = 0x09;
constexpr std::uintptr_t kKeyReturn = 0x0D;
constexpr std::uintptr_t kKeyShift = 0x10;
constexpr std::uintptr_t kKeyControl = 0x11;
constexpr std::uintptr_t kKeyEscape = 0x1B;
constexpr std::uintptr_t kKeySpace = 0x20;
constexpr std::uintptr_t kKeyEnd = 0x23;
constexpr std::uintptr_t kKeyHome = 0x24;
constexpr std::uintptr_t kKeyLeft = 0x25;
constexpr std::uintptr_t kKeyUp = 0x26;
constexpr std::uintptr_t kKeyRight = 0x27;
constexpr std::uintptr_t kKeyDown = 0x28;
constexpr std::uintptr_t kKeyDelete = 0x2E;

// Answers to kMsgGetDialogCode: which keys a control handles itself, so the
// dialog keys leave them alone.
constexpr std::intptr_t kWantsArrows = 0x0001;
constexpr std::intptr_t kWantsTab = 0x0002;
constexpr std::intptr_t kWantsAllKeys = 0x0004;
constexpr std::intptr_t kWantsChars = 0x0080;
constexpr std::intptr_t kWantsReturn = 0x1000;

// Well-known command ids: the buttons of dialogs and message boxes.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

inline std::uintptr_t MakeCommandParam(int id, int code) {
  return (static_cast<std::uintptr_t>(id) & 0xFFFF) | ((static_cast<std::uintptr_t>(code) & 0xFFFF) << 16);
}
inline int CommandId(std::uintptr_t wParam) { return static_cast<int>(wParam & 0xFFFF); }
inline int CommandCode(std::uintptr_t wParam) { return static_cast<int>((wParam >> 16) & 0xFFFF); }
inline std::intptr_t MakePointParam(Point p) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(p.x) & 0xFFFF) |
                                    ((static_cast<std::uint32_t>(p.y) & 0xFFFF) << 16));
}
inline Point PointFromParam(std::intptr_t lParam) {
  return {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

// The head of every kMsgNotify record; a control's own record starts with it.
struct NotifyHeader {
  WindowHandle from = kNoWindow;
  int idFrom = 0;
  int code = 0;
};

// What kMsgCreate and kMsgNcCreate carry. A kMsgNcCreate handler may change
// the new window's styles with SetWindowStyle / SetWindowExStyle.
struct CreateParams {
  std::string className;
  std::u16string text;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  Rect rect;
  WindowHandle parent = kNoWindow;   // parent for child windows, owner for popups
  int id = 0;
  void* param = nullptr;
};

// Colours of a control's painting, negotiated through kMsgCtlColor: the parent
// may change them; what it returns is its background brush (0: keep default).
struct PaintColors {
  std::uint32_t text = 0x000000;       // 0x00BBGGRR
  std::uint32_t background = 0xF0F0F0;
};

struct Message {
  WindowHandle window = kNoWindow;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// A window procedure. It returns the message's result.
using WindowProc = std::function<std::intptr_t(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)>;

// ---------------------------------------------------------------- window classes and creation

// Registers a window class by name. Registering a name again replaces its
// procedure for windows created from then on. The built-in classes (controls.h,
// kDialogClass) are always registered.
WINDOWING_API bool RegisterWindowClass(const std::string& className, WindowProc proc);
WINDOWING_API bool IsWindowClassRegistered(const std::string& className);

// The default handling of every message (what a procedure calls for messages
// it does not handle): text, close (destroys the window), paint, sizing.
WINDOWING_API std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

// Creates a window. For a child (kStyleChild) `parent` is its parent and
// `rect` is in the parent's client coordinates; otherwise `parent` is the owner
// (may be 0) and `rect` is in screen coordinates. Sends kMsgNcCreate and
// kMsgCreate; either can refuse (0 / -1), and then the window is destroyed and
// the result is 0. A child goes below its existing siblings (so a dialog's
// controls keep their template order, which is also the tab order); a
// top-level window goes in front of the others.
WINDOWING_API WindowHandle CreateWindow(const std::string& className, const std::u16string& text,
                                        std::uint32_t style, std::uint32_t exStyle, const Rect& rect,
                                        WindowHandle parent, int id, void* param = nullptr);
WINDOWING_API bool DestroyWindow(WindowHandle window);
WINDOWING_API bool IsWindow(WindowHandle window);

// Replaces the window's procedure and returns the previous one (empty when the
// window is invalid): a subclass handles what it wants and calls the old one.
WINDOWING_API WindowProc SetWindowProc(WindowHandle window, WindowProc proc);
// One pointer-sized value of the owner's choice per window.
WINDOWING_API bool SetWindowUserData(WindowHandle window, void* data);
WINDOWING_API void* GetWindowUserData(WindowHandle window);

// ---------------------------------------------------------------- attributes

WINDOWING_API std::string GetWindowClassName(WindowHandle window);
WINDOWING_API int GetWindowId(WindowHandle window);
WINDOWING_API bool SetWindowId(WindowHandle window, int id);
WINDOWING_API bool SetWindowText(WindowHandle window, const std::u16string& text);  // sends kMsgSetText
WINDOWING_API std::u16string GetWindowText(WindowHandle window);                     // sends kMsgGetText
WINDOWING_API std::uint32_t GetWindowStyle(WindowHandle window);
WINDOWING_API bool SetWindowStyle(WindowHandle window, std::uint32_t style);
WINDOWING_API std::uint32_t GetWindowExStyle(WindowHandle window);
WINDOWING_API bool SetWindowExStyle(WindowHandle window, std::uint32_t exStyle);

// ---------------------------------------------------------------- tree

WINDOWING_API WindowHandle GetParent(WindowHandle window);       // parent of a child, else 0
WINDOWING_API WindowHandle GetOwner(WindowHandle window);        // owner of a popup, else 0
WINDOWING_API WindowHandle GetTopLevel(WindowHandle window);     // the window or its top-level ancestor
WINDOWING_API bool SetParent(WindowHandle window, WindowHandle newParent);  // child windows only
WINDOWING_API std::vector<WindowHandle> GetChildren(WindowHandle window);  // front (top of z-order) first
WINDOWING_API std::vector<WindowHandle> GetTopLevelWindows();                // front first
WINDOWING_API WindowHandle GetDialogItem(WindowHandle dialog, int id);        // direct child with that id
// Descendant (any depth) with that id, or 0.
WINDOWING_API WindowHandle FindDescendant(WindowHandle window, int id);

// ---------------------------------------------------------------- geometry

// The window's rectangle in screen coordinates, including its non-client area.
WINDOWING_API std::optional<Rect> GetWindowRect(WindowHandle window);
// The window's rectangle relative to its parent's client area (screen for top-levels).
WINDOWING_API std::optional<Rect> GetWindowRectInParent(WindowHandle window);
// The client area: always (0, 0, width, height).
WINDOWING_API std::optional<Rect> GetClientRect(WindowHandle window);
WINDOWING_API std::optional<Point> ClientToScreen(WindowHandle window, Point p);
WINDOWING_API std::optional<Point> ScreenToClient(WindowHandle window, Point p);
// Maps a rectangle from one window's client coordinates to another's (0 = screen).
WINDOWING_API std::optional<Rect> MapWindowRect(WindowHandle from, WindowHandle to, const Rect& r);
// Moves and sizes the window (coordinates as GetWindowRectInParent); sends kMsgMove/kMsgSize on change.
WINDOWING_API bool MoveWindow(WindowHandle window, const Rect& rect);

// Z-order places for SetWindowPos.
enum class ZPlace { Keep, Top, Bottom, Topmost, NoTopmost };
constexpr std::uint32_t kPosNoMove = 0x1;
constexpr std::uint32_t kPosNoSize = 0x2;
constexpr std::uint32_t kPosShow = 0x40;
constexpr std::uint32_t kPosHide = 0x80;
WINDOWING_API bool SetWindowPos(WindowHandle window, ZPlace place, const Rect& rect, std::uint32_t flags);
WINDOWING_API bool BringWindowToTop(WindowHandle window);

// The window at a screen point: the front-most visible top-level window
// containing it, then its front-most visible child containing it, and so on.
WINDOWING_API WindowHandle WindowFromPoint(Point screen);

// ---------------------------------------------------------------- state

WINDOWING_API bool ShowWindow(WindowHandle window, bool show);   // returns whether it was visible before
WINDOWING_API bool IsWindowVisible(WindowHandle window);          // visible itself and every ancestor
WINDOWING_API bool EnableWindow(WindowHandle window, bool enable);// returns whether it was disabled before
WINDOWING_API bool IsWindowEnabled(WindowHandle window);
// Whether input can reach the window: visible, enabled itself and every ancestor.
WINDOWING_API bool AcceptsInput(WindowHandle window);
WINDOWING_API WindowHandle SetFocus(WindowHandle window);         // returns the previous focus
WINDOWING_API WindowHandle GetFocus();                             // of the calling thread
WINDOWING_API WindowHandle GetActiveWindow();                      // top-level of the focus, or last activated
WINDOWING_API bool InvalidateWindow(WindowHandle window);          // any thread
WINDOWING_API int GetPaintCount(WindowHandle window);              // kMsgPaint messages handled so far
// The colours the control painted with last (after its parent's kMsgCtlColor), if it painted.
WINDOWING_API std::optional<PaintColors> GetLastPaintColors(WindowHandle window);

// ---------------------------------------------------------------- messages

// Calls the window's procedure now and returns its result (0 for an invalid window).
WINDOWING_API std::intptr_t SendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam = 0,
                                        std::intptr_t lParam = 0);
// Queues the message on the window's thread; any thread. False for an invalid window.
WINDOWING_API bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam = 0,
                               std::intptr_t lParam = 0);
// Queues input (pointer and key messages) the way a display delivers it: in
// a queue of its own, taken after the posted messages, so that the character
// TranslateMessage posts for a key comes before the next key. A key message
// with window 0 goes to whichever window has the focus when it is taken.
// This is what the backend and the user driver call. Any thread.
WINDOWING_API bool PostInputMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam = 0,
                                    std::intptr_t lParam = 0);
// Queues a message for the calling thread with no window (kNoWindow).
WINDOWING_API bool PostThreadMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
WINDOWING_API void PostQuitMessage(int exitCode);

enum class PeekMode { Keep, Remove };
// The next message of the calling thread's queue, if any, without waiting.
// `window` = 0 looks at every window's messages.
WINDOWING_API std::optional<Message> PeekMessage(PeekMode mode, WindowHandle window = kNoWindow);
// Waits for the next message. Returns false on kMsgQuit (which it removes; the
// exit code is in `out.wParam`), true otherwise.
WINDOWING_API bool GetMessage(Message& out);
// Posts kMsgChar for a key-down message of a character key (Enter, Escape,
// Tab, Backspace included). Returns whether it posted.
WINDOWING_API bool TranslateMessage(const Message& message);
// Delivers a retrieved message to its window's procedure; timer messages of a
// destroyed timer and messages of destroyed windows are dropped (result 0).
WINDOWING_API std::intptr_t DispatchMessage(const Message& message);

// The full treatment every loop gives a message (see Rules above). Returns
// true when a hook or the dialog keys consumed it before dispatch.
WINDOWING_API bool ProcessMessage(const Message& message);

// The rule a blocking request follows before it starts: looks at the queue
// without removing (any window, any message); when a message is waiting and it
// is neither kMsgClose nor kMsgQuit, removes it, translates and dispatches it.
// Returns whether it dispatched one. Never more than one.
WINDOWING_API bool DispatchOnePendingMessage();

// Number of messages waiting in the calling thread's queue (posted and input).
WINDOWING_API std::size_t PendingMessageCount();

// A thread message hook sees every message ProcessMessage handles, before
// anything else; returning true consumes it. (The host routes a plug-in's
// pre-translate callback through one.) Returns an id for RemoveMessageHook.
using MessageHook = std::function<bool(const Message&)>;
WINDOWING_API int AddMessageHook(MessageHook hook);
WINDOWING_API bool RemoveMessageHook(int hookId);

// A window's pre-translate hook: ProcessMessage offers a message to the hook
// of its target window, then of each ancestor up to the top-level; returning
// true consumes it (a dialog that takes Enter in its list, a browser that
// takes Tab).
WINDOWING_API bool SetPreTranslateHook(WindowHandle window, MessageHook hook);

// Timers: kMsgTimer with wParam = timerId, made when the queue is otherwise
// empty and the interval has passed. Setting an existing id restarts it.
WINDOWING_API bool SetTimer(WindowHandle window, std::uintptr_t timerId, std::chrono::milliseconds interval);
WINDOWING_API bool KillTimer(WindowHandle window, std::uintptr_t timerId);

// ---------------------------------------------------------------- modal loops and dialogs

// Runs a modal loop for `window` (showing it) until EndModal; disables the
// owner's top-level window meanwhile. Returns the result given to EndModal, or
// -1 when the window was destroyed or a quit message arrived first.
WINDOWING_API std::intptr_t RunModalLoop(WindowHandle window);
WINDOWING_API bool EndModal(WindowHandle window, std::intptr_t result);
// The innermost window in a modal loop on this thread, or 0.
WINDOWING_API WindowHandle GetModalWindow();
WINDOWING_API int GetModalDepth();

constexpr const char* kDialogClass = "Dialog";

// A dialog procedure: returns nullopt for a message it leaves to the default
// dialog handling, or the message's result. The default handling: kIdOk and
// kIdCancel commands end a modal dialog with that id (a modeless popup is
// hidden, a child dialog ignores them); kMsgClose is a kIdCancel command;
// kMsgInitDialog focuses the first tab stop (popups only: a child dialog
// placed in another window does not take the focus).
using DialogProc = std::function<std::optional<std::intptr_t>(WindowHandle, std::uint32_t, std::uintptr_t,
                                                               std::intptr_t)>;

// Builds the dialog and its controls from the template: the dialog gets
// kMsgNcCreate and kMsgCreate (through `proc`), each control is created with
// its class, then the dialog gets kMsgInitDialog(first tab stop, initParam).
// A child template (kStyleChild) is placed in `parent` at its template
// position; a popup is owned by `parent` and centred on it (on the screen when
// none). Shown when the template has kStyleVisible. Returns 0 on failure.
WINDOWING_API WindowHandle CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, WindowHandle parent,
                                                    DialogProc proc, std::intptr_t initParam = 0);
// Creates the dialog, runs it modally, destroys it and returns the result of
// EndDialog (-1 when it could not be created).
WINDOWING_API std::intptr_t RunDialogModal(const DialogTemplate& dialogTemplate, WindowHandle owner,
                                           DialogProc proc, std::intptr_t initParam = 0);
// Ends a modal dialog (its loop returns `result` and RunDialogModal destroys
// it). For a dialog not in a modal loop it only records the result.
WINDOWING_API bool EndDialog(WindowHandle dialog, std::intptr_t result);
// The default push button's id of a dialog (kIdOk unless set).
WINDOWING_API int GetDefaultButtonId(WindowHandle dialog);
WINDOWING_API bool SetDefaultButtonId(WindowHandle dialog, int id);

// ---------------------------------------------------------------- dialog units, density

WINDOWING_API void SetScreenDpi(int dpi);     // 96 by default; 144 etc. for high densities
WINDOWING_API int GetScreenDpi();
// Puts a UTF-8 text on the desktop's clipboard through the backend; false
// when the backend has no clipboard (headless). The window system is shared
// by the host and the plug-in, so this reaches the display from either.
WINDOWING_API bool SetClipboardText(const std::string& utf8);
WINDOWING_API void SetScreenSize(Size size);  // in pixels; 1920 x 1080 by default
WINDOWING_API Size GetScreenSize();

struct FontMetrics {
  int height = 0;            // line height, pixels
  int averageCharWidth = 0;  // pixels
};
// The metrics of a font at the current density (the backend's measurement).
WINDOWING_API FontMetrics MeasureFont(const std::u16string& faceName, int points);
// Dialog units to pixels for a dialog font: x * averageCharWidth / 4 and
// y * height / 8, rounded to nearest.
WINDOWING_API Rect DialogUnitsToPixels(const FontMetrics& font, const Rect& dialogUnits);
// The same for an existing dialog, with the font it was built with.
WINDOWING_API std::optional<Rect> MapDialogRect(WindowHandle dialog, const Rect& dialogUnits);

// ---------------------------------------------------------------- pointer

// The pointer's shape over every window: the busy shape while `busy` (a
// host's wait cursor), else the arrow. The backend shows it.
WINDOWING_API void SetBusyCursor(bool busy);
WINDOWING_API bool IsBusyCursor();

// ---------------------------------------------------------------- message boxes

constexpr std::uint32_t kMbOk = 0x0;
constexpr std::uint32_t kMbOkCancel = 0x1;
constexpr std::uint32_t kMbYesNoCancel = 0x3;
constexpr std::uint32_t kMbYesNo = 0x4;
constexpr std::uint32_t kMbIconError = 0x10;
constexpr std::uint32_t kMbIconQuestion = 0x20;
constexpr std::uint32_t kMbIconWarning = 0x30;
constexpr std::uint32_t kMbIconInformation = 0x40;
constexpr const char* kMessageBoxClass = "MessageBox";
constexpr int kMessageBoxTextId = 0xFFFF;   // the static with the message text
constexpr int kMessageBoxIconId = 0xFFFE;   // the static naming the icon ("Error", ...)

// Shows a modal message box owned by `owner` (its top-level window is disabled
// meanwhile) with the buttons of `style` (OK; OK, Cancel; Yes, No, Cancel;
// Yes, No) and its icon, and returns the id of the button pressed: kIdOk,
// kIdCancel, kIdYes or kIdNo. Escape answers kIdCancel when there is a Cancel
// button, kIdOk when OK is the only button, and does nothing otherwise; Enter
// presses the first button. Returns 0 when a quit message ended it.
WINDOWING_API int MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                             std::uint32_t style);

// ---------------------------------------------------------------- rendering as text

// A stable, readable picture of a window and its descendants (or of every
// top-level window when `window` is 0): one line per window with class, id,
// text, state and rectangle; list views add their columns (with sort arrows)
// and rows. No handle numbers appear, so two runs print the same text.
WINDOWING_API std::string DumpWindowTree(WindowHandle window = kNoWindow);

// A small dialog built from a built-in template (a list view with three
// columns and rows, an edit, a combo box, OK and Cancel), shown modelessly,
// for demos: returns its handle; DumpWindowTree shows it.
WINDOWING_API WindowHandle CreateSampleDialog(WindowHandle owner);

// ---------------------------------------------------------------- ownership

// RAII owner of a window: destroys it (if it still exists) when it goes.
class CUniqueWindow {
 public:
  CUniqueWindow() = default;
  explicit CUniqueWindow(WindowHandle window) : window_(window) {}
  ~CUniqueWindow() { Reset(); }
  CUniqueWindow(const CUniqueWindow&) = delete;
  CUniqueWindow& operator=(const CUniqueWindow&) = delete;
  CUniqueWindow(CUniqueWindow&& other) noexcept : window_(other.Release()) {}
  CUniqueWindow& operator=(CUniqueWindow&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  WindowHandle Get() const { return window_; }
  WindowHandle Release() {
    WindowHandle w = window_;
    window_ = kNoWindow;
    return w;
  }
  void Reset(WindowHandle window = kNoWindow) {
    if (window_ && window_ != window && IsWindow(window_)) DestroyWindow(window_);
    window_ = window;
  }
  explicit operator bool() const { return IsWindow(window_); }

 private:
  WindowHandle window_ = kNoWindow;
};

// ---------------------------------------------------------------- text helpers

WINDOWING_API std::string ToUtf8(const std::u16string& text);
WINDOWING_API std::u16string FromUtf8(const std::string& text);

}  // namespace windowing
