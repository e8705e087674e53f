// The GTK 3 backend of the window system: the same window tree as real widgets.
//
// What it maps
//   Top-level windows become GtkWindows (dialogs and message boxes GtkDialogs,
//   transient for their owner, modal while a modal loop runs them); the
//   drop-down list of a combo box a popup window. Every child window is a
//   box placed in its parent's box at the pixel rectangle the window system
//   computed (from dialog units), holding the widget that shows its class:
//   static: GtkLabel (and a GtkImage for its picture); button: GtkButton or
//   GtkCheckButton; edit: GtkEntry; combo box: GtkComboBoxText; list box and
//   the combo's list: GtkTreeView with one column; list view: GtkTreeView over
//   a GtkListStore with its columns, sort arrows, small images and selection;
//   progress: GtkProgressBar. Containers, child dialogs and classes of the
//   host or the plug-in are plain boxes; a web view holds the WebKit view
//   platform/browser embeds. Texts, geometry, z-order, visibility, enabled
//   state, focus, images and the colours of the last painting follow the
//   tree; a window with the right-to-left layout mirrors its children and
//   turns its widgets right to left.
//
//   Widgets only show: input does not go to them. Pointer and key events of
//   GDK become the input messages the window system's controls handle
//   (PostInputMessage), at the window under the pointer, with the points on
//   list rows and header items mapped from GTK's rows to the window system's;
//   so a click travels the same way as the user driver's. Web views keep
//   their own input.
//
//   Loops wait in the GLib main context (GTK is single-threaded: only the
//   thread that called UseGtkBackend touches widgets, and windows of other
//   threads are not realised). Posts from other threads, the busy
//   animation's included, wake it; timers end its wait.
//
// What it leaves out
//   Resizing and moving by the window manager (windows keep the window
//   system's geometry), the images of the host's drawn lists, label fonts
//   other than the dialog font, multi-line edits (shown as one line), and
//   drag and drop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace windowing::gtk {

struct GtkBackendOptions {
  // The density to lay out at; 0: GDK's (its resolution times its scale factor).
  int dpi = 0;
};

// Opens the display and installs the GTK backend for the calling thread.
// False (and the headless backend stays) when there is no display or a
// window exists already. Takes the screen's density and size from GDK.
WINDOWING_API bool UseGtkBackend(const GtkBackendOptions& options = {});
WINDOWING_API bool GtkBackendActive();

// What the widget of a window shows, read back from GTK (for tests).
struct WidgetState {
  std::string type;            // the GTK type of the widget that shows the class ("GtkLabel", ...)
  std::u16string text;         // label, button, entry, combo's active text, window title
  Rect rect;                   // allocation: in the parent's client area; top-levels on the screen
  bool visible = false;        // shown (the widget itself, as the window's own style flag)
  bool enabled = false;        // sensitive
  bool rightToLeft = false;
  bool hasImage = false;
  std::vector<std::u16string> columns;             // list views
  std::vector<SortArrow> arrows;                   // list views: each column's sort indicator
  std::vector<std::vector<std::u16string>> rows;   // lists: the rows as the widget orders them
  std::vector<int> selected;                       // selected rows
  std::vector<std::u16string> items;               // combo boxes
  int active = -1;                                 // combo boxes
  bool checked = false;
  double fraction = 0;                             // progress bars
  std::optional<std::uint32_t> textColour;         // 0x00BBGGRR, when painted with one
};
WINDOWING_API std::optional<WidgetState> DescribeWidget(WindowHandle window);

// Screen rectangles, from GDK, of a window's widget, of a list row as the
// tree view draws it and of a list view's header item.
WINDOWING_API std::optional<Rect> WidgetScreenRect(WindowHandle window);
WINDOWING_API std::optional<Rect> RowScreenRect(WindowHandle list, int row);
WINDOWING_API std::optional<Rect> HeaderScreenRect(WindowHandle listView, int column);

// Brings the widgets up to date and runs the main context until the window's
// frame has been drawn and reached the display (bounded). False when it was not.
WINDOWING_API bool WaitUntilDrawn(WindowHandle topLevel);
// Writes what the display shows of a top-level window as a PNG file.
WINDOWING_API bool SaveScreenshot(WindowHandle topLevel, const std::string& pngPath);

}  // namespace windowing::gtk
