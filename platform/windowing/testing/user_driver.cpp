// The user driver: input as posted messages, scripted steps at idle, bounded waits.
#include "windowing/testing/user_driver.h"

#include <functional>

namespace windowing::testing {
namespace {

// Names a window in failure texts by class, id and text, such as Button #1 "OK". The liveness test
// comes first so that the queries below it run on an existing window.
std::string Describe(WindowHandle window) {
  if (!IsWindow(window)) return "(no window)";
  return GetWindowClassName(window) + " #" + std::to_string(GetWindowId(window)) + " \"" +
         ToUtf8(GetWindowText(window)) + "\"";
}

// Unset fields match anything. Id and text are optionals, so id 0 or an empty text can be searched
// for; an empty className simply means no class filter.
bool Matches(WindowHandle w, const WindowQuery& q) {
  if (q.id && GetWindowId(w) != *q.id) return false;
  if (!q.className.empty() && GetWindowClassName(w) != q.className) return false;
  if (q.text && GetWindowText(w) != *q.text) return false;
  if (q.visibleOnly && !IsWindowVisible(w)) return false;
  return true;
}

// Descends into the children even when the window itself does not match. The parent is added
// before them, so the first result is the outermost match.
void Collect(WindowHandle w, const WindowQuery& q, std::vector<WindowHandle>& out) {
  if (Matches(w, q)) out.push_back(w);
  for (WindowHandle child : GetChildren(w)) Collect(child, q, out);
}

Point Center(WindowHandle window) {
  auto r = GetClientRect(window);
  // Half the size with no left or top added, in client coordinates: a 75 by 23 client area gives
  // (37, 11). Without a rectangle the point is a default Point.
  return r ? Point{r->Width() / 2, r->Height() / 2} : Point{};
}

}  // namespace

CUserDriver::CUserDriver() {
  // The handler captures this, which is why the class cannot be copied. The handler it replaces is
  // kept but not called while this driver is installed.
  previous_ = GetBackend().SetIdleHandler(
      [this](std::optional<std::chrono::milliseconds>& recheck) { return OnIdle(recheck); });
}

// Puts back the handler found at construction, so nested drivers must be destroyed in reverse
// order of their creation.
CUserDriver::~CUserDriver() { GetBackend().SetIdleHandler(std::move(previous_)); }

// ---------------------------------------------------------------- finding

std::vector<WindowHandle> CUserDriver::FindAll(const WindowQuery& query) const {
  std::vector<WindowHandle> out;
  if (query.within) {
    // Starts at the children, so the window given as within is never a result itself.
    for (WindowHandle child : GetChildren(query.within)) Collect(child, query, out);
    return out;
  }
  for (WindowHandle top : GetTopLevelWindows()) Collect(top, query, out);
  return out;
}

WindowHandle CUserDriver::Find(const WindowQuery& query) const {
  std::vector<WindowHandle> all = FindAll(query);
  // Finding nothing is not recorded as a failure. The kNoWindow result makes a following click
  // fail in CanReach with "no such window".
  return all.empty() ? kNoWindow : all.front();
}

WindowHandle CUserDriver::FindById(WindowHandle within, int id) const {
  WindowQuery q;
  q.id = id;
  q.within = within;
  return Find(q);
}

WindowHandle CUserDriver::FindByText(const std::u16string& text, WindowHandle within) const {
  WindowQuery q;
  q.text = text;
  q.within = within;
  return Find(q);
}

WindowHandle CUserDriver::FindByClass(const std::string& className, WindowHandle within) const {
  WindowQuery q;
  q.className = className;
  q.within = within;
  return Find(q);
}

WindowHandle CUserDriver::ModalWindow() const { return GetModalWindow(); }

WindowHandle CUserDriver::MessageBoxWindow() const {
  for (WindowHandle top : GetTopLevelWindows())
    if (GetWindowClassName(top) == kMessageBoxClass && IsWindowVisible(top)) return top;
  return kNoWindow;
}

// ---------------------------------------------------------------- checks

bool CUserDriver::Fail(const std::string& reason) {
  // The constant false lets an action record its reason and return in one expression.
  failures_.push_back(reason);
  return false;
}

// The common gate of the pointer actions, Focus, TypeText and Close. It judges the window as it is
// now, when the action is queued; a window that an earlier, still queued click would enable fails
// here until that click has been handled.
bool CUserDriver::CanReach(WindowHandle window, const char* action) {
  if (!IsWindow(window)) return Fail(std::string(action) + ": no such window");
  if (!IsWindowVisible(window)) return Fail(std::string(action) + ": " + Describe(window) + " is hidden");
  if (!AcceptsInput(window))
    return Fail(std::string(action) + ": " + Describe(window) + " is disabled or behind a modal window");
  return true;
}

// Translates the driver's own modifier bits into the flags carried by mouse messages. PressKey
// uses the same flags.
std::uintptr_t CUserDriver::MouseKeys(unsigned modifiers) const {
  std::uintptr_t keys = 0;
  if (modifiers & kCtrl) keys |= kMouseControl;
  if (modifiers & kShift) keys |= kMouseShift;
  return keys;
}

// ---------------------------------------------------------------- pointer

bool CUserDriver::ClickAt(WindowHandle window, Point client, unsigned modifiers) {
  if (!CanReach(window, "click")) return false;
  std::intptr_t at = MakePointParam(client);
  std::uintptr_t keys = MouseKeys(modifiers);
  // The press carries kMouseLeft because the button is down at that moment; the release leaves it
  // out and keeps only the modifiers.
  PostInputMessage(window, kMsgLButtonDown, keys | kMouseLeft, at);
  PostInputMessage(window, kMsgLButtonUp, keys, at);
  return true;
}

bool CUserDriver::Click(WindowHandle window, unsigned modifiers) {
  return ClickAt(window, Center(window), modifiers);
}

bool CUserDriver::DoubleClickAt(WindowHandle window, Point client, unsigned modifiers) {
  if (!CanReach(window, "double-click")) return false;
  std::intptr_t at = MakePointParam(client);
  std::uintptr_t keys = MouseKeys(modifiers);
  // The second press is sent as kMsgLButtonDblClk instead of another button-down, so the control
  // receives a complete single click before the double one.
  PostInputMessage(window, kMsgLButtonDown, keys | kMouseLeft, at);
  PostInputMessage(window, kMsgLButtonUp, keys, at);
  PostInputMessage(window, kMsgLButtonDblClk, keys | kMouseLeft, at);
  PostInputMessage(window, kMsgLButtonUp, keys, at);
  return true;
}

bool CUserDriver::RightClickAt(WindowHandle window, Point client) {
  if (!CanReach(window, "right-click")) return false;
  std::intptr_t at = MakePointParam(client);
  PostInputMessage(window, kMsgRButtonDown, kMouseRight, at);
  PostInputMessage(window, kMsgRButtonUp, 0, at);
  return true;
}

bool CUserDriver::ClickItem(WindowHandle listView, int item, unsigned modifiers) {
  if (!CanReach(listView, "click item")) return false;
  if (item < 0 || item >= ListViewGetItemCount(listView))
    return Fail("click item: " + Describe(listView) + " has no row " + std::to_string(item));
  // Scrolls at once, not through the queue, and before the rectangle is read, because scrolling
  // moves the rows.
  ListViewEnsureVisible(listView, item);
  Rect r = *ListViewGetItemRect(listView, item);
  // Aims 2 units in from the row's left edge at mid-height: a row at left 0, top 40, height 18 is
  // clicked at (2, 49).
  return ClickAt(listView, {r.left + 2, r.top + r.Height() / 2}, modifiers);
}

bool CUserDriver::DoubleClickItem(WindowHandle listView, int item) {
  if (!CanReach(listView, "double-click item")) return false;
  if (item < 0 || item >= ListViewGetItemCount(listView))
    return Fail("double-click item: " + Describe(listView) + " has no row " + std::to_string(item));
  ListViewEnsureVisible(listView, item);
  Rect r = *ListViewGetItemRect(listView, item);
  return DoubleClickAt(listView, {r.left + 2, r.top + r.Height() / 2});
}

bool CUserDriver::SelectItems(WindowHandle listView, const std::vector<int>& items) {
  bool ok = true;
  // ClickItem stands before "&& ok" so that a failed row does not keep the later ones from being
  // clicked. Items {4, 1, 7} give a plain click on 4 and Ctrl-clicks on 1 and 7; an empty list
  // succeeds without a click.
  for (std::size_t i = 0; i < items.size(); ++i) ok = ClickItem(listView, items[i], i ? kCtrl : kNoModifiers) && ok;
  return ok;
}

bool CUserDriver::ClickColumnHeader(WindowHandle listView, int column) {
  if (!CanReach(listView, "click column header")) return false;
  auto r = ListViewGetHeaderItemRect(listView, column);
  // The missing rectangle serves as the range check for the column.
  if (!r) return Fail("click column header: " + Describe(listView) + " has no header item " + std::to_string(column));
  return ClickAt(listView, {r->left + r->Width() / 2, r->top + r->Height() / 2});
}

bool CUserDriver::ClickListBoxItem(WindowHandle listBox, int item, unsigned modifiers) {
  if (!CanReach(listBox, "click list item")) return false;
  auto r = ListBoxGetItemRect(listBox, item);
  if (!r) return Fail("click list item: " + Describe(listBox) + " has no item " + std::to_string(item));
  return ClickAt(listBox, {r->left + 2, r->top + r->Height() / 2}, modifiers);
}

bool CUserDriver::PickComboItem(WindowHandle combo, int item) {
  if (!CanReach(combo, "pick combo item")) return false;
  if (item < 0 || item >= ComboBoxGetCount(combo))
    return Fail("pick combo item: " + Describe(combo) + " has no item " + std::to_string(item));
  // A list that is already open is used as it stands. Otherwise this action pumps the queue before
  // returning, so earlier queued input is handled and scripted steps may run meanwhile.
  if (!ComboBoxGetDroppedList(combo)) {
    Click(combo);
    // The list opens when the click is handled; a user waits for it to appear.
    if (!WaitUntil([&] { return ComboBoxGetDroppedList(combo) != kNoWindow; }, 100))
      return Fail("pick combo item: the drop-down list of " + Describe(combo) + " did not open");
  }
  return ClickListBoxItem(ComboBoxGetDroppedList(combo), item);
}

// ---------------------------------------------------------------- keyboard

bool CUserDriver::PressKey(std::uintptr_t key, unsigned modifiers) {
  // The key goes to the focus of the moment it is handled, so it follows
  // earlier clicks that are still queued.
  auto keys = static_cast<std::intptr_t>(MouseKeys(modifiers));
  // No window is checked, so the call itself cannot fail. Modifiers travel as mouse flags in the
  // last argument.
  PostInputMessage(kNoWindow, kMsgKeyDown, key, keys);
  PostInputMessage(kNoWindow, kMsgKeyUp, key, keys);
  return true;
}

bool CUserDriver::TypeText(WindowHandle edit, const std::u16string& text) {
  if (!CanReach(edit, "type")) return false;
  auto r = GetClientRect(edit);
  // Clicks 2 units inside the right edge, at x 98 in an edit 100 wide; widths of 2 or less use x
  // 0.
  if (!ClickAt(edit, {r->Width() > 2 ? r->Width() - 2 : 0, r->Height() / 2})) return false;
  // Unlike PressKey, the characters are addressed to the edit itself. They queue behind the click,
  // so the caret is placed before the first one arrives.
  for (char16_t c : text) PostInputMessage(edit, kMsgChar, c, 0);
  return true;
}

bool CUserDriver::Focus(WindowHandle window) {
  if (!CanReach(window, "focus")) return false;
  // Takes effect immediately, ahead of any clicks still in the queue. The result tells whether the
  // window really holds the focus afterwards.
  SetFocus(window);
  return GetFocus() == window;
}

// ---------------------------------------------------------------- windows

bool CUserDriver::Close(WindowHandle topLevel) {
  if (!CanReach(topLevel, "close")) return false;
  if (GetParent(topLevel)) return Fail("close: " + Describe(topLevel) + " is not a top-level window");
  // The close is only queued; the window handles it once a loop runs.
  return PostMessage(topLevel, kMsgClose);
}

bool CUserDriver::AnswerMessageBox(int buttonId) {
  WindowHandle box = MessageBoxWindow();
  if (!box) return Fail("answer message box: no message box is shown");
  WindowHandle button = GetDialogItem(box, buttonId);
  if (!button) return Fail("answer message box: " + Describe(box) + " has no button " + std::to_string(buttonId));
  return Click(button);
}

// ---------------------------------------------------------------- steps and waiting

CUserDriver& CUserDriver::Then(Step step) {
  // With no ready condition the step runs at the first idle that reaches it, so its patience of
  // zero is never consulted.
  steps_.push_back({std::move(step), nullptr, {}, std::nullopt});
  return *this;
}

CUserDriver& CUserDriver::ThenWhen(std::function<bool()> ready, Step step, std::chrono::milliseconds patience) {
  // The waiting time starts empty: patience counts from the first time the condition is found
  // false, not from when the step was scripted.
  steps_.push_back({std::move(step), std::move(ready), patience, std::nullopt});
  return *this;
}

bool CUserDriver::OnIdle(std::optional<std::chrono::milliseconds>& recheck) {
  return RunNextStep(/*mayStall=*/true, recheck);
}

// Returns true when it ran a step or ended a modal loop, false when there was nothing to do yet.
// Only the front step is examined, so a waiting step holds back all those behind it and the script
// keeps its order.
bool CUserDriver::RunNextStep(bool mayStall, std::optional<std::chrono::milliseconds>& recheck) {
  while (!steps_.empty()) {
    Pending& next = steps_.front();
    if (next.ready && !next.ready()) {
      auto now = std::chrono::steady_clock::now();
      if (!next.waitingSince) next.waitingSince = now;
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - *next.waitingSince);
      if (waited < next.patience) {
        // Look again soon: what the step waits for may come without a message.
        recheck = std::min(next.patience - waited, std::chrono::milliseconds(50));
        return false;
      }
      Fail("a step waited " + std::to_string(waited.count()) + " ms for its condition, in vain");
      // Dropping the step lets the next one have its turn within the same call.
      steps_.pop_front();
      continue;
    }
    // The step is moved out and removed before it runs, because it may open a modal loop whose
    // idle calls come back here. Left in front, it would be started again. The reference next is
    // invalid after the removal.
    Step step = std::move(next.step);
    steps_.pop_front();
    step(*this);
    return true;
  }
  // Reached only with an empty script, so a step still waiting for its condition postpones the
  // stall. WaitUntil passes false for mayStall, since its caller can still act once it returns.
  if (WindowHandle modal = GetModalWindow(); modal && mayStall) {
    stalled_ = true;
    Fail("the script ran out while " + Describe(modal) + " was waiting for the user");
    EndModal(modal, kStalledResult);
    return true;
  }
  return false;
}

// Tests the condition before every turn and once more at the end, so a maxTurns of 0 just
// evaluates it.
bool CUserDriver::WaitUntil(const std::function<bool()>& condition, int maxTurns) {
  for (int turn = 0; turn < maxTurns; ++turn) {
    if (condition()) return true;
    if (auto m = PeekMessage(PeekMode::Remove)) {
      if (m->message == kMsgQuit) {
        // Puts the quit message back with its exit code so that the enclosing loop sees it too,
        // then stops pumping.
        PostQuitMessage(static_cast<int>(m->wParam));
        break;
      }
      ProcessMessage(*m);
    } else {
      // The recheck delay goes unused here, as each turn polls again anyway.
      std::optional<std::chrono::milliseconds> recheck;
      // A backend with a display brings in what a person did meanwhile.
      if (!RunNextStep(/*mayStall=*/false, recheck)) GetBackend().PumpInput();
    }
  }
  return condition();
}

// Messages posted by the handlers during the drain are processed as well, until the queue is empty
// or the turns run out.
void CUserDriver::Drain(int maxTurns) {
  for (int turn = 0; turn < maxTurns; ++turn) {
    auto m = PeekMessage(PeekMode::Remove);
    if (!m) return;
    if (m->message == kMsgQuit) {
      PostQuitMessage(static_cast<int>(m->wParam));
      return;
    }
    ProcessMessage(*m);
  }
}

// One failure per line, empty when there are none. Unlike TakeFailures it leaves the list in
// place.
std::string CUserDriver::FailureText() const {
  std::string out;
  for (const std::string& f : failures_) out += f + "\n";
  return out;
}

}  // namespace windowing::testing
