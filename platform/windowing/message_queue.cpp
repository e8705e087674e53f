// Messages: sending, the per-thread queues, hooks, timers and modal loops.
#include <algorithm>

#include "windowing/internal.h"

namespace windowing {
namespace internal {
namespace {

// A filter lets through messages for that window and its descendants; kNoWindow lets everything
// through.
bool Matches(const Message& m, WindowHandle filter) {
  return filter == kNoWindow || m.window == filter || IsDescendant(m.window, filter);
}

bool IsKeyboardMessage(std::uint32_t message) {
  return message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar;
}

// The next message by the queue's priorities: posted, input, quit, paint,
// timers. Keyboard input without a window goes to the window that has the
// focus when it is taken, as keys typed ahead reach whoever has the focus then.
std::optional<Message> Take(ThreadQueue& q, PeekMode mode, WindowHandle filter) {
  // The lock covers the queued messages and the quit flag, so finding and removing a message is
  // one step for other posting threads.
  std::unique_lock lock(q.mutex);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, filter)) continue;
    Message m = *it;
    if (mode == PeekMode::Remove) q.posted.erase(it);
    return m;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    Message m = *it;
    // The focus is filled in on the copy only. A message that is merely looked at keeps no window
    // in the queue, and can still go elsewhere if the focus moves before it is removed.
    if (!m.window && IsKeyboardMessage(m.message)) m.window = q.focus;
    if (!Matches(m, filter)) continue;
    if (mode == PeekMode::Remove) q.input.erase(it);
    return m;
  }
  // Quit is a flag, not a queue entry, so it waits until posted messages and input have been
  // taken. A filtered look never sees it and so can't swallow it.
  if (q.quitPosted && filter == kNoWindow) {
    Message m{kNoWindow, kMsgQuit, static_cast<std::uintptr_t>(q.quitCode), 0};
    if (mode == PeekMode::Remove) q.quitPosted = false;
    return m;
  }
  // Snapshots are taken so that the window checks below can run without holding the queue's lock.
  std::vector<WindowHandle> invalid(q.invalid.begin(), q.invalid.end());
  std::vector<Timer> timers = q.timers;
  lock.unlock();
  // Paint and timer messages stay generated until handled, as a screen would
  // keep asking to repaint; looking at them changes nothing.
  for (WindowHandle w : invalid) {
    if (!IsWindow(w)) continue;
    Message m{w, kMsgPaint, 0, 0};
    if (Matches(m, filter)) return m;
  }
  Clock::time_point now = Clock::now();
  for (const Timer& t : timers) {
    Message m{t.window, kMsgTimer, t.id, 0};
    if (t.due > now || !Matches(m, filter)) continue;
    if (mode == PeekMode::Remove) {
      std::lock_guard relock(q.mutex);
      // The timer is looked up again since it may have been killed while the lock was free. The
      // next due time counts from now, not from the missed one: a 100 ms timer due at 1000 but
      // taken at 1350 is next due at 1450, with no burst to catch up.
      for (Timer& live : q.timers)
        if (live.window == t.window && live.id == t.id) live.due = now + live.interval;
    }
    return m;
  }
  return std::nullopt;
}

// Waits for something to do: the backend's idle work first, then a post from
// another thread or the next timer.
void WaitForWork(ThreadQueue& q) {
  std::optional<std::chrono::milliseconds> recheck;
  IWindowBackend& backend = GetBackend();
  // Idle work that did something returns at once, so the caller looks at the queue again before
  // anything sleeps.
  if (backend.RunIdle(recheck)) return;
  std::unique_lock lock(q.mutex);
  auto ready = [&] { return !q.posted.empty() || !q.input.empty() || q.quitPosted || !q.invalid.empty(); };
  if (ready()) return;
  // The wait ends at the earlier of the backend's recheck time and the first timer: a recheck in
  // 50 ms and a timer due in 20 ms give 20 ms. With neither there is no time limit.
  std::optional<Clock::time_point> next;
  if (recheck) next = Clock::now() + *recheck;
  for (const Timer& t : q.timers) next = next ? std::min(*next, t.due) : t.due;
  // A backend with an event loop waits in it: input arrives there, and the
  // posts of other threads wake it (WakeUp).
  lock.unlock();
  // The predicate takes the queue's mutex itself, which is why the lock is released before this
  // call. A false result means the backend did not wait, and the condition variable below does it.
  if (backend.Wait([&] {
        std::lock_guard relock(q.mutex);
        return ready();
      },
      next))
    return;
  lock.lock();
  // The predicate is tested under the lock before sleeping, so a post made since the unlock is not
  // missed, and a spurious wake-up goes back to sleep.
  if (next) q.wake.wait_until(lock, *next, ready);
  else q.wake.wait(lock, ready);
}

// A null queue, as for a window that can't be found, makes the post fail. Another thread's queue
// also needs WakeUp, because its thread may be sleeping in the backend's event loop, not on the
// condition variable.
bool Post(const std::shared_ptr<ThreadQueue>& q, const Message& m, bool input = false) {
  if (!q) return false;
  {
    std::lock_guard lock(q->mutex);
    (input ? q->input : q->posted).push_back(m);
  }
  q->wake.notify_all();
  if (q != CurrentQueue()) GetBackend().WakeUp();
  return true;
}

// Removes the wake-ups EndModal posted for a loop that has ended.
void DropWakeUps(ThreadQueue& q, WindowHandle window) {
  std::lock_guard lock(q.mutex);
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [&](const Message& m) { return m.window == window && m.message == kMsgNull; }),
                 q.posted.end());
}

// Starts at 1 because AddMessageHook returns 0 for an empty hook.
int nextHookId = 1;

}  // namespace

// The header is passed by address and may live on the caller's stack, which works because sending
// finishes before it returns. The result is the parent's answer, or 0 without a parent.
std::intptr_t SendNotify(WindowHandle control, NotifyHeader& header, int code) {
  RecPtr rec = Find(control);
  if (!rec || !rec->parent) return 0;
  header.from = control;
  header.idFrom = rec->id;
  header.code = code;
  return SendMessage(rec->parent, kMsgNotify, static_cast<std::uintptr_t>(rec->id),
                     reinterpret_cast<std::intptr_t>(&header));
}

void SendCommand(WindowHandle control, int code) {
  RecPtr rec = Find(control);
  if (!rec) return;
  // A window without a parent reports to its owner instead; with neither, the command is dropped.
  WindowHandle target = rec->parent ? rec->parent : rec->owner;
  if (!target) return;
  SendMessage(target, kMsgCommand, MakeCommandParam(rec->id, code), static_cast<std::intptr_t>(control));
}

}  // namespace internal

using namespace internal;

// ---------------------------------------------------------------- sending

std::intptr_t SendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  RecPtr rec = Find(window);
  if (!rec || !rec->proc) return 0;
  if (rec->queue != CurrentQueue()) return 0;   // cross-thread sends are not supported
  WindowProc proc = rec->proc;   // the procedure may replace itself or destroy the window
  return proc(window, message, wParam, lParam);
}

std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t,
                            std::intptr_t lParam) {
  RecPtr rec = Find(window);
  if (!rec) return 0;
  switch (message) {
    case kMsgNcCreate:
      return 1;
    case kMsgSetText:
      // Text messages carry a pointer to a std::u16string in lParam. A null pointer leaves the
      // text as it is when setting, and when getting asks for the length alone.
      if (lParam) rec->text = *reinterpret_cast<const std::u16string*>(lParam);
      NotifyBackend(window, WindowChange::Text);
      InvalidateWindow(window);
      return 1;
    case kMsgGetText:
      if (lParam) *reinterpret_cast<std::u16string*>(lParam) = rec->text;
      return static_cast<std::intptr_t>(rec->text.size());
    case kMsgClose:
      DestroyWindow(window);
      return 0;
    case kMsgPaint: {
      // A control asks its parent for its colours, as a real one would before drawing.
      PaintColors colors;
      if (rec->className == kEditClass || rec->className == kListBoxClass || rec->className == kListViewClass ||
          rec->className == kComboListClass)
        colors.background = 0xFFFFFF;
      // A dialog asks itself for its own background.
      WindowHandle asked = rec->parent ? rec->parent : (rec->dialog ? window : kNoWindow);
      // The asked window may change the colours through the pointer. Its handler may also destroy
      // this window, so the record is looked up again before the result is stored.
      if (asked) SendMessage(asked, kMsgCtlColor, reinterpret_cast<std::uintptr_t>(&colors), window);
      if (RecPtr again = Find(window)) {
        again->lastColors = colors;
        again->paintCount++;
        std::lock_guard lock(again->queue->mutex);
        // Leaving the invalid set is what stops Take from producing another paint message for this
        // window.
        again->queue->invalid.erase(window);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- queue

bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return Post(QueueOf(window), {window, message, wParam, lParam});
}

bool PostInputMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Only keyboard input may come without a window, since Take can give it the focus window; other
  // input without a target is refused.
  if (!window) {
    if (!IsKeyboardMessage(message)) return false;
    return Post(CurrentQueue(), {kNoWindow, message, wParam, lParam}, true);
  }
  return Post(QueueOf(window), {window, message, wParam, lParam}, true);
}

bool PostThreadMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return Post(CurrentQueue(), {kNoWindow, message, wParam, lParam});
}

// Sets a flag, so a second call before the quit is taken replaces the exit code and still yields a
// single quit message.
void PostQuitMessage(int exitCode) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  {
    std::lock_guard lock(q->mutex);
    q->quitPosted = true;
    q->quitCode = exitCode;
  }
  q->wake.notify_all();
}

std::optional<Message> PeekMessage(PeekMode mode, WindowHandle window) {
  return Take(*CurrentQueue(), mode, window);
}

// Blocks until there is a message and returns false for quit alone. `out` is filled in that case
// too, with the exit code in wParam, which RunModalLoop relies on.
bool GetMessage(Message& out) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  for (;;) {
    if (auto m = Take(*q, PeekMode::Remove, kNoWindow)) {
      out = *m;
      return m->message != kMsgQuit;
    }
    WaitForWork(*q);
  }
}

bool TranslateMessage(const Message& message) {
  if (message.message != kMsgKeyDown) return false;
  char16_t ch = 0;
  switch (message.wParam) {
    case kKeyReturn: ch = u'\r'; break;
    case kKeyEscape: ch = 0x1B; break;
    case kKeyTab: ch = u'\t'; break;
    case kKeyBack: ch = 0x08; break;
    case kKeySpace: ch = u' '; break;
    default:
      if ((message.wParam >= '0' && message.wParam <= '9') || (message.wParam >= 'A' && message.wParam <= 'Z'))
        ch = static_cast<char16_t>(message.wParam);
  }
  if (!ch) return false;
  // The character is posted, and posted messages are taken before input, so it is handled before
  // the next key typed ahead.
  return PostMessage(message.window, kMsgChar, ch, 0);
}

std::intptr_t DispatchMessage(const Message& message) {
  // Messages posted to the thread have no window and end here; only the hooks in ProcessMessage
  // can react to them.
  if (!message.window || !IsWindow(message.window)) return 0;
  std::intptr_t result = SendMessage(message.window, message.message, message.wParam, message.lParam);
  if (message.message == kMsgPaint) {
    // A procedure that does not paint must not be asked forever.
    if (std::shared_ptr<ThreadQueue> q = QueueOf(message.window)) {
      std::lock_guard lock(q->mutex);
      q->invalid.erase(message.window);
    }
  }
  return result;
}

// Offers a message to the thread's hooks, then to the pre-translate hooks from its window up
// through the parents, then to dialog keys, and only then translates and dispatches it. True means
// one of them consumed it and the window never got it.
bool ProcessMessage(const Message& message) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  // Iterates over a copy, so a hook may add or remove hooks while it runs; the change counts from
  // the next message.
  for (auto hooks = q->hooks; auto& [id, hook] : hooks)
    if (hook && hook(message)) return true;
  for (WindowHandle w = message.window; w; w = GetParent(w)) {
    RecPtr rec = Find(w);
    if (!rec) break;
    if (MessageHook hook = rec->preTranslate; hook && hook(message)) return true;
  }
  if (HandleDialogKey(message)) return true;
  TranslateMessage(message);
  DispatchMessage(message);
  return false;
}

bool DispatchOnePendingMessage() {
  // Looks before removing, so a close or quit stays queued for the main loop to handle. Messages
  // taken here skip the hooks and dialog keys.
  auto m = PeekMessage(PeekMode::Keep);
  if (!m || m->message == kMsgClose || m->message == kMsgQuit) return false;
  auto taken = PeekMessage(PeekMode::Remove);
  if (!taken) return false;
  TranslateMessage(*taken);
  DispatchMessage(*taken);
  return true;
}

std::size_t PendingMessageCount() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  // Counts queued entries only; a pending quit, paints and due timers are generated on demand and
  // not included.
  return q->posted.size() + q->input.size();
}

int AddMessageHook(MessageHook hook) {
  if (!hook) return 0;
  int id = nextHookId++;
  CurrentQueue()->hooks.emplace_back(id, std::move(hook));
  return id;
}

bool RemoveMessageHook(int hookId) {
  auto& hooks = CurrentQueue()->hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.first == hookId; });
  if (it == hooks.end()) return false;
  hooks.erase(it);
  return true;
}

bool SetPreTranslateHook(WindowHandle window, MessageHook hook) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->preTranslate = std::move(hook);
  return true;
}

bool SetTimer(WindowHandle window, std::uintptr_t timerId, std::chrono::milliseconds interval) {
  std::shared_ptr<ThreadQueue> q = QueueOf(window);
  if (!q || interval.count() < 0) return false;
  {
    std::lock_guard lock(q->mutex);
    Clock::time_point due = Clock::now() + interval;
    for (Timer& t : q->timers) {
      // The same window and id restart the existing timer with the new interval, so there is one
      // entry per pair and KillTimer needs to remove only one.
      if (t.window == window && t.id == timerId) {
        t.interval = interval;
        t.due = due;
        return true;
      }
    }
    q->timers.push_back({window, timerId, interval, due});
  }
  q->wake.notify_all();
  return true;
}

bool KillTimer(WindowHandle window, std::uintptr_t timerId) {
  std::shared_ptr<ThreadQueue> q = QueueOf(window);
  if (!q) return false;
  std::lock_guard lock(q->mutex);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == timerId; });
  if (it == q->timers.end()) return false;
  q->timers.erase(it);
  return true;
}

// ---------------------------------------------------------------- modal loops

std::intptr_t RunModalLoop(WindowHandle window) {
  RecPtr rec = Find(window);
  if (!rec || rec->queue != CurrentQueue()) return -1;
  std::shared_ptr<ThreadQueue> q = rec->queue;
  if (rec->endModal) {
    // Ended before its loop began (during kMsgInitDialog): never shown.
    rec->endModal = false;
    DropWakeUps(*q, window);
    return rec->modalResult;
  }

  WindowHandle owner = GetTopLevel(rec->owner);
  // Remembers whether this loop disabled the owner. An owner already disabled, for example by an
  // outer modal loop, is not enabled again on the way out.
  bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, false);
  WindowHandle previousFocus = GetFocus();

  q->modalStack.push_back(window);
  ShowWindow(window, true);
  // A focus already inside the window is kept, so a choice made while it was being set up
  // survives. Otherwise the first direct child that is a tab stop and accepts input gets it, or
  // the window itself.
  if (!IsDescendant(GetFocus(), window)) {
    WindowHandle first = kNoWindow;
    for (WindowHandle child : GetChildren(window))
      if ((GetWindowStyle(child) & kStyleTabStop) && AcceptsInput(child)) { first = child; break; }
    SetFocus(first ? first : window);
  }

  std::intptr_t result = -1;
  for (;;) {
    // Looked up on every round because any message handled below may have destroyed the window.
    RecPtr live = Find(window);
    if (!live) break;
    if (live->endModal) {
      result = live->modalResult;
      live->endModal = false;
      break;
    }
    Message m;
    if (!GetMessage(m)) {
      PostQuitMessage(static_cast<int>(m.wParam));   // for the loop outside
      break;
    }
    ProcessMessage(m);
  }
  auto& stack = q->modalStack;
  stack.erase(std::remove(stack.begin(), stack.end(), window), stack.end());
  // A wake-up can still be queued here, when the flag was seen before the message was taken or
  // EndModal ran more than once.
  DropWakeUps(*q, window);
  // The owner comes back before the window goes, so the focus can return to it.
  if (disabledOwner && IsWindow(owner)) EnableWindow(owner, true);
  if (IsWindow(window)) ShowWindow(window, false);
  if (previousFocus && AcceptsInput(previousFocus)) SetFocus(previousFocus);
  return result;
}

// Only records the result; RunModalLoop hides the window once the current message is done. Called
// before the loop starts, it makes the loop return at once.
bool EndModal(WindowHandle window, std::intptr_t result) {
  RecPtr rec = Find(window);
  if (!rec) return false;
  rec->endModal = true;
  rec->modalResult = result;
  // Wake the loop, which only looks at the flag between messages.
  return PostMessage(window, kMsgNull);
}

WindowHandle GetModalWindow() {
  // Searched from the innermost loop outwards, skipping windows already destroyed whose loop has
  // not yet unwound.
  auto& stack = CurrentQueue()->modalStack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (IsWindow(*it)) return *it;
  return kNoWindow;
}

int GetModalDepth() { return static_cast<int>(CurrentQueue()->modalStack.size()); }

}  // namespace windowing
