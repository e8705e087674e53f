// The GTK 3 backend: realises the window tree as widgets, turns GDK input into
// the window system's input messages and waits in the GLib main context.
#include "windowing/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>

#include "windowing/backend.h"

// ---------------------------------------------------------------- the pinned box
//
// A GtkFixed that gives itself and its children the sizes the window system
// computed, whatever the widgets' own minimum sizes: the dialog templates'
// layout wins over GTK's content sizing.
extern "C" {
// GObject casts between a type and its parent by reusing the pointer, so the parent has to stay
// the first member, here and in the class struct.
struct WsPinned {
  GtkFixed parent;
};
struct WsPinnedClass {
  GtkFixedClass parent_class;
};
}

namespace {

// Names under which a widget carries its wanted size, in GTK units rather than the window system's
// pixels. Both the size requests and the allocation below read them.
const char* const kWidthKey = "ws-width";
const char* const kHeightKey = "ws-height";

// Missing data comes back as a null pointer and so as 0. A widget that was not given a size yet
// therefore counts as having no area, and the pinned box keeps it off the screen.
int StoredSize(GtkWidget* widget, const char* key) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), key));
}

// Negative sizes become 0. Update calls this on every pass, so an unchanged size returns early and
// queues no new layout. A stored width of 0 is itself a null pointer, which the last test cannot
// tell from no entry, so a zero width is stored and queued again.
void SetStoredSize(GtkWidget* widget, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (StoredSize(widget, kWidthKey) == width && StoredSize(widget, kHeightKey) == height &&
      g_object_get_data(G_OBJECT(widget), kWidthKey))
    return;
  g_object_set_data(G_OBJECT(widget), kWidthKey, GINT_TO_POINTER(width));
  g_object_set_data(G_OBJECT(widget), kHeightKey, GINT_TO_POINTER(height));
  gtk_widget_queue_resize(widget);
}

}  // namespace

// The macro generates ws_pinned_get_type and expects functions named ws_pinned_init and
// ws_pinned_class_init, which is why the empty init below has to exist.
G_DEFINE_TYPE(WsPinned, ws_pinned, GTK_TYPE_FIXED)

static void ws_pinned_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = StoredSize(widget, kWidthKey);
}

// Minimum and natural are the same stored number, so what the children would like does not reach
// the container above.
static void ws_pinned_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = StoredSize(widget, kHeightKey);
}

// Gives the children their stored sizes at their GtkFixed positions. The box has no GdkWindow of
// its own, so child allocations count from the same origin as the box's: a box at 10,20 with a
// child at 5,5 puts the child at 15,25.
static void ws_pinned_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* child = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(child)) continue;
    int x = 0, y = 0;
    gtk_container_child_get(GTK_CONTAINER(widget), child, "x", &x, "y", &y, nullptr);
    GtkRequisition ignored;
    gtk_widget_get_preferred_size(child, &ignored, nullptr);   // GTK asks for it before every allocation
    GtkAllocation a{allocation->x + x, allocation->y + y, StoredSize(child, kWidthKey), StoredSize(child, kHeightKey)};
    // GTK cannot draw a widget of no area: such a window is there but shows nothing.
    gtk_widget_set_child_visible(child, a.width > 0 && a.height > 0);
    if (a.width <= 0 || a.height <= 0) continue;
    gtk_widget_size_allocate(child, &a);
  }
  // GTK hands out a fresh list of borrowed widgets, so the list is freed and the widgets are not.
  g_list_free(children);
}

// Replaces GtkFixed's handlers without chaining up to them. Their versions measure the children,
// which would bring the content sizing back.
static void ws_pinned_class_init(WsPinnedClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = ws_pinned_preferred_width;
  widget->get_preferred_height = ws_pinned_preferred_height;
  widget->size_allocate = ws_pinned_size_allocate;
}

static void ws_pinned_init(WsPinned*) {}

namespace windowing::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- small helpers

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }

// GTK getters return null for a missing text, for example a combo box with nothing active; here
// that becomes an empty string.
std::u16string Utf16(const char* text) { return text ? FromUtf8(text) : std::u16string(); }

// Win32-style mnemonics: "&Open" shows "Open"; "&&" is one "&".
std::string WithoutMnemonics(const std::u16string& text) {
  // Save && &Close becomes Save & Close: the pair adds one ampersand and skips its second half,
  // while the single one is dropped. A lone ampersand at the very end is dropped too.
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += text[i];
  }
  return Utf8(out);
}

// Lets a unique_ptr hold exactly one GObject reference, so other holders such as a GtkImage or a
// list store keep theirs when it goes.
struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { if (p) g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Expects RGBA rows without padding. A bitmap with no area, or with fewer than width * height * 4
// bytes, gives null, which callers treat as no picture.
PixbufPtr ToPixbuf(const RgbaBitmap& bitmap, int scale) {
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the bitmap staying alive. The
  // pixbuf holds its own reference to the bytes, so ours can be dropped right after.
  GBytes* bytes = g_bytes_new(bitmap.pixels.data(), static_cast<gsize>(bitmap.width) * bitmap.height * 4);
  PixbufPtr pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, bitmap.width, bitmap.height,
                                             bitmap.width * 4));
  g_bytes_unref(bytes);
  // A pixbuf pixel is drawn as one GTK unit, which covers scale screen pixels in each direction.
  // Dividing keeps the picture at its intended size: 32 by 32 at scale 2 becomes 16 by 16 units.
  if (pixbuf && scale > 1)
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, bitmap.width / scale),
                                         std::max(1, bitmap.height / scale), GDK_INTERP_BILINEAR));
  return pixbuf;
}

// When there is no source or the scaling fails, the result has its label but no pixels. The icon
// methods look at the width to decide whether to use the fallback.
RgbaBitmap FromPixbuf(GdkPixbuf* source, int size, std::string label) {
  RgbaBitmap out;
  out.label = std::move(label);
  if (!source) return out;
  PixbufPtr scaled(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
  if (!scaled) return out;
  // Both branches yield a reference of their own, so scaled and rgba can each release one even
  // when they are the same pixbuf.
  PixbufPtr rgba(gdk_pixbuf_get_has_alpha(scaled.get()) ? GDK_PIXBUF(g_object_ref(scaled.get()))
                                                         : gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
  out.width = gdk_pixbuf_get_width(rgba.get());
  out.height = gdk_pixbuf_get_height(rgba.get());
  // Pixbuf rows may be padded to a longer stride, while RgbaBitmap rows are packed, so the copy
  // goes row by row.
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, out.width * 4, &out.pixels[y * out.width * 4]);
  return out;
}

// 0x00BBGGRR as a CSS colour.
std::string CssColour(std::uint32_t bgr) {
  // Red sits in the lowest byte, so 0x000000FF gives #FF0000. The text takes seven characters and
  // the closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  return text;
}

// Looks of our widgets: the dialog font the window system measured, and
// paddings small enough for controls laid out in dialog units.
const char* const kCss =
    "* { font-family: Tahoma, \"DejaVu Sans\", sans-serif; font-size: 8pt; }\n"
    "button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
    "entry { min-height: 0; padding: 0 3px; }\n"
    "combobox button, combobox box { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
    "treeview.view header button { min-height: 0; padding: 1px 4px; }\n"
    "progressbar trough, progressbar progress { min-height: 6px; }\n"
    ".ws-box { background-color: transparent; }\n"
    "dialog { -GtkDialog-content-area-border: 0; -GtkDialog-action-area-border: 0; "
    "-GtkDialog-content-area-spacing: 0; }\n";

// ---------------------------------------------------------------- the realised windows

enum class Kind { Box, Static, Button, Edit, Combo, List, ListView, Progress };

// The widgets that stand for one window. The widget pointers are borrowed, since GTK's container
// tree owns them; store and css are references of our own that WindowDestroyed gives back. A
// window of kind Box has no control, and a child window has no GtkWindow.
struct Realized {
  WindowHandle handle = kNoWindow;
  std::string className;
  Kind kind = Kind::Box;
  bool topLevel = false;
  GtkWidget* window = nullptr;   // top-levels: the GtkWindow / GtkDialog
  GtkWidget* box = nullptr;      // the pinned box: children and the control's widget go in it
  GtkWidget* control = nullptr;  // the widget that shows the class (outermost: a scrolled window for lists)
  GtkWidget* label = nullptr;
  GtkWidget* image = nullptr;
  GtkWidget* tree = nullptr;
  GtkListStore* store = nullptr;
  // The column count the store was built for, without the icon column of a list view. The starting
  // -1 matches no real count and so forces the first build.
  int storeColumns = -1;
  GtkWidget* native = nullptr;   // an embedded widget (a web view), which keeps its own input
  GtkCssProvider* css = nullptr;
  // The text last loaded into css, so that SetCss can skip a reload of the same rules.
  std::string cssText;
  // The paint colours as of the last Update; Sync compares them with the current ones to find
  // windows that were repainted differently.
  std::optional<PaintColors> colours;
  // The parent whose box holds this one now. It differs from GetParent until Place has moved the
  // box, and Restack leaves a child out until the two agree.
  WindowHandle placedIn = kNoWindow;
  std::uint64_t drawn = 0;       // frames drawn (top-levels)
};

class CGtkBackend;
// A borrowed pointer, set once InstallBackend has accepted the object. The draw handlers test it
// because it is null until then.
CGtkBackend* g_backend = nullptr;

gboolean OnBoxDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
gboolean OnWindowDraw(GtkWidget*, cairo_t*, gpointer data);
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data);
void OnGdkEvent(GdkEvent* event, gpointer data);

// Notifications only mark windows in dirty_; Sync later brings their widgets up to date, and it
// runs before the loop waits or polls for input. GTK belongs to the thread that constructed the
// object, so the notification methods return early on any other.
class CGtkBackend : public IWindowBackend {
 public:
  // GTK has to be initialised already, since the screen and display are queried at once. The
  // calling thread becomes the GTK thread.
  explicit CGtkBackend(const GtkBackendOptions& options) : thread_(std::this_thread::get_id()) {
    GdkScreen* screen = gdk_screen_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    // A display need not name a primary monitor, so the first one stands in. With no monitor the
    // scale is 1 and screenSize_ keeps its default.
    if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    scale_ = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    double resolution = gdk_screen_get_resolution(screen);
    // GDK reports -1 when no resolution is set.
    if (resolution <= 0) resolution = 96;
    // The option gives the density in screen pixels, and GTK multiplies font sizes by the scale
    // itself, so the scale is divided out first: 192 at scale 2 sets 96, and dpi_ below comes back
    // to 192.
    if (options.dpi > 0) {
      // Fonts follow the same density as the layout.
      resolution = static_cast<double>(options.dpi) / scale_;
      gdk_screen_set_resolution(screen, resolution);
    }
    dpi_ = static_cast<int>(std::lround(resolution * scale_));
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      // GDK measures monitors in its own units, and the window system counts screen pixels.
      screenSize_ = {area.width * scale_, area.height * scale_};
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
    // The screen keeps its own reference to the provider. Application priority puts these rules
    // over the theme's, and SetCss goes one step higher for a single window's colour.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    fontMap_ = pango_cairo_font_map_get_default();
    // From here on GDK events arrive at OnGdkEvent instead of GTK, with this object as their data.
    // If the backend is not installed, UseGtkBackend has to put plain dispatching back.
    gdk_event_handler_set(&OnGdkEvent, this, nullptr);
  }

  int Dpi() const { return dpi_; }
  Size ScreenSize() const { return screenSize_; }

  // ---- IWindowBackend
  const char* Name() const override { return "gtk"; }
  bool DrawsPixels() const override { return true; }

  // Builds the bare widgets now and leaves text, size, place and visibility to the first Update. A
  // window without the child style becomes a GtkWindow of its own.
  void WindowCreated(WindowHandle window) override {
    if (!OnGtkThread()) return;
    auto r = std::make_unique<Realized>();
    r->handle = window;
    r->className = GetWindowClassName(window);
    r->topLevel = !(GetWindowStyle(window) & kStyleChild);
    Build(*r);
    dirty_.insert(window);
    realized_[window] = std::move(r);
  }

  // Does no widget work itself, so a run of changes to one window costs a single Update.
  void WindowChanged(WindowHandle window, WindowChange change) override {
    if (!OnGtkThread() || !realized_.count(window)) return;
    dirty_.insert(window);
    // A parent's geometry or layout moves its children's places.
    if (change == WindowChange::Geometry || change == WindowChange::Style || change == WindowChange::ZOrder ||
        change == WindowChange::Parent) {
      for (WindowHandle child : GetChildren(window)) dirty_.insert(child);
      // The parent is marked because its Restack is what puts this window's box into the new
      // z-order.
      if (WindowHandle parent = GetParent(window)) dirty_.insert(parent);
    }
  }

  // The record leaves the map before the widgets go, so a handler that runs during
  // gtk_widget_destroy finds no half-dismantled entry.
  void WindowDestroyed(WindowHandle window) override {
    if (!OnGtkThread()) return;
    auto it = realized_.find(window);
    if (it == realized_.end()) return;
    std::unique_ptr<Realized> r = std::move(it->second);
    realized_.erase(it);
    dirty_.erase(window);
    // A window destroyed while the button is down must not stay the receiver of the release.
    if (pressed_ == window) pressed_ = kNoWindow;
    // The children went first (the window system destroys them before the
    // window), so only this window's own widgets are left.
    if (r->store) g_object_unref(r->store);
    if (r->css) g_object_unref(r->css);
    if (r->window) gtk_widget_destroy(r->window);
    else if (r->box) gtk_widget_destroy(r->box);
  }

  // True means there is something to do. New input wins over the idle handler, which is asked only
  // when the polling added no message. On another thread there is nothing to poll, so the handler
  // alone decides.
  bool RunIdle(std::optional<std::chrono::milliseconds>& recheck) override {
    if (!OnGtkThread()) return idle_ ? idle_(recheck) : false;
    Sync();
    // Events that are there already (input the display sent) come first.
    std::size_t before = PendingMessageCount();
    // FALSE keeps the iterations from blocking, and the limit of 200 lets the loop end even when
    // sources become ready without pause.
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    if (PendingMessageCount() > before) return true;
    return idle_ ? idle_(recheck) : false;
  }

  // False means only that this is not the GTK thread. True covers both being ready and running out
  // of time, so a caller who cares has to test its condition again.
  bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline) override {
    if (!OnGtkThread()) return false;
    guint timeout = 0;
    bool expired = false;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return true;
      // The cast rounds down, so one millisecond is added to keep the timer from firing early:
      // with 4.7 ms left the count is 4 and the timer runs for 5. The callback writes to a local
      // variable, so the timer must not outlive this call.
      timeout = g_timeout_add(static_cast<guint>(left + 1), &OnDeadline, &expired);
    }
    while (!ready() && !expired) {
      // Runs before each blocking turn, because events handled in the last turn may have changed
      // windows that should be up to date on the screen while we sleep.
      Sync();
      g_main_context_iteration(nullptr, TRUE);
    }
    // A timer that has fired has removed itself, and GLib complains about removing a source twice.
    if (timeout && !expired) g_source_remove(timeout);
    return true;
  }

  // Has no thread check, since GLib allows this call from any thread. It makes the blocked
  // iteration in Wait return, so that ready is tested again.
  void WakeUp() override { g_main_context_wakeup(nullptr); }

  // Collects the input that is there, or waits about 10 ms for some. The result says whether
  // messages were added, not whether GTK did any work.
  bool PumpInput() override {
    if (!OnGtkThread()) return false;
    Sync();
    std::size_t before = PendingMessageCount();
    if (!g_main_context_pending(nullptr)) {
      // The timer gives the blocking iteration an end when nothing else happens; it lives by the
      // same rules as the one in Wait.
      bool expired = false;
      guint timeout = g_timeout_add(10, &OnDeadline, &expired);
      g_main_context_iteration(nullptr, TRUE);
      if (!expired) g_source_remove(timeout);
    }
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    return PendingMessageCount() > before;
  }

  // Returns the handler it replaces, so a caller can put it back later.
  IdleHandler SetIdleHandler(IdleHandler handler) override {
    IdleHandler old = std::move(idle_);
    idle_ = std::move(handler);
    return old;
  }

  void CursorChanged(bool busy) override {
    if (!OnGtkThread()) return;
    busy_ = busy;
    for (auto& [handle, r] : realized_) ApplyCursor(*r);
    // The main loop may not turn while the program is busy, so the cursor requests are sent to the
    // display at once.
    gdk_display_flush(gdk_display_get_default());
  }

  bool PutClipboardText(const std::string& utf8) override {
    if (!OnGtkThread()) return false;
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
    return true;
  }

  // The box becomes the widget's container and holds it from then on. It has no stored size yet,
  // so it stays off the screen until the Update requested here gives it the window's size. Input
  // inside it is left to GTK by Translate.
  bool EmbedNativeWidget(WindowHandle window, void* widget) override {
    if (!OnGtkThread()) return false;
    Realized* r = Get(window);
    if (!r || !widget) return false;
    r->native = GTK_WIDGET(widget);
    gtk_fixed_put(GTK_FIXED(r->box), r->native, 0, 0);
    gtk_widget_show(r->native);
    dirty_.insert(window);
    return true;
  }

  // Height is ascent plus descent, rounded up to whole pixels. The density is an argument, so the
  // result does not depend on the monitor.
  FontMetrics MeasureFont(const std::u16string& faceName, int points, int dpi) override {
    PangoContext* context = pango_font_map_create_context(fontMap_);
    pango_cairo_context_set_resolution(context, dpi);
    PangoFontDescription* font = pango_font_description_new();
    // The temporary string lives until the call ends, and Pango copies the name.
    pango_font_description_set_family(font, faceName.empty() ? "Sans" : Utf8(faceName).c_str());
    pango_font_description_set_size(font, points * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    int height = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    // The average width of the 52 letters, as dialog base units are defined.
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, ignored = 0;
    pango_layout_get_pixel_size(layout, &width, &ignored);
    g_object_unref(layout);
    pango_font_description_free(font);
    g_object_unref(context);
    // Adding 26, half of 52, rounds to the nearest pixel: 280 pixels for the letters give 5, 290
    // give 6.
    return {height, (width + 26) / 52};
  }

  // Guesses the content type from a made-up name, such as x.txt for the extension .txt, so no real
  // file is needed. When the theme has no picture, the headless backend draws one.
  RgbaBitmap ShellFileIcon(const std::u16string& extension, bool large, int dpi) override {
    std::string name = "x" + Utf8(extension);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    GIcon* icon = type ? g_content_type_get_icon(type) : nullptr;
    g_free(type);
    RgbaBitmap out = ThemeIcon(icon, large, dpi, "icon " + Utf8(extension));
    if (icon) g_object_unref(icon);
    return out.width ? out : fallback_.ShellFileIcon(extension, large, dpi);
  }

  RgbaBitmap ShellFolderIcon(bool large, int dpi) override {
    GIcon* icon = g_themed_icon_new("folder");
    RgbaBitmap out = ThemeIcon(icon, large, dpi, "folder");
    g_object_unref(icon);
    return out.width ? out : fallback_.ShellFolderIcon(large, dpi);
  }

  // Both arrays are indexed by the value of the enum, so their order has to follow SystemIcon.
  RgbaBitmap StandardIcon(SystemIcon which, bool large, int dpi) override {
    const char* names[] = {"dialog-information", "dialog-warning", "dialog-error", "dialog-question"};
    const char* labels[] = {"information", "warning", "error", "question"};
    int i = static_cast<int>(which);
    GIcon* icon = g_themed_icon_new(names[i]);
    RgbaBitmap out = ThemeIcon(icon, large, dpi, labels[i]);
    g_object_unref(icon);
    return out.width ? out : fallback_.StandardIcon(which, large, dpi);
  }

  // ---- for the public functions and the signal handlers
  Realized* Get(WindowHandle window) {
    auto it = realized_.find(window);
    return it == realized_.end() ? nullptr : it->second.get();
  }
  bool OnGtkThread() const { return std::this_thread::get_id() == thread_; }
  int Scale() const { return scale_; }
  // Integer division drops the remainder: 25 pixels at scale 2 are 12 units.
  int ToGtk(int pixels) const { return pixels / scale_; }

  // Brings every changed window's widgets up to date, parents before children.
  void Sync() {
    // A call that comes in while an Update is running returns at once; the outer loop still picks
    // up what was marked meanwhile.
    if (syncing_) return;
    syncing_ = true;
    // Paint colours change without a notification: look at every window.
    for (auto& [handle, r] : realized_) {
      std::optional<PaintColors> now = GetLastPaintColors(handle);
      bool same = now.has_value() == r->colours.has_value() &&
                  (!now || (now->text == r->colours->text && now->background == r->colours->background));
      if (!same) dirty_.insert(handle);
    }
    // An Update may mark further windows, and those get a round of their own. The limit of four
    // stops windows that keep marking one another; whatever is left stays in dirty_ for the next
    // Sync.
    for (int round = 0; round < 4 && !dirty_.empty(); ++round) {
      std::set<WindowHandle> work;
      // Taking the set away first means that marks made during the round go into a fresh one and
      // do not disturb the loop.
      work.swap(dirty_);
      for (WindowHandle w : work)   // handles grow with creation: parents come first
        if (Realized* r = Get(w); r && IsWindow(w)) Update(*r);
    }
    syncing_ = false;
  }

  // Counts frames for WaitUntilDrawn, which compares two readings to learn that a new one was
  // drawn.
  void CountFrame(Realized& r) { ++r.drawn; }
  std::uint64_t Frames(WindowHandle window) {
    Realized* r = Get(window);
    return r ? r->drawn : 0;
  }

  bool Translate(GdkEvent* event);

 private:
  // The flag must stay valid until the timer fires or is removed.
  static gboolean OnDeadline(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }

  // Sizes start from 32 or 16 pixels at 96 dpi: a large icon at 144 dpi is 48. A failed lookup or
  // load returns an empty bitmap, and the caller then turns to the fallback. The GIcon stays the
  // caller's.
  RgbaBitmap ThemeIcon(GIcon* icon, bool large, int dpi, std::string label) {
    if (!icon) return {};
    int size = static_cast<int>(std::lround((large ? 32 : 16) * dpi / 96.0));
    GtkIconInfo* info =
        gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return {};
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    if (!pixbuf) return {};
    RgbaBitmap out = FromPixbuf(pixbuf, size, std::move(label));
    g_object_unref(pixbuf);
    return out;
  }

  // A class without a matching widget becomes a plain box, which shows its background and its
  // children.
  static Kind KindOf(const std::string& className) {
    if (className == kStaticClass) return Kind::Static;
    if (className == kButtonClass) return Kind::Button;
    if (className == kEditClass) return Kind::Edit;
    if (className == kComboBoxClass) return Kind::Combo;
    if (className == kListBoxClass || className == kComboListClass) return Kind::List;
    if (className == kListViewClass) return Kind::ListView;
    if (className == kProgressClass) return Kind::Progress;
    return Kind::Box;
  }

  // Runs once for a window, so the kind and the widget type chosen from the style here stay as
  // they are; Update changes only their contents.
  void Build(Realized& r) {
    r.kind = KindOf(r.className);
    r.box = GTK_WIDGET(g_object_new(ws_pinned_get_type(), nullptr));
    gtk_style_context_add_class(gtk_widget_get_style_context(r.box), "ws-box");
    gtk_widget_set_name(r.box, r.className.c_str());
    g_signal_connect(r.box, "draw", G_CALLBACK(OnBoxDraw), this);
    // The way back from a widget to its window: OnBoxDraw reads it from the box, and Translate
    // reads the one set on the GtkWindow.
    g_object_set_data(G_OBJECT(r.box), "ws-handle", GSIZE_TO_POINTER(r.handle));
    std::uint32_t style = GetWindowStyle(r.handle);
    if (r.topLevel) {
      bool dialog = r.className == kDialogClass || r.className == kMessageBoxClass;
      // The drop-down list is a popup, which the window manager neither decorates nor places.
      if (r.className == kComboListClass) {
        r.window = gtk_window_new(GTK_WINDOW_POPUP);
      } else if (dialog) {
        r.window = gtk_dialog_new();
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(r.window));
        gtk_container_set_border_width(GTK_CONTAINER(r.window), 0);
        gtk_container_set_border_width(GTK_CONTAINER(area), 0);
        gtk_box_set_spacing(GTK_BOX(area), 0);
        // The dialog's buttons are the template's controls, not GTK's action area.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_hide(gtk_dialog_get_action_area(GTK_DIALOG(r.window)));
        G_GNUC_END_IGNORE_DEPRECATIONS
      } else {
        r.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      }
      // A window that cannot be resized takes the size its content asks for, which here is the
      // size stored on the box.
      gtk_window_set_resizable(GTK_WINDOW(r.window), FALSE);
      // The comparison with the whole mask matters where the caption style has more than one bit:
      // having just one of them does not bring a title bar.
      gtk_window_set_decorated(GTK_WINDOW(r.window), (style & kStyleCaption) == kStyleCaption);
      GtkWidget* into = dialog ? gtk_dialog_get_content_area(GTK_DIALOG(r.window)) : r.window;
      gtk_container_add(GTK_CONTAINER(into), r.box);
      // Only a top-level's box is shown here, since its GtkWindow decides what is seen. A child's
      // box waits for Update to read the visible style.
      gtk_widget_show(r.box);
      g_signal_connect(r.window, "delete-event", G_CALLBACK(OnDeleteEvent), GSIZE_TO_POINTER(r.handle));
      // Connected after the default handler, so a frame is counted once its content has been
      // drawn.
      g_signal_connect_after(r.window, "draw", G_CALLBACK(OnWindowDraw), GSIZE_TO_POINTER(r.handle));
      g_object_set_data(G_OBJECT(r.window), "ws-handle", GSIZE_TO_POINTER(r.handle));
    }
    switch (r.kind) {
      case Kind::Static: {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
        r.image = gtk_image_new();
        r.label = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(r.label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(r.label), PANGO_WRAP_WORD_CHAR);
        gtk_box_pack_start(GTK_BOX(row), r.image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), r.label, TRUE, TRUE, 0);
        gtk_widget_show(r.label);
        r.control = row;
        break;
      }
      case Kind::Button: {
        std::uint32_t type = style & kButtonTypeMask;
        // Check boxes have no picture, so image stays null for them, and the code in Update tests
        // for that.
        bool check = type == kButtonCheckBox || type == kButtonAutoCheckBox;
        if (check) {
          r.control = gtk_check_button_new_with_label("");
          // The empty text makes GTK create the label inside the check button, which is fetched
          // here so that Update can set it like any other label.
          r.label = gtk_bin_get_child(GTK_BIN(r.control));
        } else {
          // A picture and a text, side by side or the text below.
          r.control = gtk_button_new();
          GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
          r.image = gtk_image_new();
          r.label = gtk_label_new("");
          gtk_box_pack_start(GTK_BOX(content), r.image, TRUE, TRUE, 0);
          gtk_box_pack_start(GTK_BOX(content), r.label, TRUE, TRUE, 0);
          gtk_widget_set_halign(content, GTK_ALIGN_CENTER);
          gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
          gtk_container_add(GTK_CONTAINER(r.control), content);
          gtk_widget_show(content);
          gtk_widget_show(r.label);
        }
        break;
      }
      case Kind::Edit:
        r.control = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(r.control), TRUE);
        break;
      case Kind::Combo:
        r.control = gtk_combo_box_text_new();
        break;
      case Kind::List:
      case Kind::ListView: {
        r.control = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(r.control), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(r.control), GTK_SHADOW_IN);
        r.tree = gtk_tree_view_new();
        // GTK's own search popup would compete with the typed characters, which go to the window
        // system.
        gtk_tree_view_set_enable_search(GTK_TREE_VIEW(r.tree), FALSE);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(r.tree), r.kind == Kind::ListView);
        gtk_container_add(GTK_CONTAINER(r.control), r.tree);
        gtk_widget_show(r.tree);
        break;
      }
      case Kind::Progress:
        r.control = gtk_progress_bar_new();
        break;
      case Kind::Box:
        break;
    }
    if (r.control) {
      // The control sits in the same box as the child windows' boxes; Restack keeps it behind
      // them.
      gtk_fixed_put(GTK_FIXED(r.box), r.control, 0, 0);
      gtk_widget_show(r.control);
    }
  }

  static GtkWidget* Outer(Realized& r) { return r.window ? r.window : r.box; }

  // Where a child's box goes in its parent's box: its rectangle in the
  // parent's client area, past the parent's non-client edge, mirrored under a
  // right-to-left parent.
  void Place(Realized& r) {
    WindowHandle parent = GetParent(r.handle);
    Realized* p = Get(parent);
    auto rect = GetWindowRectInParent(r.handle);
    // Without a realised parent there is no box to go into, so this window waits for a later
    // Update.
    if (!p || !rect) return;
    if (r.placedIn != parent) {
      if (GtkWidget* old = gtk_widget_get_parent(r.box)) {
        // The container's reference may be the last one, and removing the box would then destroy
        // it. The extra one carries it across to the new parent.
        g_object_ref(r.box);
        gtk_container_remove(GTK_CONTAINER(old), r.box);
        gtk_fixed_put(GTK_FIXED(p->box), r.box, 0, 0);
        g_object_unref(r.box);
      } else {
        gtk_fixed_put(GTK_FIXED(p->box), r.box, 0, 0);
      }
      r.placedIn = parent;
    }
    Point offset{0, 0};
    // A top-level's box is exactly its client area, so it needs no offset. A child's box covers
    // the whole window including its edge: with the window at 100 and its client area at 102, the
    // children move 2 to the right.
    if (!p->topLevel) {
      auto outer = GetWindowRect(parent);
      auto client = ClientToScreen(parent, {0, 0});
      if (outer && client) offset = {client->x - outer->left, client->y - outer->top};
    }
    int x = rect->left;
    // The mirrored left edge is the distance from the right one: in a client area 200 wide, a
    // child from 10 to 60 goes to 140.
    if (GetWindowExStyle(parent) & kExStyleLayoutRtl) {
      auto client = GetClientRect(parent);
      if (client) x = client->Width() - rect->right;
    }
    SetStoredSize(r.box, ToGtk(rect->Width()), ToGtk(rect->Height()));
    gtk_fixed_move(GTK_FIXED(p->box), r.box, ToGtk(x + offset.x), ToGtk(rect->top + offset.y));
  }

  // The children's boxes in the window system's z-order: GtkFixed draws its
  // children in the order they were added, so the front one goes last.
  void Restack(Realized& r) {
    // Lists the widgets from back to front: control, native widget, then the children in reverse,
    // because GetChildren starts at the front. Children A and B, with A in front, give control, B,
    // A.
    std::vector<GtkWidget*> wanted;
    if (r.control) wanted.push_back(r.control);
    if (r.native) wanted.push_back(r.native);
    std::vector<WindowHandle> children = GetChildren(r.handle);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (Realized* c = Get(*it); c && c->placedIn == r.handle) wanted.push_back(c->box);
    std::vector<GtkWidget*> now;
    GList* list = gtk_container_get_children(GTK_CONTAINER(r.box));
    for (GList* l = list; l; l = l->next) now.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    // Only widgets that are in the box now take part, so none gets added by the reordering.
    std::vector<GtkWidget*> present;
    for (GtkWidget* w : wanted)
      if (std::find(now.begin(), now.end(), w) != now.end()) present.push_back(w);
    // Removing and adding a widget takes it off the screen for a moment, so a box whose order is
    // already right is left alone.
    if (present == now) return;
    for (GtkWidget* w : present) {
      // The position belongs to the container's entry and is lost on removal, so it is read first.
      int x = 0, y = 0;
      gtk_container_child_get(GTK_CONTAINER(r.box), w, "x", &x, "y", &y, nullptr);
      g_object_ref(w);
      gtk_container_remove(GTK_CONTAINER(r.box), w);
      gtk_fixed_put(GTK_FIXED(r.box), w, x, y);
      g_object_unref(w);
    }
  }

  // A GtkWindow has no GdkWindow until it is realised, so nothing happens before that; Update
  // calls this again right after showing one. A null cursor restores the default.
  void ApplyCursor(Realized& r) {
    if (!r.window) return;
    GdkWindow* w = gtk_widget_get_window(r.window);
    if (!w) return;
    GdkCursor* cursor = busy_ ? gdk_cursor_new_from_name(gdk_display_get_default(), "wait") : nullptr;
    gdk_window_set_cursor(w, cursor);
    if (cursor) g_object_unref(cursor);
  }

  void SetCss(Realized& r, const std::string& text) {
    if (text == r.cssText) return;
    r.cssText = text;
    // One provider serves all the window's widgets and is attached once; later changes just load
    // new text into it.
    if (!r.css) {
      r.css = gtk_css_provider_new();
      for (GtkWidget* w : {r.label, r.control, r.tree})
        if (w)
          gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(r.css),
                                         GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    gtk_css_provider_load_from_data(r.css, text.c_str(), -1, nullptr);
  }

  // Copies the window's present state into its widgets. It reads everything afresh instead of
  // looking at what changed, so running it twice does no harm. Size and place come first, then
  // content and focus, and the stacking order last.
  void Update(Realized& r) {
    WindowHandle h = r.handle;
    std::uint32_t style = GetWindowStyle(h);
    bool rtl = GetWindowExStyle(h) & kExStyleLayoutRtl;
    // Right to left is inherited: a window counts as such when any window above it has the style,
    // even if its own style lacks it.
    for (WindowHandle a = GetParent(h); a && !rtl; a = GetParent(a)) rtl = GetWindowExStyle(a) & kExStyleLayoutRtl;
    GtkTextDirection direction = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
    if (gtk_widget_get_direction(r.box) != direction) {
      gtk_widget_set_direction(r.box, direction);
      if (r.control) gtk_widget_set_direction(r.control, direction);
      if (r.tree) gtk_widget_set_direction(r.tree, direction);
      if (r.label) gtk_widget_set_direction(r.label, direction);
    }
    // Stored before the early return below, so that Sync does not find the same difference again
    // on each pass.
    r.colours = GetLastPaintColors(h);

    auto client = GetClientRect(h);
    auto rect = GetWindowRectInParent(h);
    if (!client || !rect) return;
    if (r.control) SetStoredSize(r.control, ToGtk(rect->Width()), ToGtk(rect->Height()));
    if (r.kind == Kind::Combo) {
      // A combo box's rectangle holds its drop-down list too: the field is one line.
      FontMetrics font = MeasureFont(u"Tahoma", 8, dpi_);
      // Replaces the full height stored just above. With a font 13 pixels high and a rectangle of
      // 120 the field gets 23; a rectangle lower than that limits it.
      SetStoredSize(r.control, ToGtk(rect->Width()), ToGtk(std::min(rect->Height(), font.height + 10)));
    }
    if (r.native) SetStoredSize(r.native, ToGtk(rect->Width()), ToGtk(rect->Height()));

    if (r.topLevel) {
      // The window manager adds title bar and frame to a GtkWindow, so here the client size
      // replaces the outer size stored above.
      SetStoredSize(r.box, ToGtk(client->Width()), ToGtk(client->Height()));
      if (r.control) SetStoredSize(r.control, ToGtk(client->Width()), ToGtk(client->Height()));
      auto origin = ClientToScreen(h, {0, 0});
      GtkWindow* window = GTK_WINDOW(r.window);
      gtk_window_set_title(window, WithoutMnemonics(GetWindowText(h)).c_str());
      if (origin) gtk_window_move(window, ToGtk(origin->x), ToGtk(origin->y));
      // GTK accepts no window size below 1, while a client area may be empty or shrink to 0 in the
      // division.
      gtk_window_resize(window, std::max(1, ToGtk(client->Width())), std::max(1, ToGtk(client->Height())));
      // The owner may be a child window, but GTK wants a GtkWindow, so its top-level is used. An
      // owner that is not realised counts as none.
      Realized* owner = Get(GetTopLevel(GetOwner(h)));
      GtkWindow* transient = owner && owner->window ? GTK_WINDOW(owner->window) : nullptr;
      if (gtk_window_get_transient_for(window) != transient) gtk_window_set_transient_for(window, transient);
      // Only the window that GetModalWindow names gets GTK's modal flag, so it moves along as
      // modal windows open and close.
      gtk_window_set_modal(window, GetModalWindow() == h);
      gtk_widget_set_direction(r.window, direction);
      bool visible = style & kStyleVisible;
      if (visible && !gtk_widget_get_visible(r.window)) {
        gtk_widget_show(r.window);
        // Only showing the window creates its GdkWindow, so a busy cursor set earlier takes hold
        // here.
        ApplyCursor(r);
      } else if (!visible && gtk_widget_get_visible(r.window)) {
        gtk_widget_hide(r.window);
      }
    } else {
      Place(r);
      gtk_widget_set_visible(r.box, style & kStyleVisible);
      // GTK passes insensitivity down to the widgets inside, so the children of a disabled window
      // look disabled too.
      gtk_widget_set_sensitive(r.box, !(style & kStyleDisabled));
    }

    std::u16string text = GetWindowText(h);
    switch (r.kind) {
      case Kind::Static: {
        std::uint32_t type = style & kStaticTypeMask;
        gtk_label_set_text(GTK_LABEL(r.label), WithoutMnemonics(text).c_str());
        float x = type == kStaticCenter ? 0.5f : (type == kStaticRight ? 1.0f : 0.0f);
        gtk_label_set_xalign(GTK_LABEL(r.label), x);   // GTK turns it round under right to left
        gtk_label_set_yalign(GTK_LABEL(r.label), 0.0f);
        gtk_label_set_justify(GTK_LABEL(r.label), type == kStaticCenter ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
        // Types below kStaticIcon keep their label even without text; the others give its room to
        // the picture.
        gtk_widget_set_visible(r.label, !text.empty() || type < kStaticIcon);
        std::optional<RgbaBitmap> image = StaticGetImage(h);
        // A message box names its icon; the screen shows the icon itself.
        if (GetWindowId(h) == kMessageBoxIconId && GetWindowClassName(GetParent(h)) == kMessageBoxClass) {
          static const std::pair<const char16_t*, SystemIcon> kIcons[] = {{u"Error", SystemIcon::Error},
                                                                          {u"Warning", SystemIcon::Warning},
                                                                          {u"Question", SystemIcon::Question},
                                                                          {u"Information", SystemIcon::Information}};
          for (const auto& [name, icon] : kIcons)
            if (text == name) image = StandardIcon(icon, true, dpi_);
          // If the text is none of the four names and no picture is set, the label stays, so the
          // text is still shown.
          gtk_widget_set_visible(r.label, !image);
        }
        ShowImage(r, image);
        if (style & kStaticCenterImage) gtk_widget_set_halign(r.image, GTK_ALIGN_CENTER);
        break;
      }
      case Kind::Button: {
        gtk_label_set_text(GTK_LABEL(r.label), WithoutMnemonics(text).c_str());
        std::uint32_t type = style & kButtonTypeMask;
        if (type == kButtonCheckBox || type == kButtonAutoCheckBox)
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r.control), ButtonGetCheck(h));
        std::optional<RgbaBitmap> bitmap = ButtonGetImage(h);
        PixbufPtr pixbuf = bitmap ? ToPixbuf(*bitmap, scale_) : nullptr;
        // Null for a check box, which has no picture and no content box to turn.
        if (r.image) {
          if (pixbuf) gtk_image_set_from_pixbuf(GTK_IMAGE(r.image), pixbuf.get());
          else gtk_image_clear(GTK_IMAGE(r.image));
          gtk_widget_set_visible(r.image, pixbuf != nullptr);
          // A button tall enough for both shows its text below the picture.
          bool below = pixbuf && rect->Height() >= bitmap->height + 2 * MeasureFont(u"Tahoma", 8, dpi_).height;
          // A picture 32 pixels high and a font of 13 need 32 + 2 * 13 = 58: a button 60 high puts
          // the text below, one of 50 puts it beside the picture. The label's parent is the
          // content box made in Build.
          gtk_orientable_set_orientation(GTK_ORIENTABLE(gtk_widget_get_parent(r.label)),
                                         below ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
        }
        GtkStyleContext* context = gtk_widget_get_style_context(r.control);
        if (ButtonIsDefault(h)) gtk_style_context_add_class(context, "suggested-action");
        else gtk_style_context_remove_class(context, "suggested-action");
        break;
      }
      case Kind::Edit: {
        std::string utf8 = Utf8(text);
        GtkEntry* entry = GTK_ENTRY(r.control);
        // Setting the text resets the entry's cursor and selection, so an unchanged text is left
        // alone.
        if (utf8 != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, utf8.c_str());
        gtk_entry_set_visibility(entry, !(style & kEditPassword));
        gtk_editable_set_editable(GTK_EDITABLE(entry), !(style & kEditReadOnly));
        if (GetFocus() == h) {
          // An ordinary focus grab selects the whole text of an entry, which would replace the
          // selection the window system holds.
          if (!gtk_widget_has_focus(r.control)) gtk_entry_grab_focus_without_selecting(entry);
          if (auto sel = EditGetSelection(h)) {
            // The window system counts UTF-16 units, GTK characters; equal for the texts of dialogs.
            gtk_editable_select_region(GTK_EDITABLE(entry), sel->first, sel->second);
          }
        }
        break;
      }
      case Kind::Combo: {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(r.control);
        int count = ComboBoxGetCount(h);
        GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
        // Compares the count and then the texts with what the widget has, and refills it only on a
        // difference. The window system's list is the one that counts.
        bool same = gtk_tree_model_iter_n_children(model, nullptr) == count;
        for (int i = 0; same && i < count; ++i) {
          GtkTreeIter iter;
          gchar* item = nullptr;
          if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, i)) gtk_tree_model_get(model, &iter, 0, &item, -1);
          same = item && Utf8(ComboBoxGetText(h, i)) == item;
          g_free(item);
        }
        if (!same) {
          gtk_combo_box_text_remove_all(combo);
          for (int i = 0; i < count; ++i) gtk_combo_box_text_append_text(combo, Utf8(ComboBoxGetText(h, i)).c_str());
        }
        // Comes after the refill, because removing the items also clears the active one.
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), ComboBoxGetCurSel(h));
        break;
      }
      case Kind::List:
        UpdateList(r);
        break;
      case Kind::ListView:
        UpdateListView(r);
        break;
      case Kind::Progress:
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r.control), ProgressGetFraction(h));
        break;
      case Kind::Box:
        break;
    }
    // The style sheet carries just the text colour; OnBoxDraw paints the background.
    if (r.colours && r.label) SetCss(r, "label { color: " + CssColour(r.colours->text) + "; }");
    // Edits took the focus in their own case above. For a list the tree takes it, not the scrolled
    // window around it.
    if (GetFocus() == h && r.control && r.kind != Kind::Edit && gtk_widget_get_can_focus(r.control) &&
        !gtk_widget_has_focus(r.control))
      gtk_widget_grab_focus(r.tree ? r.tree : r.control);
    Restack(r);
    if (r.window) gtk_widget_queue_draw(r.window);
    else gtk_widget_queue_draw(r.box);
  }

  // No bitmap and a bitmap that ToPixbuf rejects are treated alike: the picture is cleared and
  // hidden, and takes no room in the row.
  void ShowImage(Realized& r, const std::optional<RgbaBitmap>& bitmap) {
    PixbufPtr pixbuf = bitmap ? ToPixbuf(*bitmap, scale_) : nullptr;
    if (pixbuf) gtk_image_set_from_pixbuf(GTK_IMAGE(r.image), pixbuf.get());
    else gtk_image_clear(GTK_IMAGE(r.image));
    gtk_widget_set_visible(r.image, pixbuf != nullptr);
  }

  // Builds the store and its single column on the first call; the rows are cleared and filled
  // again on each one. They go in by index, so row i of the tree is item i of the window.
  void UpdateList(Realized& r) {
    WindowHandle h = r.handle;
    if (r.storeColumns != 1) {
      if (r.store) g_object_unref(r.store);
      r.store = gtk_list_store_new(1, G_TYPE_STRING);
      gtk_tree_view_set_model(GTK_TREE_VIEW(r.tree), GTK_TREE_MODEL(r.store));
      GtkTreeViewColumn* column =
          gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, nullptr);
      gtk_tree_view_append_column(GTK_TREE_VIEW(r.tree), column);
      r.storeColumns = 1;
    }
    int count = ListBoxGetCount(h);
    gtk_list_store_clear(r.store);
    for (int i = 0; i < count; ++i) {
      std::u16string text = ListBoxGetText(h, i);
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(r.store, &iter, -1, 0, Utf8(text).c_str(), -1);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(r.tree));
    // Multiple selection lets the tree show whatever set of rows the window system reports, even
    // for a list where the user can choose just one.
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    gtk_tree_selection_unselect_all(selection);
    for (int i : ListBoxGetSelectedItems(h)) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
  }

  // Column 0 of the store is the row's icon and the text of column c is at c + 1; DescribeWidget
  // depends on this layout. The tree has at least one column, even when the window has none yet.
  void UpdateListView(Realized& r) {
    WindowHandle h = r.handle;
    GtkTreeView* tree = GTK_TREE_VIEW(r.tree);
    int columns = std::max(1, ListViewGetColumnCount(h));
    // The column types of a GtkListStore are fixed when it is made, so a new column count needs a
    // new store and new tree columns.
    if (r.storeColumns != columns) {
      if (r.store) g_object_unref(r.store);
      while (GtkTreeViewColumn* c = gtk_tree_view_get_column(tree, 0)) gtk_tree_view_remove_column(tree, c);
      // Three columns make four types: a pixbuf and three strings.
      std::vector<GType> types(columns + 1, G_TYPE_STRING);
      types[0] = GDK_TYPE_PIXBUF;
      r.store = gtk_list_store_newv(columns + 1, types.data());
      gtk_tree_view_set_model(tree, GTK_TREE_MODEL(r.store));
      for (int c = 0; c < columns; ++c) {
        GtkTreeViewColumn* column = gtk_tree_view_column_new();
        if (c == 0) {
          GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
          gtk_tree_view_column_pack_start(column, icon, FALSE);
          gtk_tree_view_column_add_attribute(column, icon, "pixbuf", 0);
        }
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        gtk_tree_view_column_pack_start(column, text, TRUE);
        gtk_tree_view_column_add_attribute(column, text, "text", c + 1);
        // With fixed sizing the widths from the window system hold, and long texts do not stretch
        // a column.
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        // The header looks clickable; the click itself goes to the window system, which sorts.
        gtk_tree_view_column_set_clickable(column, TRUE);
        gtk_tree_view_column_set_resizable(column, FALSE);
        gtk_tree_view_append_column(tree, column);
      }
      r.storeColumns = columns;
    }
    for (int c = 0; c < columns; ++c) {
      GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, c);
      auto info = ListViewGetColumn(h, c);
      // No information comes back for the column added to an empty list view, which then keeps its
      // blank title.
      if (!info) continue;
      gtk_tree_view_column_set_title(column, Utf8(info->text).c_str());
      gtk_tree_view_column_set_fixed_width(column, std::max(1, ToGtk(info->width)));
      gtk_tree_view_column_set_alignment(column, info->align == ColumnAlign::Right    ? 1.0f
                                                 : info->align == ColumnAlign::Center ? 0.5f
                                                                                      : 0.0f);
      gtk_tree_view_column_set_sort_indicator(column, info->arrow != SortArrow::None);
      // GTK 3 draws an ascending column's arrow pointing down: the arrow the
      // window system asks for is the one drawn.
      gtk_tree_view_column_set_sort_order(column,
                                          info->arrow == SortArrow::Up ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    }
    gtk_tree_view_set_headers_visible(
        tree, (GetWindowStyle(h) & kListViewTypeMask) == kListViewReport && !(GetWindowStyle(h) & kListViewNoColumnHeader));

    ImageListHandle images = ListViewGetImageList(h, ImageListKind::Small);
    // Rows that share an image share one pixbuf. The store takes its own references, so the map
    // can let go of these at the end. A failed conversion is kept as null and not tried again for
    // the next row.
    std::map<int, PixbufPtr> icons;
    int count = ListViewGetItemCount(h);
    gtk_list_store_clear(r.store);
    for (int i = 0; i < count; ++i) {
      GtkTreeIter iter;
      gtk_list_store_append(r.store, &iter);
      int image = ListViewGetItemImage(h, i);
      if (image >= 0 && images) {
        auto found = icons.find(image);
        if (found == icons.end()) {
          auto bitmap = ImageListGet(images, image);
          found = icons.emplace(image, bitmap ? ToPixbuf(*bitmap, scale_) : nullptr).first;
        }
        if (found->second) gtk_list_store_set(r.store, &iter, 0, found->second.get(), -1);
      }
      for (int c = 0; c < columns; ++c)
        gtk_list_store_set(r.store, &iter, c + 1, Utf8(ListViewGetItemText(h, i, c)).c_str(), -1);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    gtk_tree_selection_unselect_all(selection);
    for (int i : ListViewGetSelectedItems(h)) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
    int focused = ListViewGetFocusedItem(h);
    // Scrolls no further than needed to bring the focused row into view.
    if (focused >= 0) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(focused, -1);
      gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(path);
    }
  }

  std::thread::id thread_;
  // Screen pixels for one GTK unit. Values from the window system are divided by it on their way
  // to GTK, and what comes back is multiplied.
  int scale_ = 1;
  // Density in the window system's pixels, with the scale already in it.
  int dpi_ = 96;
  // Used when there is no monitor to ask.
  Size screenSize_{1920, 1080};
  PangoFontMap* fontMap_ = nullptr;
  IdleHandler idle_;
  CHeadlessBackend fallback_;   // icons when the theme has none
  // Records are held through pointers, so a Realized keeps its address when the map grows.
  std::unordered_map<WindowHandle, std::unique_ptr<Realized>> realized_;
  // An ordered set, because Sync relies on going through the handles from low to high.
  std::set<WindowHandle> dirty_;
  bool syncing_ = false;
  bool busy_ = false;

 public:
  WindowHandle pressed_ = kNoWindow;   // the window a button went down on: it gets the release
};

// ---------------------------------------------------------------- drawing and window-manager signals

gboolean OnBoxDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  if (!g_backend) return FALSE;
  auto handle = static_cast<WindowHandle>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "ws-handle")));
  Realized* r = g_backend->Get(handle);
  // The background the window painted with (its parent's answer to kMsgCtlColor).
  if (r && r->colours && (r->kind == Kind::Box || r->kind == Kind::Static)) {
    std::uint32_t c = r->colours->background;
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
  }
  // FALSE lets the default handler go on and draw the children over this background.
  return FALSE;
}

gboolean OnWindowDraw(GtkWidget*, cairo_t*, gpointer data) {
  if (g_backend)
    if (Realized* r = g_backend->Get(static_cast<WindowHandle>(GPOINTER_TO_SIZE(data)))) g_backend->CountFrame(*r);
  return FALSE;
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  // The close box: the window decides (kMsgClose), GTK destroys nothing.
  PostMessage(static_cast<WindowHandle>(GPOINTER_TO_SIZE(data)), kMsgClose);
  return TRUE;
}

// ---------------------------------------------------------------- input

std::uintptr_t ModifierBits(guint state) {
  std::uintptr_t keys = 0;
  // GDK reports the modifiers as they were just before the event, so pressing Shift does not yet
  // carry the Shift bit itself.
  if (state & GDK_SHIFT_MASK) keys |= kMouseShift;
  if (state & GDK_CONTROL_MASK) keys |= kMouseControl;
  return keys;
}

// Keypad variants share the code of the main key, and Shift with Tab arrives as ISO_Left_Tab and
// still means Tab. No value sends the caller on to treat the key as text.
std::optional<std::uintptr_t> KeyCode(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return kKeyReturn;
    case GDK_KEY_Escape: return kKeyEscape;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return kKeyTab;
    case GDK_KEY_BackSpace: return kKeyBack;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return kKeySpace;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return kKeyDelete;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return kKeyHome;
    case GDK_KEY_End: case GDK_KEY_KP_End: return kKeyEnd;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return kKeyLeft;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return kKeyRight;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return kKeyUp;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return kKeyDown;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return kKeyShift;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return kKeyControl;
    default: return std::nullopt;
  }
}

// Tells whether an event belongs to an embedded widget or something inside it. Translate then
// leaves the event to GTK.
bool InsideNative(Realized* r, GtkWidget* widget) {
  return r && r->native && widget && (widget == r->native || gtk_widget_is_ancestor(widget, r->native));
}

// True means the event is dealt with, either posted as a message or swallowed, and GTK does not
// see it. False passes it on to GTK.
bool CGtkBackend::Translate(GdkEvent* event) {
  GdkWindow* gdkWindow = event->any.window;
  if (!gdkWindow) return false;
  gpointer data = nullptr;
  // GTK stores the owning widget in a GdkWindow's user data, so the top-level GdkWindow leads to
  // the GtkWindow and from there to our handle. GTK windows without a record of ours stay with
  // GTK.
  gdk_window_get_user_data(gdk_window_get_toplevel(gdkWindow), &data);
  if (!data || !GTK_IS_WINDOW(data)) return false;
  auto top = static_cast<WindowHandle>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(data), "ws-handle")));
  Realized* topRec = Get(top);
  if (!topRec) return false;
  gpointer eventWidget = nullptr;
  gdk_window_get_user_data(gdkWindow, &eventWidget);

  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(data));
    // While the keyboard focus is inside the focused window's embedded widget, that widget gets
    // its keys directly.
    if (Realized* f = Get(GetFocus()); InsideNative(f, focus)) return false;
    const GdkEventKey& key = event->key;
    std::uintptr_t keys = ModifierBits(key.state);
    std::optional<std::uintptr_t> code = KeyCode(key.keyval);
    bool press = event->type == GDK_KEY_PRESS;
    if (code) {
      PostInputMessage(kNoWindow, press ? kMsgKeyDown : kMsgKeyUp, *code, static_cast<std::intptr_t>(keys));
      return true;
    }
    gunichar c = gdk_keyval_to_unicode(key.keyval);
    // Keys with neither a code nor a character, such as F1, are swallowed, so GTK's own key
    // bindings do not act on them.
    if (!c) return true;
    if (key.state & GDK_CONTROL_MASK) {
      // Ctrl with a letter or digit: the key itself, as shortcuts want it.
      gunichar upper = g_unichar_toupper(c);
      // Ctrl with c posts the code of C, whether Shift is down or not. Other characters typed with
      // Ctrl post nothing.
      if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))
        PostInputMessage(kNoWindow, press ? kMsgKeyDown : kMsgKeyUp, upper, static_cast<std::intptr_t>(keys));
      return true;
    }
    if (press) {
      gchar* utf8 = g_ucs4_to_utf8(&c, 1, nullptr, nullptr, nullptr);
      std::u16string units = FromUtf8(utf8 ? utf8 : "");
      g_free(utf8);
      // A character beyond the 16-bit range becomes two units and so two messages, high half
      // first. Releasing a character key posts nothing.
      for (char16_t u : units) PostInputMessage(kNoWindow, kMsgChar, u, 0);
    }
    return true;
  }

  bool press = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS;
  bool release = event->type == GDK_BUTTON_RELEASE;
  if (!press && !release && event->type != GDK_3BUTTON_PRESS) return false;
  const GdkEventButton& button = event->button;
  // Only the left and right buttons have messages; the others are swallowed.
  if (button.button != 1 && button.button != 3) return true;

  // The point in the top-level's client area, in the window system's pixels.
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(topRec->box), &originX, &originY);
  GtkAllocation boxAt;
  gtk_widget_get_allocation(topRec->box, &boxAt);
  // All three terms are in GTK units: a root position of 500, a window at 300 and a box at 10
  // inside it give 190.
  double gx = button.x_root - originX - boxAt.x;
  double gy = button.y_root - originY - boxAt.y;

  // The window under the point: the front-most visible child whose box holds it, and so on down.
  WindowHandle target = top;
  GtkWidget* targetBox = topRec->box;
  // Goes one level down in each round and stops when no child holds the point. Children come front
  // first, so the first hit is the one the user sees.
  for (bool descended = true; descended;) {
    descended = false;
    for (WindowHandle child : GetChildren(target)) {
      Realized* c = Get(child);
      if (!c || !gtk_widget_get_visible(c->box) || !(GetWindowStyle(child) & kStyleVisible)) continue;
      int cx = 0, cy = 0;
      if (!gtk_widget_translate_coordinates(topRec->box, c->box, static_cast<int>(gx), static_cast<int>(gy), &cx, &cy))
        continue;
      GtkAllocation a;
      gtk_widget_get_allocation(c->box, &a);
      if (cx >= 0 && cy >= 0 && cx < a.width && cy < a.height) {
        target = child;
        targetBox = c->box;
        descended = true;
        break;
      }
    }
  }
  // GDK reports a third quick click as an ordinary press as well, so this extra event would count
  // it twice.
  if (event->type == GDK_3BUTTON_PRESS) return true;
  if (press) {
    if (InsideNative(Get(target), GTK_WIDGET(eventWidget))) return false;
    // A press GDK is about to follow with its double-click event is that
    // double click's first half: the window system sees down, up, double click, up.
    if (event->type == GDK_BUTTON_PRESS) {
      // Peeking returns a copy of the event, which has to be freed and leaves the queue as it was.
      GdkEvent* next = gdk_event_peek();
      bool doubleClick = next && next->type == GDK_2BUTTON_PRESS;
      if (next) gdk_event_free(next);
      if (doubleClick) return true;
    }
    if (!AcceptsInput(target)) return true;   // a disabled window, or one behind a modal window
    pressed_ = target;
  } else {
    // The release goes to the window that got the press, wherever the pointer is by now. If there
    // was no such press, or the window is gone, it is swallowed.
    if (pressed_ && InsideNative(Get(pressed_), GTK_WIDGET(eventWidget))) return false;
    if (!pressed_ || !IsWindow(pressed_)) return true;
    target = pressed_;
    pressed_ = kNoWindow;
    Realized* t = Get(target);
    if (!t) return true;
    targetBox = t->box;
  }

  Realized* t = Get(target);
  int lx = 0, ly = 0;
  gtk_widget_translate_coordinates(topRec->box, targetBox, static_cast<int>(gx), static_cast<int>(gy), &lx, &ly);
  // The point was cut to whole GTK units before scaling, so at scale 2 it lands on even pixels.
  Point client{lx * scale_, ly * scale_};
  // A child's box starts at the outer edge of its window, so the edge is taken off to get client
  // coordinates. This undoes the offset added in Place.
  if (!t->topLevel) {
    auto outer = GetWindowRect(target);
    auto origin = ClientToScreen(target, {0, 0});
    if (outer && origin) client = {client.x - (origin->x - outer->left), client.y - (origin->y - outer->top)};
  }
  // Lists: GTK draws its rows and header its own way; the point goes to the
  // same row or header item of the window system's list.
  if (t->tree) {
    int tx = 0, ty = 0, bx = 0, by = 0;
    gtk_widget_translate_coordinates(topRec->box, t->tree, static_cast<int>(gx), static_cast<int>(gy), &tx, &ty);
    GtkTreeView* tree = GTK_TREE_VIEW(t->tree);
    // Bin window coordinates begin below the header and include the scrolling, so a negative by
    // means the header and by from 0 up means the rows.
    gtk_tree_view_convert_widget_to_bin_window_coords(tree, tx, ty, &bx, &by);
    auto clientRect = GetClientRect(target);
    if (t->kind == Kind::ListView && by < 0) {
      for (int c = 0; c < ListViewGetColumnCount(target); ++c) {
        GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, c);
        int left = gtk_tree_view_column_get_x_offset(column);
        if (bx >= left && bx < left + gtk_tree_view_column_get_width(column)) {
          // The middle of the matching header item stands for the whole header button; where
          // exactly it was hit is not passed on.
          if (auto h = ListViewGetHeaderItemRect(target, c)) client = {h->left + h->Width() / 2, h->top + h->Height() / 2};
          break;
        }
      }
    } else {
      GtkTreePath* path = nullptr;
      int row = -1;
      if (by >= 0 && gtk_tree_view_get_path_at_pos(tree, bx, by, &path, nullptr, nullptr, nullptr) && path) {
        row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
      }
      std::optional<Rect> item;
      if (row >= 0 && t->kind == Kind::ListView) {
        // The window system's list scrolls separately from GTK's, so the row clicked may lie
        // outside its view. It is brought in before its rectangle is read, and only for a press.
        if (press) ListViewEnsureVisible(target, row);
        item = ListViewGetItemRect(target, row);
      } else if (row >= 0) {
        item = ListBoxGetItemRect(target, row);
      }
      // Aims 2 pixels inside the row's left edge at half its height: an item at 0,40 that is 16
      // high gives 2,48. If that point is outside the client area, the click goes to the lower
      // right corner, as for a click on no row.
      if (item && clientRect && clientRect->Contains({item->left + 2, item->top + item->Height() / 2}))
        client = {item->left + 2, item->top + item->Height() / 2};
      else if (clientRect)
        client = {clientRect->right - 1, clientRect->bottom - 1};   // below the rows
    }
  }
  std::uintptr_t keys = ModifierBits(button.state);
  bool right = button.button == 3;
  // Only the left button has a double-click message; the second press of a right double click is
  // sent as a plain press.
  std::uint32_t message = release ? (right ? kMsgRButtonUp : kMsgLButtonUp)
                          : event->type == GDK_2BUTTON_PRESS && !right ? kMsgLButtonDblClk
                          : right ? kMsgRButtonDown
                                  : kMsgLButtonDown;
  // GDK's state does not yet include the button that is going down, so it is added here.
  if (press) keys |= right ? kMouseRight : kMouseLeft;
  PostInputMessage(target, message, keys, MakePointParam(client));
  return true;
}

// GTK widgets do not see the input that Translate handles, so a click does not toggle or select
// anything by itself. It becomes a message, and the result comes back to the widget through
// Update. Everything else, such as drawing, goes to GTK as usual.
void OnGdkEvent(GdkEvent* event, gpointer data) {
  auto* backend = static_cast<CGtkBackend*>(data);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      if (backend->Translate(event)) return;
      break;
    default:
      break;
  }
  gtk_main_do_event(event);
}

Rect ScreenRectOf(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  if (window) gdk_window_get_origin(window, &x, &y);
  // A widget without a window of its own is allocated in its parent's window.
  if (window && !gtk_widget_get_has_window(widget)) x += a.x, y += a.y;
  int s = g_backend ? g_backend->Scale() : 1;
  // At scale 2, a widget at x 100 with a width of 30 covers screen pixels 200 to 260.
  return {x * s, y * s, (x + a.width) * s, (y + a.height) * s};
}

}  // namespace

// ---------------------------------------------------------------- public functions

bool UseGtkBackend(const GtkBackendOptions& options) {
  // A second call keeps the backend that is there and ignores its options. It succeeds only on the
  // GTK thread.
  if (g_backend) return g_backend->OnGtkThread();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  auto backend = std::make_unique<CGtkBackend>(options);
  CGtkBackend* raw = backend.get();
  // Read before the move, while the object is sure to exist.
  int dpi = raw->Dpi();
  Size screen = raw->ScreenSize();
  if (!InstallBackend(std::move(backend))) {
    // The constructor made itself the event handler. The rejected object is gone, so events go
    // straight to GTK again.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    return false;
  }
  g_backend = raw;
  SetScreenDpi(dpi);
  SetScreenSize(screen);
  return true;
}

bool GtkBackendActive() { return g_backend != nullptr; }

// Reads the state back from the widgets after a Sync, so it tells what the screen shows rather
// than what the window system holds. Rectangles are in the window system's pixels: on the screen
// for a top-level, in the parent's client area for a child.
std::optional<WidgetState> DescribeWidget(WindowHandle window) {
  if (!g_backend || !g_backend->OnGtkThread()) return std::nullopt;
  g_backend->Sync();
  Realized* r = g_backend->Get(window);
  if (!r) return std::nullopt;
  WidgetState s;
  GtkWidget* shown = r->control ? r->control : (r->window ? r->window : r->box);
  if (r->tree) shown = r->tree;
  // A top-level without a control reports its GtkWindow type. For lists it is the tree view, not
  // the scrolled window around it.
  s.type = G_OBJECT_TYPE_NAME(r->window && !r->control ? r->window : shown);
  GtkAllocation a;
  gtk_widget_get_allocation(r->box, &a);
  if (!gtk_widget_get_mapped(r->box) || !gtk_widget_get_child_visible(r->box)) {
    // Not on the screen: the size it will get when shown.
    a.width = StoredSize(r->box, kWidthKey);
    a.height = StoredSize(r->box, kHeightKey);
  }
  int scale = g_backend->Scale();
  if (r->window) {
    int x = 0, y = 0;
    if (GdkWindow* w = gtk_widget_get_window(r->window)) gdk_window_get_origin(w, &x, &y);
    if (gtk_widget_get_mapped(r->box)) x += a.x, y += a.y;
    s.rect = {x * scale, y * scale, (x + a.width) * scale, (y + a.height) * scale};
    s.visible = gtk_widget_get_visible(r->window);
    s.enabled = true;
    s.text = Utf16(gtk_window_get_title(GTK_WINDOW(r->window)));
  } else {
    int x = 0, y = 0;
    // From here on the steps of Place are undone: the position in the parent's box first, then the
    // edge offset, then the mirroring.
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(r->box)), r->box, "x", &x, "y", &y, nullptr);
    // Back from the parent's box to its client area.
    WindowHandle parent = GetParent(window);
    if (Realized* p = g_backend->Get(parent); p && !p->topLevel) {
      auto outer = GetWindowRect(parent);
      auto origin = ClientToScreen(parent, {0, 0});
      if (outer && origin) x -= (origin->x - outer->left) / scale, y -= (origin->y - outer->top) / scale;
    }
    if (GetWindowExStyle(parent) & kExStyleLayoutRtl)
      if (auto client = GetClientRect(parent)) x = client->Width() / scale - x - a.width;
    // With the numbers from Place, a client area 200 wide, x at 140 and a width of 50 give 200 -
    // 140 - 50 = 10 again at scale 1.
    s.rect = {x * scale, y * scale, (x + a.width) * scale, (y + a.height) * scale};
    s.visible = gtk_widget_get_visible(r->box);
    s.enabled = gtk_widget_get_sensitive(r->box);
  }
  s.rightToLeft = gtk_widget_get_direction(r->box) == GTK_TEXT_DIR_RTL;
  switch (r->kind) {
    case Kind::Static:
    case Kind::Button:
      s.text = Utf16(gtk_label_get_text(GTK_LABEL(r->label)));
      s.hasImage = r->image && gtk_widget_get_visible(r->image);
      if (r->kind == Kind::Button && GTK_IS_TOGGLE_BUTTON(r->control))
        s.checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r->control));
      break;
    case Kind::Edit:
      s.text = Utf16(gtk_entry_get_text(GTK_ENTRY(r->control)));
      break;
    case Kind::Combo: {
      GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(r->control));
      GtkTreeIter iter;
      for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar* item = nullptr;
        // GTK returns a newly allocated copy of the string, which is freed once converted.
        gtk_tree_model_get(model, &iter, 0, &item, -1);
        s.items.push_back(Utf16(item));
        g_free(item);
      }
      s.active = gtk_combo_box_get_active(GTK_COMBO_BOX(r->control));
      gchar* active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(r->control));
      s.text = Utf16(active);
      g_free(active);
      break;
    }
    case Kind::List:
    case Kind::ListView: {
      GtkTreeView* tree = GTK_TREE_VIEW(r->tree);
      GtkTreeModel* model = gtk_tree_view_get_model(tree);
      int columns = r->kind == Kind::ListView ? static_cast<int>(gtk_tree_view_get_n_columns(tree)) : 1;
      // Skips the icon column that UpdateListView puts first; a plain list has none.
      int first = r->kind == Kind::ListView ? 1 : 0;
      if (r->kind == Kind::ListView)
        for (int c = 0; c < columns; ++c) {
          GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, c);
          s.columns.push_back(Utf16(gtk_tree_view_column_get_title(column)));
          // Reverses the mapping in UpdateListView, so a descending sort order reads as an arrow
          // pointing up.
          s.arrows.push_back(!gtk_tree_view_column_get_sort_indicator(column) ? SortArrow::None
                             : gtk_tree_view_column_get_sort_order(column) == GTK_SORT_DESCENDING ? SortArrow::Up
                                                                                                  : SortArrow::Down);
        }
      GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
      GtkTreeIter iter;
      int index = 0;
      // The tree has no model before its first full Update, and then there are no rows to read.
      for (bool ok = model && gtk_tree_model_get_iter_first(model, &iter); ok;
           ok = gtk_tree_model_iter_next(model, &iter), ++index) {
        std::vector<std::u16string> row;
        for (int c = 0; c < columns; ++c) {
          gchar* text = nullptr;
          gtk_tree_model_get(model, &iter, c + first, &text, -1);
          row.push_back(Utf16(text));
          g_free(text);
        }
        if (r->kind == Kind::ListView) {
          GdkPixbuf* icon = nullptr;
          gtk_tree_model_get(model, &iter, 0, &icon, -1);
          // The model hands out a reference of its own, so it is dropped after the test. One row
          // with an icon is enough to set the flag.
          if (icon) s.hasImage = true, g_object_unref(icon);
        }
        s.rows.push_back(std::move(row));
        if (gtk_tree_selection_iter_is_selected(selection, &iter)) s.selected.push_back(index);
      }
      break;
    }
    case Kind::Progress:
      s.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(r->control));
      break;
    case Kind::Box:
      break;
  }
  if (r->colours && r->label) s.textColour = r->colours->text;
  return s;
}

// Takes the position from the realised widget rather than from the layout, so there is none while
// the box is not mapped.
std::optional<Rect> WidgetScreenRect(WindowHandle window) {
  if (!g_backend || !g_backend->OnGtkThread()) return std::nullopt;
  g_backend->Sync();
  Realized* r = g_backend->Get(window);
  if (!r || !gtk_widget_get_mapped(r->box)) return std::nullopt;
  return ScreenRectOf(r->box);
}

std::optional<Rect> RowScreenRect(WindowHandle list, int row) {
  if (!g_backend || !g_backend->OnGtkThread()) return std::nullopt;
  g_backend->Sync();
  Realized* r = g_backend->Get(list);
  if (!r || !r->tree || !gtk_widget_get_mapped(r->tree)) return std::nullopt;
  GtkTreeView* tree = GTK_TREE_VIEW(r->tree);
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  // Scrolls the row into view before its area is read, since the area depends on the scrolling.
  gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
  GdkRectangle cell;
  gtk_tree_view_get_background_area(tree, path, gtk_tree_view_get_column(tree, 0), &cell);
  gtk_tree_path_free(path);
  // GTK gives an area without height for a row that does not exist.
  if (cell.height <= 0) return std::nullopt;
  int wx = 0, wy = 0;
  // The cell counts from below the header, while the tree's screen rectangle includes the header,
  // so the position is converted before the two are added.
  gtk_tree_view_convert_bin_window_to_widget_coords(tree, cell.x, cell.y, &wx, &wy);
  Rect widget = ScreenRectOf(r->tree);
  int s = g_backend->Scale();
  return Rect{widget.left + wx * s, widget.top + wy * s, widget.left + (wx + cell.width) * s,
              widget.top + (wy + cell.height) * s};
}

std::optional<Rect> HeaderScreenRect(WindowHandle listView, int column) {
  if (!g_backend || !g_backend->OnGtkThread()) return std::nullopt;
  g_backend->Sync();
  Realized* r = g_backend->Get(listView);
  if (!r || !r->tree || r->kind != Kind::ListView) return std::nullopt;
  GtkTreeViewColumn* c = gtk_tree_view_get_column(GTK_TREE_VIEW(r->tree), column);
  // The header of a column is a button widget of its own. It is not mapped while the headers are
  // hidden, and then there is no rectangle.
  GtkWidget* button = c ? gtk_tree_view_column_get_button(c) : nullptr;
  if (!button || !gtk_widget_get_mapped(button)) return std::nullopt;
  return ScreenRectOf(button);
}

// Asks for a redraw and runs the main loop until OnWindowDraw has counted a new frame and the
// window is mapped, for ten seconds at most. A window that stays hidden uses up that time and
// gives false.
bool WaitUntilDrawn(WindowHandle topLevel) {
  if (!g_backend || !g_backend->OnGtkThread()) return false;
  g_backend->Sync();
  Realized* r = g_backend->Get(topLevel);
  if (!r || !r->window) return false;
  // Taken before the redraw is requested, so only a later frame can satisfy the wait.
  std::uint64_t before = g_backend->Frames(topLevel);
  gtk_widget_queue_draw(r->window);
  auto until = Clock::now() + std::chrono::seconds(10);
  bool expired = false;
  // The loop blocks in each turn and can test the time only when it wakes; this timer makes sure
  // it wakes by the deadline.
  guint timeout = g_timeout_add(10000, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!expired && Clock::now() < until &&
         (g_backend->Frames(topLevel) <= before || !gtk_widget_get_mapped(r->window)))
    g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timeout);
  // What was drawn reaches the server before anyone reads it back.
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return g_backend->Frames(topLevel) > before;
}

// Waits for a frame first, since the picture is read from the window's surface. That wait also
// fails without a backend or for a window that is no top-level, so the record can be used right
// after it.
bool SaveScreenshot(WindowHandle topLevel, const std::string& pngPath) {
  if (!WaitUntilDrawn(topLevel)) return false;
  Realized* r = g_backend->Get(topLevel);
  GdkWindow* window = gtk_widget_get_window(r->window);
  if (!window) return false;
  PixbufPtr shot(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)));
  // A picture that could not be taken and a file that could not be written both give false.
  return shot && gdk_pixbuf_save(shot.get(), pngPath.c_str(), "png", nullptr, nullptr);
}

}  // namespace windowing::gtk
