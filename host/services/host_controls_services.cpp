// Categories 166/9, 167, 168 and 169: controls the host draws for a plug-in's
// dialog (a label with an image, a large button, a list with images).
//
// Registering a dialog item replaces it in the window tree by a container
// window with the item's id, place, z-order and visibility; inside it sits
// the real control the host draws with (a static, a button, a list box). The
// container is the window the plug-in gets (169/1, 167/5, 168/7) and attaches
// to its dialog item: its text and list-box messages go to the control
// inside, and the inside control's notifications (a click, a new selection)
// reach the dialog as the item's own. The container's text describes what the
// host draws (font, colour, images), so a window dump shows it.
//
// Releasing a control object (167/6, 168/8, 169/6) frees the object; its
// windows live on with the dialog, which destroys them.
#include <cstdio>
#include <memory>
#include <vector>

#include "core/host.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

// What the host keeps of one drawn control; shared by the control object and
// the container's procedure.
struct HostControlObject {
  // Decides which services accept the object: ObjectOf refuses a handle whose kind differs from
  // the one asked for.
  int kind = PH_CONTROL_LABEL;
  // The outer window, which the plug-in gets and which carries the description text.
  windowing::WindowHandle container = windowing::kNoWindow;
  // The inner window that holds the real text, image or list items. The forwarder reads this field
  // at each message.
  windowing::WindowHandle content = windowing::kNoWindow;
  // Label
  int fontSize = 0;
  int fontWeight = 0;
  // Kept apart from the colour because 0 is a valid colour, black, and could not also mean "not
  // set".
  bool hasColour = false;
  uint32_t colour = 0;
  // The label of the current image, used only for the description; empty means the image part is
  // left out.
  std::string imageName;
  // Button
  int buttonStyle = 0;
  int textPlacement = 0;
  int margin = 0;
  // List: the images items refer to by index.
  std::vector<std::string> images;
};

namespace {

using namespace windowing;

std::string KindName(int kind) {
  switch (kind) {
    case PH_CONTROL_BUTTON: return "host button";
    case PH_CONTROL_LIST: return "host list";
    default: return "host label";
  }
}

// The description the container shows in dumps.
void Describe(const HostControlObject& c) {
  // The control object can outlive its windows, so a setter called after the dialog is gone must
  // stop here.
  if (!IsWindow(c.container)) return;
  std::string text = KindName(c.kind);
  std::vector<std::string> parts;
  char buffer[64];
  if (!c.imageName.empty()) parts.push_back("image " + c.imageName);
  if (c.fontSize) parts.push_back("font " + std::to_string(c.fontSize));
  // The red byte is the lowest one: 0x00336699 has red 0x99, green 0x66 and blue 0x33 and prints
  // as #996633.
  if (c.hasColour) {
    // 0x00BBGGRR as #RRGGBB.
    std::snprintf(buffer, sizeof buffer, "colour #%02X%02X%02X", c.colour & 0xFF, (c.colour >> 8) & 0xFF,
                  (c.colour >> 16) & 0xFF);
    parts.emplace_back(buffer);
  }
  if (c.kind == PH_CONTROL_BUTTON) {
    if (c.buttonStyle) parts.push_back("style " + std::to_string(c.buttonStyle));
    if (c.textPlacement == 2) parts.emplace_back("text below");
    if (c.margin) parts.push_back("margin " + std::to_string(c.margin));
  }
  if (c.kind == PH_CONTROL_LIST && !c.images.empty()) {
    std::string list = "images";
    for (const std::string& name : c.images) list += " " + name;
    parts.push_back(list);
  }
  // The first part follows a colon and later ones a comma. A button with image 101, text placement
  // 2 and margin 4 becomes "host button: image 101, text below, margin 4"; with no parts only the
  // kind name remains.
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : ": ") + parts[i];
  std::u16string wide = FromUtf8(text);
  // Straight to the default handling: the container's own text, not the content's.
  DefWindowProc(c.container, kMsgSetText, 0, reinterpret_cast<std::intptr_t>(&wide));
}

// Resolves a handle and checks its kind, so a label handle passed to a button service is refused.
// A non-null handle that fails is counted in badHandles; a null one is refused without counting.
// The pointer is borrowed: the handle object and the container's procedure share the ownership.
HostControlObject* ObjectOf(PhHostControl handle, int kind) {
  HostControlHandle* h = CurrentHost().Objects().controls.Find(handle);
  if (!h || !h->control || h->control->kind != kind) {
    if (handle) ++CurrentHost().Objects().badHandles;
    return nullptr;
  }
  return h->control.get();
}

// The range includes both ends, so 0x01AF is still forwarded to the list and 0x01B0 is not.
bool IsListBoxMessage(std::uint32_t message) { return message >= kLbAddString && message <= 0x01AF; }

// An unknown image yields an empty bitmap with an empty label. As `name` is then cleared too,
// setting such an image on a control also removes the image part from its description.
RgbaBitmap BitmapOf(PhBitmap image, std::string* name) {
  RgbaBitmap bitmap;
  if (HostBitmapObject* b = CurrentHost().Objects().bitmaps.Find(image)) {
    bitmap.width = b->width;
    bitmap.height = b->height;
    bitmap.pixels = b->rgba;
    bitmap.label = std::to_string(b->resourceId);
  }
  if (name) *name = bitmap.label;
  return bitmap;
}

// The container's procedure: forwards text and list messages inward and the
// inside control's notifications outward, as the dialog item's own.
WindowProc ContainerForwarder(std::shared_ptr<HostControlObject> control, std::shared_ptr<WindowProc> previous) {
  // The lambda shares ownership of the control, so the forwarding goes on after the plug-in has
  // released its handle, for as long as the window keeps this procedure.
  return [control, previous](WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) -> std::intptr_t {
    WindowHandle content = control->content;
    switch (message) {
      case kMsgSetText:
      case kMsgGetText:
        // Text set or read through the container is the content's text. This is why Describe has
        // to bypass this procedure: sent as a normal message, the description would overwrite the
        // visible text.
        return IsWindow(content) ? SendMessage(content, message, wParam, lParam) : 0;
      case kMsgCommand:
        // The sender in lParam is replaced by the container, the window the plug-in knows. wParam
        // can stay as it is because the content was created with the same control id.
        return SendMessage(GetParent(window), kMsgCommand, wParam, static_cast<std::intptr_t>(window));
      case kMsgNotify:
        return SendMessage(GetParent(window), kMsgNotify, wParam, lParam);
      case kMsgCtlColor: {
        // The dialog answers first, and then a colour set through 169/3 replaces the text colour,
        // so it wins over the dialog's choice. The brush remains the dialog's.
        std::intptr_t brush = SendMessage(GetParent(window), kMsgCtlColor, wParam, lParam);
        if (control->hasColour && wParam) reinterpret_cast<PaintColors*>(wParam)->text = control->colour;
        return brush;
      }
      default:
        break;
    }
    // List messages are forwarded for lists only; for a button or label they take the normal path.
    // Once the content is gone the sender gets the list box error value, not 0, which would look
    // like a valid index.
    if (control->kind == PH_CONTROL_LIST && IsListBoxMessage(message))
      return IsWindow(content) ? SendMessage(content, message, wParam, lParam) : kListBoxError;
    // `previous` is still empty until SetWindowProc has returned and its result is stored, so a
    // message arriving in between goes to the default handling.
    return *previous ? (*previous)(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
  };
}

// Puts `window` right behind `after` among their siblings (the tab order).
void PlaceBehind(WindowHandle parent, WindowHandle after, WindowHandle window) {
  // The order is read before anything moves. The window goes to the bottom, then each sibling that
  // stood behind `after` is sent to the bottom in turn, which keeps their relative order. With A,
  // item, B, window: the window stays last, then B moves below it, giving A, item, window, B.
  std::vector<WindowHandle> siblings = GetChildren(parent);
  bool behind = false;
  SetWindowPos(window, ZPlace::Bottom, {}, kPosNoMove | kPosNoSize);
  for (WindowHandle s : siblings) {
    if (behind && s != window) SetWindowPos(s, ZPlace::Bottom, {}, kPosNoMove | kPosNoSize);
    if (s == after) behind = true;
  }
}

// Replaces a dialog item by a container with a control inside it. The old item is destroyed only
// after both new windows exist, so a failure on the way returns null and leaves the dialog with
// its original item.
PhHostControl Svc_166_9(PhWindow dialog, int controlId, int kind, int reserved) {
  LogServiceCall(166, 9, dialog, controlId, kind, reserved);
  Host& host = CurrentHost();
  if (host.Options().refuseHostControls) return nullptr;
  if (kind != PH_CONTROL_BUTTON && kind != PH_CONTROL_LABEL && kind != PH_CONTROL_LIST) return nullptr;
  WindowHandle item = GetDialogItem(dialog, controlId);
  auto rect = GetWindowRectInParent(item);
  if (!item || !rect) return nullptr;

  std::uint32_t itemStyle = GetWindowStyle(item);
  // These bits carry over so that the container is shown, enabled and reached by Tab just as the
  // item was. They go on the container; the content is created visible and without a tab stop of
  // its own.
  std::uint32_t kept = itemStyle & (kStyleVisible | kStyleDisabled | kStyleTabStop | kStyleGroup);
  std::u16string text = GetWindowText(item);
  WindowHandle container = CreateWindow(kContainerClass, u"", kStyleChild | kept, 0, *rect, dialog, controlId);
  if (!container) return nullptr;

  const char* contentClass = kStaticClass;
  std::uint32_t contentStyle = kStyleChild | kStyleVisible;
  if (kind == PH_CONTROL_BUTTON) {
    contentClass = kButtonClass;
    contentStyle |= kButtonPush;
  } else if (kind == PH_CONTROL_LIST) {
    contentClass = kListBoxClass;
    contentStyle |= kListBoxNotify | kListBoxHasStrings | kListBoxNoIntegralHeight | kStyleVScroll;
    // The content of a list comes from 168/4, so the old item's text is not used as its window
    // text.
    text.clear();
  }
  auto client = GetClientRect(container);
  WindowHandle content = CreateWindow(contentClass, text, contentStyle, 0, *client, container, controlId);
  if (!content) {
    // Without this an empty container with the item's id would remain in the dialog beside the
    // item.
    DestroyWindow(container);
    return nullptr;
  }
  auto control = std::make_shared<HostControlObject>();
  control->kind = kind;
  control->container = container;
  control->content = content;
  ContainerSetContent(container, content);
  auto previous = std::make_shared<WindowProc>();
  *previous = SetWindowProc(container, ContainerForwarder(control, previous));

  // The item must still exist here, as its position among the siblings is the reference for the
  // container's.
  PlaceBehind(dialog, item, container);
  // Focus has to move before the item is destroyed, while it can still be seen that the item held
  // it.
  if (GetFocus() == item) SetFocus(content);
  DestroyWindow(item);
  Describe(*control);

  HostControlHandle* handle = host.Objects().controls.Create();
  handle->control = control;
  host.AddTrace("host control: " + KindName(kind) + " for item " + std::to_string(controlId));
  return reinterpret_cast<PhHostControl>(handle);
}

// Checks the kind first, so 167/6 cannot free a label or a list. Only the handle's share of the
// control goes away; the container's procedure holds its own.
void Release(PhHostControl handle, int kind) {
  if (ObjectOf(handle, kind)) CurrentHost().Objects().controls.Release(handle);
}

// ---- 167: buttons

void Svc_167_0(PhHostControl button, PhBitmap image) {
  LogServiceCall(167, 0, button, image);
  if (HostControlObject* c = ObjectOf(button, PH_CONTROL_BUTTON)) {
    ButtonSetImage(c->content, BitmapOf(image, &c->imageName));
    Describe(*c);
  }
}

// Only the value 2 shows up in the description, as "text below"; other values are stored without a
// visible part.
void Svc_167_1(PhHostControl button, int textPlacement) {
  LogServiceCall(167, 1, button, textPlacement);
  if (HostControlObject* c = ObjectOf(button, PH_CONTROL_BUTTON)) {
    c->textPlacement = textPlacement;
    Describe(*c);
  }
}

void Svc_167_2(PhHostControl button, int style) {
  LogServiceCall(167, 2, button, style);
  if (HostControlObject* c = ObjectOf(button, PH_CONTROL_BUTTON)) {
    c->buttonStyle = style;
    Describe(*c);
  }
}

void Svc_167_4(PhHostControl button, int margin) {
  LogServiceCall(167, 4, button, margin);
  if (HostControlObject* c = ObjectOf(button, PH_CONTROL_BUTTON)) {
    c->margin = margin;
    Describe(*c);
  }
}

PhWindow Svc_167_5(PhHostControl button) {
  LogServiceCall(167, 5, button);
  HostControlObject* c = ObjectOf(button, PH_CONTROL_BUTTON);
  // The dialog may have destroyed its windows while the handle is still held; the plug-in then
  // gets 0, not a dead window.
  return c && IsWindow(c->container) ? c->container : 0;
}

void Svc_167_6(PhHostControl button) {
  LogServiceCall(167, 6, button);
  Release(button, PH_CONTROL_BUTTON);
}

// ---- 168: lists

int Svc_168_4(PhHostControl list, int position, const PhWChar* text, int imageIndex) {
  LogServiceCall(168, 4, list, position, text, imageIndex);
  HostControlObject* c = ObjectOf(list, PH_CONTROL_LIST);
  if (!c || !IsWindow(c->content)) return -1;
  int index = ListBoxInsertString(c->content, position, text ? text : u"");
  // The image index is stored as item data at the returned index, not at `position`, since the
  // list box decides where the item ends up. It is the number 168/9 gave for the image.
  if (index >= 0) ListBoxSetItemData(c->content, index, imageIndex);
  return index;
}

PhWindow Svc_168_7(PhHostControl list) {
  LogServiceCall(168, 7, list);
  HostControlObject* c = ObjectOf(list, PH_CONTROL_LIST);
  return c && IsWindow(c->container) ? c->container : 0;
}

void Svc_168_8(PhHostControl list) {
  LogServiceCall(168, 8, list);
  Release(list, PH_CONTROL_LIST);
}

int Svc_168_9(PhHostControl list, PhBitmap image, int size) {
  LogServiceCall(168, 9, list, image, size);
  HostControlObject* c = ObjectOf(list, PH_CONTROL_LIST);
  // Checked before anything is added, so a bad image does not use up an index.
  if (!c || !CurrentHost().Objects().bitmaps.Find(image)) return -1;
  std::string name;
  BitmapOf(image, &name);
  c->images.push_back(name);
  Describe(*c);
  // Images are only appended, so an index stays valid: the first image gets 0, the third 2. Adding
  // the same image twice gives two indexes.
  return static_cast<int>(c->images.size()) - 1;
}

// ---- 169: labels

void Svc_169_0(PhHostControl label, PhBitmap image) {
  LogServiceCall(169, 0, label, image);
  if (HostControlObject* c = ObjectOf(label, PH_CONTROL_LABEL)) {
    StaticSetImage(c->content, BitmapOf(image, &c->imageName));
    Describe(*c);
  }
}

PhWindow Svc_169_1(PhHostControl label) {
  LogServiceCall(169, 1, label);
  HostControlObject* c = ObjectOf(label, PH_CONTROL_LABEL);
  return c && IsWindow(c->container) ? c->container : 0;
}

// A size of 0 drops the font part from the description. Weight is stored but not described.
void Svc_169_2(PhHostControl label, int size, int weight, int italic, int underline, int reserved) {
  LogServiceCall(169, 2, label, size, weight, italic, underline, reserved);
  if (HostControlObject* c = ObjectOf(label, PH_CONTROL_LABEL)) {
    c->fontSize = size;
    c->fontWeight = weight;
    Describe(*c);
  }
}

void Svc_169_3(PhHostControl label, uint32_t colour) {
  LogServiceCall(169, 3, label, colour);
  if (HostControlObject* c = ObjectOf(label, PH_CONTROL_LABEL)) {
    c->hasColour = true;
    c->colour = colour;
    Describe(*c);
    // The colour is applied when the content asks for its colours while painting, so it has to be
    // repainted for the change to show.
    InvalidateWindow(c->content);
  }
}

void Svc_169_6(PhHostControl label) {
  LogServiceCall(169, 6, label);
  Release(label, PH_CONTROL_LABEL);
}

void Svc_169_7(PhHostControl label, PhBitmap image, int width, int height) {
  LogServiceCall(169, 7, label, image, width, height);
  if (HostControlObject* c = ObjectOf(label, PH_CONTROL_LABEL)) {
    RgbaBitmap bitmap = BitmapOf(image, &c->imageName);
    // Width and height go into the name, not the pixels: image 101 at 24 by 24 is described as
    // "image 101 24x24".
    c->imageName += " " + std::to_string(width) + "x" + std::to_string(height);
    bitmap.label = c->imageName;
    StaticSetImage(c->content, bitmap);
    Describe(*c);
  }
}

}  // namespace

// 166/9 creates the objects the other services here work on, and each of the three kinds has its
// own release service.
void RegisterHostControlServices(ServiceTable& t) {
  t.Add<PhSvc_166_9>(166, 9, &Svc_166_9);
  t.Add<PhSvc_167_0>(167, 0, &Svc_167_0);
  t.Add<PhSvc_167_1>(167, 1, &Svc_167_1);
  t.Add<PhSvc_167_2>(167, 2, &Svc_167_2);
  t.Add<PhSvc_167_4>(167, 4, &Svc_167_4);
  t.Add<PhSvc_167_5>(167, 5, &Svc_167_5);
  t.Add<PhSvc_167_6>(167, 6, &Svc_167_6);
  t.Add<PhSvc_168_4>(168, 4, &Svc_168_4);
  t.Add<PhSvc_168_7>(168, 7, &Svc_168_7);
  t.Add<PhSvc_168_8>(168, 8, &Svc_168_8);
  t.Add<PhSvc_168_9>(168, 9, &Svc_168_9);
  t.Add<PhSvc_169_0>(169, 0, &Svc_169_0);
  t.Add<PhSvc_169_1>(169, 1, &Svc_169_1);
  t.Add<PhSvc_169_2>(169, 2, &Svc_169_2);
  t.Add<PhSvc_169_3>(169, 3, &Svc_169_3);
  t.Add<PhSvc_169_6>(169, 6, &Svc_169_6);
  t.Add<PhSvc_169_7>(169, 7, &Svc_169_7);
}
