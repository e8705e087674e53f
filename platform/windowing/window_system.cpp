// The process-wide window table: creation and destruction, attributes, the
// tree, geometry, visibility, enabling and focus.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// Keeps every window of the process in one mutex-guarded table that maps handles to shared
// records, and runs each window's life from creation to removal. Calls resolve a handle to its
// record through Find, change the record, then tell the window procedure with SendMessage and the
// backend with a change notice. Procedures can destroy windows in the middle of a call, so code
// here holds the record by shared pointer and tests the handle again after sending. Focus,
// activation, timers and invalid windows live in per-thread queues, which a record joins at
// creation.
struct Table {
  // Recursive because helpers call Find, which locks again, while they already hold it.
  std::recursive_mutex mutex;
  std::unordered_map<WindowHandle, RecPtr> windows;
  std::vector<WindowHandle> topLevels;   // front first
  std::map<std::string, WindowProc> classes;
  WindowHandle nextHandle = 0x10000;
  std::unique_ptr<IWindowBackend> backend;
  // Set by the first creation and not reset afterwards, even if that window is refused or
  // destroyed; it closes the door on InstallBackend.
  bool anyWindowCreated = false;
  // Atomic, so geometry code can read the density without taking the table lock.
  std::atomic<int> dpi{96};
  Size screen{1920, 1080};
};

Table& GetTable() {
  static Table* table = [] {
    auto* t = new Table;   // lives to the end of the process: handles are process-wide
    t->backend = std::make_unique<CHeadlessBackend>();
    return t;
  }();
  return *table;
}

// Callers run this before they lock the table: registration takes that lock itself, and holding it
// while waiting for the once-flag could deadlock against the thread doing the registration.
// RegisterWindowClass must not call this either, since it runs inside the call_once.
void EnsureClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterBuiltinControls();
    RegisterWindowClass(kDialogClass, DialogClassProc);
    RegisterWindowClass(kMessageBoxClass, DialogClassProc);
  });
}

// Empty until CurrentQueue first needs it. Window records share ownership, so a queue outlives its
// thread while a record still refers to it.
thread_local std::shared_ptr<ThreadQueue> tlsQueue;

// Takes the window out of its parent's child list, or out of the top-level list when it has no
// parent. It reads rec.parent to choose, so call it before that field changes; the field itself is
// left as it was.
void Unlink(WindowRec& rec) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  if (rec.parent) {
    if (RecPtr parent = Find(rec.parent)) {
      auto& c = parent->children;
      c.erase(std::remove(c.begin(), c.end(), rec.handle), c.end());
    }
  } else {
    auto& top = t.topLevels;
    top.erase(std::remove(top.begin(), top.end(), rec.handle), top.end());
  }
}

// Removes the handle and inserts it again, so a window already in the list is moved, not
// duplicated. Callers filter out ZPlace::Keep, which would act like Top here.
void PlaceInZOrder(WindowRec& rec, ZPlace place) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  std::vector<WindowHandle>* list = &t.topLevels;
  // Declared outside the branch to keep the parent's record alive for as long as `list` points
  // into it.
  RecPtr parent;
  if (rec.parent) {
    parent = Find(rec.parent);
    if (!parent) return;
    list = &parent->children;
  }
  list->erase(std::remove(list->begin(), list->end(), rec.handle), list->end());
  if (place == ZPlace::Topmost) rec.exStyle |= kExStyleTopmost;
  if (place == ZPlace::NoTopmost) rec.exStyle &= ~kExStyleTopmost;
  bool topmost = rec.exStyle & kExStyleTopmost;
  if (place == ZPlace::Bottom) {
    list->push_back(rec.handle);
    return;
  }
  // Front of its band: topmost windows stay in front of the others.
  auto pos = list->begin();
  // With topmost A and B ahead of normal C and D, raising D skips A and B and gives A, B, D, C. A
  // topmost window skips this scan and goes to the very front.
  if (!topmost) {
    while (pos != list->end()) {
      RecPtr other = Find(*pos);
      if (!other || !(other->exStyle & kExStyleTopmost)) break;
      ++pos;
    }
  }
  list->insert(pos, rec.handle);
}

// Gives a new window its first size and position. The held record keeps rec->rect readable even if
// the size handler destroys the window.
void SendSizeAndMove(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return;
  Rect client = *GetClientRect(window);
  SendMessage(window, kMsgSize, 0, MakePointParam({client.Width(), client.Height()}));
  SendMessage(window, kMsgMove, 0, MakePointParam({rec->rect.left, rec->rect.top}));
}

}  // namespace

// Returns null for handle 0, an unknown handle or a destroyed window. The lock covers only the
// lookup; fields are then read without it, which relies on callers keeping to the window's own
// thread. The returned pointer keeps the record alive past destruction.
RecPtr Find(WindowHandle window) {
  if (!window) return nullptr;
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  auto it = t.windows.find(window);
  if (it == t.windows.end() || !it->second->alive) return nullptr;
  return it->second;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tlsQueue) tlsQueue = std::make_shared<ThreadQueue>();
  return tlsQueue;
}

std::shared_ptr<ThreadQueue> QueueOf(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->queue : nullptr;
}

void NotifyBackend(WindowHandle window, WindowChange change) { GetBackend().WindowChanged(window, change); }

int Scale(int pixelsAt96) {
  int dpi = GetScreenDpi();
  // Halves round away from zero: 3 pixels at 144 dpi is 4.5 and becomes 5, and 20 becomes 30.
  return static_cast<int>(std::lround(pixelsAt96 * static_cast<double>(dpi) / 96.0));
}

// Returns four edge widths in a Rect, so its Width and Height mean nothing. A captioned window
// with a client edge at 96 dpi gets 5 left, 25 top, 5 right and 5 bottom.
Rect NonClientInsets(std::uint32_t style, std::uint32_t exStyle) {
  int frame = 0;
  int caption = 0;
  // kStyleCaption contains the kStyleBorder bit, so all its bits must match; a plain non-zero test
  // would give every bordered window a caption.
  if ((style & kStyleCaption) == kStyleCaption) {
    frame = Scale(3);
    caption = Scale(20);
  } else if (style & kStyleBorder) {
    frame = 1;
  }
  if (exStyle & kExStyleClientEdge) frame += 2;
  return {frame, frame + caption, frame, frame};
}

// A live window counts as its own descendant, which SetParent and EnableWindow rely on. The walk
// follows parents, not owners.
bool IsDescendant(WindowHandle window, WindowHandle ancestor) {
  for (RecPtr rec = Find(window); rec; rec = Find(rec->parent))
    if (rec->handle == ancestor) return true;
  return false;
}

FontMetrics DefaultFont() { return MeasureFont(u"Tahoma", 8); }

// Publishes the record in the table first and sends messages afterwards, so handlers can already
// use the handle. `init` runs between the two, which lets a caller fill in the record before
// kMsgNcCreate arrives.
WindowHandle CreateWindowWith(const std::string& className, const std::u16string& text, std::uint32_t style,
                              std::uint32_t exStyle, const Rect& rect, WindowHandle parent, int id, void* param,
                              const std::function<void(WindowRec&)>& init) {
  EnsureClasses();
  Table& t = GetTable();
  WindowProc proc;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.classes.find(className);
    if (it == t.classes.end()) return kNoWindow;
    proc = it->second;
  }
  bool child = style & kStyleChild;
  RecPtr parentRec = Find(parent);
  if (child && !parentRec) return kNoWindow;
  // A top-level window may have no owner, but an owner that is named must exist.
  if (parent && !parentRec) return kNoWindow;

  auto rec = std::make_shared<WindowRec>();
  rec->className = className;
  rec->text = text;
  rec->style = style;
  rec->exStyle = exStyle;
  rec->rect = rect;
  rec->id = id;
  rec->proc = proc;
  // Binds the window to the calling thread; DestroyWindow compares this queue to refuse other
  // threads.
  rec->queue = CurrentQueue();
  rec->font = parentRec ? parentRec->font : DefaultFont();
  if (child) {
    rec->parent = parent;
  } else if (parentRec) {
    // The owner is stored as a top-level window even when a control was passed, so the popup goes
    // when that whole window is destroyed.
    rec->owner = GetTopLevel(parent);
  }
  rec->control = MakeControlState(className, style);
  {
    std::lock_guard lock(t.mutex);
    rec->handle = t.nextHandle++;
    t.windows[rec->handle] = rec;
    t.anyWindowCreated = true;
    if (child)
      parentRec->children.push_back(rec->handle);
  }
  // Top-level windows go through the z-order helper so that a normal one lands behind the topmost
  // band.
  if (!child) PlaceInZOrder(*rec, ZPlace::Top);
  if (init) init(*rec);
  WindowHandle handle = rec->handle;

  // Holds the values as requested and lives only for this call, so a handler must copy what it
  // wants to keep.
  CreateParams params{className, text, style, exStyle, rect, parent, id, param};
  GetBackend().WindowCreated(handle);
  // A refused kMsgNcCreate skips kMsgCreate. The procedure still receives the destroy messages
  // through DestroyWindow, so it must cope with them after a half-finished creation.
  if (SendMessage(handle, kMsgNcCreate, 0, reinterpret_cast<std::intptr_t>(&params)) == 0 ||
      SendMessage(handle, kMsgCreate, 0, reinterpret_cast<std::intptr_t>(&params)) == -1) {
    DestroyWindow(handle);
    return kNoWindow;
  }
  // A handler can report success and still have destroyed its window.
  if (!IsWindow(handle)) return kNoWindow;
  SendSizeAndMove(handle);
  // Reads the style again, because a creation handler may have changed it from the requested
  // value.
  if (IsWindow(handle) && (GetWindowStyle(handle) & kStyleVisible)) {
    // Sent directly because ShowWindow would return early: the visible bit is already set.
    SendMessage(handle, kMsgShowWindow, 1, 0);
    InvalidateWindow(handle);
  }
  return IsWindow(handle) ? handle : kNoWindow;
}

}  // namespace internal

using namespace internal;

// ---------------------------------------------------------------- backend

namespace {
std::mutex extensionsMutex;
std::map<std::string, void*>& Extensions() {
  static auto* extensions = new std::map<std::string, void*>;   // read by libraries until the process ends
  return *extensions;
}
}  // namespace

// Stores a bare pointer that the map does not own; passing null removes the entry.
void SetNativeExtension(const std::string& name, void* object) {
  std::lock_guard lock(extensionsMutex);
  if (object) Extensions()[name] = object;
  else Extensions().erase(name);
}

void* GetNativeExtension(const std::string& name) {
  std::lock_guard lock(extensionsMutex);
  auto it = Extensions().find(name);
  return it == Extensions().end() ? nullptr : it->second;
}

// Reads the pointer without a lock. It is stable once a window has been created; before that,
// InstallBackend can replace the object behind a kept reference.
IWindowBackend& GetBackend() { return *GetTable().backend; }

// Null when the installed backend is of another type.
CHeadlessBackend* GetHeadlessBackend() { return dynamic_cast<CHeadlessBackend*>(GetTable().backend.get()); }

bool InstallBackend(std::unique_ptr<IWindowBackend> backend) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  if (!backend || t.anyWindowCreated) return false;
  t.backend = std::move(backend);
  return true;
}

// ---------------------------------------------------------------- classes, creation

bool RegisterWindowClass(const std::string& className, WindowProc proc) {
  if (className.empty() || !proc) return false;
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  // Each window copied its procedure at creation, so replacing an entry leaves existing windows
  // alone.
  t.classes[className] = std::move(proc);
  return true;
}

bool IsWindowClassRegistered(const std::string& className) {
  EnsureClasses();
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  return t.classes.count(className) != 0;
}

WindowHandle CreateWindow(const std::string& className, const std::u16string& text, std::uint32_t style,
                          std::uint32_t exStyle, const Rect& rect, WindowHandle parent, int id, void* param) {
  return CreateWindowWith(className, text, style, exStyle, rect, parent, id, param, nullptr);
}

// Tears down from the top: the window hears kMsgDestroy while its children still exist, and
// kMsgNcDestroy once they are gone. Queue entries, tree links and the table entry are removed only
// after both messages, so the handle works in either handler.
bool DestroyWindow(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  if (rec->queue != CurrentQueue()) return false;
  // A destroy handler may call this again for the same window; the outer call finishes the work.
  if (rec->destroying) return true;
  rec->destroying = true;

  SendMessage(window, kMsgDestroy);
  std::vector<WindowHandle> owned;
  // Owned popups are gathered first and destroyed afterwards. One that disappears along the way is
  // harmless, since its own call then just returns false.
  for (WindowHandle top : GetTopLevelWindows())
    if (RecPtr r = Find(top); r && r->owner == window) owned.push_back(top);
  for (WindowHandle w : owned) DestroyWindow(w);
  // Loops over a copy because each child erases itself from rec->children through Unlink.
  for (WindowHandle child : std::vector<WindowHandle>(rec->children)) DestroyWindow(child);
  SendMessage(window, kMsgNcDestroy);

  ThreadQueue& q = *rec->queue;
  // The focus is dropped without a kMsgKillFocus, and activation passes to the owner, which may be
  // none.
  if (q.focus && (q.focus == window || IsDescendant(q.focus, window))) q.focus = kNoWindow;
  if (q.active == window) q.active = rec->owner;
  {
    // The queue lock is needed because other threads can insert into `invalid` through
    // InvalidateWindow.
    std::lock_guard lock(q.mutex);
    q.invalid.erase(window);
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                  [&](const Timer& tm) { return tm.window == window; }),
                   q.timers.end());
  }
  Unlink(*rec);
  {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    // The flag and the table entry change under one lock, so Find sees the window either whole or
    // gone.
    rec->alive = false;
    t.windows.erase(window);
  }
  GetBackend().WindowDestroyed(window);
  // The record may outlive this call (a procedure still running holds it);
  // its control state goes now, its procedure with the last reference.
  rec->control.reset();
  rec->preTranslate = nullptr;
  return true;
}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

WindowProc SetWindowProc(WindowHandle window, WindowProc proc) {
  RecPtr rec = Find(window);
  // An empty procedure is refused, and the caller gets an empty function back, as for an invalid
  // window.
  if (!rec || !proc) return {};
  WindowProc old = std::move(rec->proc);
  rec->proc = std::move(proc);
  return old;
}

bool SetWindowUserData(WindowHandle window, void* data) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->userData = data;
  return true;
}

void* GetWindowUserData(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->userData : nullptr;
}

// ---------------------------------------------------------------- attributes

std::string GetWindowClassName(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->className : std::string();
}

int GetWindowId(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->id : 0;
}

bool SetWindowId(WindowHandle window, int id) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->id = id;
  return true;
}

bool SetWindowText(WindowHandle window, const std::u16string& text) {
  if (!IsWindow(window)) return false;
  // Passes the address of the caller's string, which works because SendMessage finishes before
  // returning; a posted message could not carry it.
  SendMessage(window, kMsgSetText, 0, reinterpret_cast<std::intptr_t>(&text));
  // The handler may have destroyed the window, so success is judged afterwards.
  return IsWindow(window);
}

std::u16string GetWindowText(WindowHandle window) {
  std::u16string text;
  if (IsWindow(window)) SendMessage(window, kMsgGetText, 0, reinterpret_cast<std::intptr_t>(&text));
  return text;
}

std::uint32_t GetWindowStyle(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->style : 0;
}

// Stores the bits and tells the backend, but sends the window no message and does not repaint. Use
// ShowWindow and EnableWindow for those states, so that handlers hear of them.
bool SetWindowStyle(WindowHandle window, std::uint32_t style) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->style = style;
  NotifyBackend(window, WindowChange::Style);
  return true;
}

std::uint32_t GetWindowExStyle(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->exStyle : 0;
}

// Flipping kExStyleTopmost here does not reorder the windows; SetWindowPos changes the bit and the
// place together.
bool SetWindowExStyle(WindowHandle window, std::uint32_t exStyle) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->exStyle = exStyle;
  NotifyBackend(window, WindowChange::Style);
  return true;
}

// ---------------------------------------------------------------- tree

WindowHandle GetParent(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->parent : kNoWindow;
}

WindowHandle GetOwner(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->owner : kNoWindow;
}

WindowHandle GetTopLevel(WindowHandle window) {
  RecPtr rec = Find(window);
  while (rec && rec->parent) {
    RecPtr parent = Find(rec->parent);
    if (!parent) break;
    rec = parent;
  }
  return rec ? rec->handle : kNoWindow;
}

bool SetParent(WindowHandle window, WindowHandle newParent) {
  RecPtr rec = Find(window);
  RecPtr parent = Find(newParent);
  // Only a window that already has a parent can move; a top-level window cannot become a child
  // this way.
  if (!rec || !parent || !rec->parent) return false;
  if (IsDescendant(newParent, window)) return false;   // no cycles
  // Must come before rec->parent changes, because Unlink uses the old parent to find the list.
  Unlink(*rec);
  {
    Table& t = GetTable();
    std::lock_guard lock(t.mutex);
    rec->parent = newParent;
    // The window becomes the front-most child, unlike a newly created one, which goes to the back.
    // Its rectangle keeps its numbers, now measured from the new parent's client area.
    parent->children.insert(parent->children.begin(), window);
  }
  NotifyBackend(window, WindowChange::Parent);
  return true;
}

// Returns a copy, so callers may create or destroy windows while looping over it.
std::vector<WindowHandle> GetChildren(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return {};
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  return rec->children;
}

std::vector<WindowHandle> GetTopLevelWindows() {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  return t.topLevels;
}

WindowHandle GetDialogItem(WindowHandle dialog, int id) {
  for (WindowHandle child : GetChildren(dialog))
    if (GetWindowId(child) == id) return child;
  return kNoWindow;
}

// Searches depth first: a match deep inside the first child wins over a match on the second child
// itself.
WindowHandle FindDescendant(WindowHandle window, int id) {
  for (WindowHandle child : GetChildren(window)) {
    if (GetWindowId(child) == id) return child;
    if (WindowHandle found = FindDescendant(child, id)) return found;
  }
  return kNoWindow;
}

// ---------------------------------------------------------------- geometry

std::optional<Rect> GetWindowRectInParent(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return std::nullopt;
  return rec->rect;
}

std::optional<Rect> GetClientRect(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return std::nullopt;
  Rect in = NonClientInsets(rec->style, rec->exStyle);
  // Clamped so that a window smaller than its frame has an empty client area. A captioned 200 by
  // 100 window at 96 dpi gives 194 by 74.
  int w = std::max(0, rec->rect.Width() - in.left - in.right);
  int h = std::max(0, rec->rect.Height() - in.top - in.bottom);
  return Rect{0, 0, w, h};
}

// Adds up client origins along the parent chain. With a captioned top-level window at (100, 50) at
// 96 dpi, its client origin is (103, 73); a frameless child at (10, 10) inside maps its point (5,
// 5) to (118, 88).
std::optional<Point> ClientToScreen(WindowHandle window, Point p) {
  RecPtr rec = Find(window);
  if (!rec) return std::nullopt;
  Rect in = NonClientInsets(rec->style, rec->exStyle);
  Point origin{rec->rect.left + in.left, rec->rect.top + in.top};
  if (rec->parent) {
    auto parentOrigin = ClientToScreen(rec->parent, {0, 0});
    if (!parentOrigin) return std::nullopt;
    origin.x += parentOrigin->x;
    origin.y += parentOrigin->y;
  }
  return Point{p.x + origin.x, p.y + origin.y};
}

std::optional<Point> ScreenToClient(WindowHandle window, Point p) {
  auto origin = ClientToScreen(window, {0, 0});
  if (!origin) return std::nullopt;
  return Point{p.x - origin->x, p.y - origin->y};
}

std::optional<Rect> GetWindowRect(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return std::nullopt;
  Point origin{0, 0};
  // Adds the parent's client origin but not the window's own insets, because the result includes
  // its frame.
  if (rec->parent) {
    auto o = ClientToScreen(rec->parent, {0, 0});
    if (!o) return std::nullopt;
    origin = *o;
  }
  return Rect{rec->rect.left + origin.x, rec->rect.top + origin.y, rec->rect.right + origin.x,
              rec->rect.bottom + origin.y};
}

// Goes through screen coordinates, skipping the step for a side that is 0. Only offsets are added,
// so width and height are preserved.
std::optional<Rect> MapWindowRect(WindowHandle from, WindowHandle to, const Rect& r) {
  Point a{r.left, r.top};
  Point b{r.right, r.bottom};
  if (from) {
    auto sa = ClientToScreen(from, a);
    auto sb = ClientToScreen(from, b);
    if (!sa || !sb) return std::nullopt;
    a = *sa;
    b = *sb;
  }
  if (to) {
    auto ca = ScreenToClient(to, a);
    auto cb = ScreenToClient(to, b);
    if (!ca || !cb) return std::nullopt;
    a = *ca;
    b = *cb;
  }
  return Rect{a.x, a.y, b.x, b.y};
}

bool MoveWindow(WindowHandle window, const Rect& rect) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  Rect old = rec->rect;
  // Stored before the messages go out, so handlers that ask for the geometry get the new one.
  rec->rect = rect;
  NotifyBackend(window, WindowChange::Geometry);
  if (old.Width() != rect.Width() || old.Height() != rect.Height()) {
    Rect client = *GetClientRect(window);
    SendMessage(window, kMsgSize, 0, MakePointParam({client.Width(), client.Height()}));
  }
  // The size handler may have destroyed the window. The move message depends on the old position
  // saved above, not on the current record.
  if (IsWindow(window) && (old.left != rect.left || old.top != rect.top))
    SendMessage(window, kMsgMove, 0, MakePointParam({rect.left, rect.top}));
  InvalidateWindow(window);
  return true;
}

bool SetWindowPos(WindowHandle window, ZPlace place, const Rect& rect, std::uint32_t flags) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  if (place != ZPlace::Keep) {
    PlaceInZOrder(*rec, place);
    NotifyBackend(window, WindowChange::ZOrder);
  }
  // With both flags set there is no geometry to apply, and `rect` is ignored.
  if ((flags & (kPosNoMove | kPosNoSize)) != (kPosNoMove | kPosNoSize)) {
    Rect next = rec->rect;
    if (!(flags & kPosNoMove)) {
      // Right and bottom come first because Width and Height still need the old left and top.
      // Moving (10, 10, 110, 60) to (30, 20) gives (30, 20, 130, 70).
      next.right = rect.left + next.Width();
      next.bottom = rect.top + next.Height();
      next.left = rect.left;
      next.top = rect.top;
    }
    if (!(flags & kPosNoSize)) {
      next.right = next.left + rect.Width();
      next.bottom = next.top + rect.Height();
    }
    MoveWindow(window, next);
  }
  // When both flags are given, the window ends up hidden.
  if (flags & kPosShow) ShowWindow(window, true);
  if (flags & kPosHide) ShowWindow(window, false);
  return IsWindow(window);
}

bool BringWindowToTop(WindowHandle window) { return SetWindowPos(window, ZPlace::Top, {}, kPosNoMove | kPosNoSize); }

WindowHandle WindowFromPoint(Point screen) {
  // A std::function so that the lambda can call itself. It commits to the first child that
  // contains the point and does not try siblings behind it; disabled windows count as hits.
  std::function<WindowHandle(WindowHandle)> descend = [&](WindowHandle w) -> WindowHandle {
    for (WindowHandle child : GetChildren(w)) {
      if (!(GetWindowStyle(child) & kStyleVisible)) continue;
      auto r = GetWindowRect(child);
      if (r && r->Contains(screen)) return descend(child);
    }
    return w;
  };
  for (WindowHandle top : GetTopLevelWindows()) {
    if (!(GetWindowStyle(top) & kStyleVisible)) continue;
    auto r = GetWindowRect(top);
    if (r && r->Contains(screen)) return descend(top);
  }
  return kNoWindow;
}

// ---------------------------------------------------------------- state

bool ShowWindow(WindowHandle window, bool show) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  bool was = rec->style & kStyleVisible;
  // No change means no message, no backend notice and no repaint.
  if (was == show) return was;
  if (show) rec->style |= kStyleVisible;
  else rec->style &= ~kStyleVisible;
  SendMessage(window, kMsgShowWindow, show ? 1 : 0, 0);
  NotifyBackend(window, WindowChange::Visibility);
  if (show) InvalidateWindow(window);
  else if (rec->parent) InvalidateWindow(rec->parent);
  return was;
}

bool IsWindowVisible(WindowHandle window) {
  for (RecPtr rec = Find(window); rec; rec = Find(rec->parent)) {
    if (!(rec->style & kStyleVisible)) return false;
    // Only a walk that reaches a window without a parent succeeds; an invalid handle falls through
    // to false. Owners are not consulted.
    if (!rec->parent) return true;
  }
  return false;
}

bool EnableWindow(WindowHandle window, bool enable) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  bool wasDisabled = rec->style & kStyleDisabled;
  // Compares "was disabled" with "enable", so inequality means nothing to do: a window that was
  // not disabled and is being enabled gives false against true and returns.
  if (wasDisabled != enable) return wasDisabled;
  if (enable) rec->style &= ~kStyleDisabled;
  else rec->style |= kStyleDisabled;
  ThreadQueue& q = *rec->queue;
  // Focus inside the window is given up before kMsgEnable is sent. SetFocus acts on the calling
  // thread's queue, so this depends on being called from the window's thread.
  if (!enable && q.focus && IsDescendant(q.focus, window)) SetFocus(kNoWindow);
  SendMessage(window, kMsgEnable, enable ? 1 : 0, 0);
  NotifyBackend(window, WindowChange::Enabled);
  InvalidateWindow(window);
  return wasDisabled;
}

// Looks only at the window's own bit; AcceptsInput also checks its ancestors.
bool IsWindowEnabled(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec && !(rec->style & kStyleDisabled);
}

bool AcceptsInput(WindowHandle window) {
  if (!IsWindowVisible(window)) return false;
  for (RecPtr rec = Find(window); rec; rec = Find(rec->parent))
    if (rec->style & kStyleDisabled) return false;
  return true;
}

WindowHandle SetFocus(WindowHandle window) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  WindowHandle old = q->focus;
  if (window && !IsWindow(window)) return kNoWindow;
  if (window == old) return old;
  // Changed before any message, so the window losing the focus already sees the new state through
  // GetFocus.
  q->focus = window;
  if (old) SendMessage(old, kMsgKillFocus, window, 0);
  // The kill-focus handler may have moved the focus elsewhere; then this call must not announce a
  // focus that is already outdated. Clearing the focus leaves the active window as it was.
  if (window && q->focus == window) {
    q->active = GetTopLevel(window);
    SendMessage(window, kMsgSetFocus, old, 0);
    NotifyBackend(window, WindowChange::Focus);
  }
  return old;
}

WindowHandle GetFocus() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  // A focus handle that no longer names a window is cleared when it is read.
  if (q->focus && !IsWindow(q->focus)) q->focus = kNoWindow;
  return q->focus;
}

WindowHandle GetActiveWindow() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  if (q->active && !IsWindow(q->active)) q->active = kNoWindow;
  return q->active;
}

bool InvalidateWindow(WindowHandle window) {
  std::shared_ptr<ThreadQueue> q = QueueOf(window);
  if (!q) return false;
  {
    std::lock_guard lock(q->mutex);
    q->invalid.insert(window);
  }
  q->wake.notify_all();
  // Another thread's loop may be waiting inside the backend rather than on the queue. Comparing
  // with tlsQueue directly avoids creating a queue for a thread that has none.
  if (q != tlsQueue) GetBackend().WakeUp();
  return true;
}

int GetPaintCount(WindowHandle window) {
  RecPtr rec = Find(window);
  return rec ? rec->paintCount : 0;
}

std::optional<PaintColors> GetLastPaintColors(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec) return std::nullopt;
  return rec->lastColors;
}

// ---------------------------------------------------------------- density

void SetScreenDpi(int dpi) {
  // Values outside 48 to 960 are ignored. Existing windows get no message, but their insets follow
  // at once because they are computed on each request, while their rectangles stay as they are.
  if (dpi >= 48 && dpi <= 960) GetTable().dpi = dpi;
}

int GetScreenDpi() { return GetTable().dpi; }

bool SetClipboardText(const std::string& utf8) { return GetBackend().PutClipboardText(utf8); }

void SetScreenSize(Size size) {
  if (size.cx <= 0 || size.cy <= 0) return;
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  t.screen = size;
}

Size GetScreenSize() {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  return t.screen;
}

namespace {
std::atomic<bool> busyCursor{false};
}  // namespace

void SetBusyCursor(bool busy) {
  // The exchange returns the previous state, so repeated calls with the same value do not reach
  // the backend.
  if (busyCursor.exchange(busy) != busy) GetBackend().CursorChanged(busy);
}

bool IsBusyCursor() { return busyCursor; }

FontMetrics MeasureFont(const std::u16string& faceName, int points) {
  return GetBackend().MeasureFont(faceName, points, GetScreenDpi());
}

}  // namespace windowing
