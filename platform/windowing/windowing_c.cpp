// The C interface of windowing_c.h over the C++ window system.
#include "windowing/windowing_c.h"

#include <cstddef>
#include <optional>
#include <type_traits>

#include "windowing/windowing.h"

// A WsMessage is handed out as the windowing::Message it is: the two must
// keep one layout.
static_assert(std::is_standard_layout_v<windowing::Message>);
static_assert(sizeof(WsMessage) == sizeof(windowing::Message));
static_assert(offsetof(WsMessage, window) == offsetof(windowing::Message, window));
static_assert(offsetof(WsMessage, message) == offsetof(windowing::Message, message));
static_assert(offsetof(WsMessage, wParam) == offsetof(windowing::Message, wParam));
static_assert(offsetof(WsMessage, lParam) == offsetof(windowing::Message, lParam));
static_assert(WS_MSG_CLOSE == windowing::kMsgClose && WS_MSG_USER == windowing::kMsgUser);
// Handles pass through the functions below without a cast, so the C type has to be the very same
// type, not just one of equal size.
static_assert(std::is_same_v<WsWindow, windowing::WindowHandle>);

extern "C" {

int WsInitialize(int screenDpi) {
  // A zero or negative density leaves the current one alone, and the call still returns 1.
  if (screenDpi > 0) windowing::SetScreenDpi(screenDpi);
  return 1;
}

int WsGetScreenDpi(void) { return windowing::GetScreenDpi(); }

WsWindow WsCreateMainWindow(const char* className, const char16_t* caption, int width, int height) {
  // A size of 0 by 0 passes; a negative side or a null or empty class name gives no window.
  if (!className || !*className || width < 0 || height < 0) return windowing::kNoWindow;
  // Registering only a new name leaves an already registered class with the procedure it has.
  if (!windowing::IsWindowClassRegistered(className))
    windowing::RegisterWindowClass(className, &windowing::DefWindowProc);
  return windowing::CreateWindow(className, caption ? caption : u"",
                                 windowing::kStyleCaption | windowing::kStyleSysMenu | windowing::kStyleVisible, 0,
                                 windowing::Rect{0, 0, width, height}, windowing::kNoWindow, 0);
}

int WsDestroyWindow(WsWindow window) { return windowing::DestroyWindow(window) ? 1 : 0; }

int WsPostMessage(WsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return windowing::PostMessage(window, message, wParam, lParam) ? 1 : 0;
}

int WsPumpMessages(int maxMessages) {
  int handled = 0;
  // A limit of zero or less handles nothing and returns 0.
  while (handled < maxMessages) {
    std::optional<windowing::Message> next = windowing::PeekMessage(windowing::PeekMode::Remove);
    if (!next) break;
    // The peek has already taken the quit off the queue, so it is posted again with its exit code
    // from wParam. It isn't counted: two messages followed by a quit return 2.
    if (next->message == windowing::kMsgQuit) {
      // A quit is for the loop that runs the queue, not for a pump: put it back.
      windowing::PostQuitMessage(static_cast<int>(next->wParam));
      break;
    }
    windowing::ProcessMessage(*next);
    ++handled;
  }
  return handled;
}

intptr_t WsRunMainLoop(WsWindow main) { return windowing::RunModalLoop(main); }

int WsEndMainLoop(WsWindow main, intptr_t result) { return windowing::EndModal(main, result) ? 1 : 0; }

int WsAddMessageHook(WsMessageHookFn hook, uintptr_t context) {
  if (!hook) return 0;
  // The lambda holds copies of the hook and its context, so it needs nothing from this call after
  // the return. The hook gets the address of a windowing::Message and may read it as a WsMessage
  // because of the layout checks above.
  return windowing::AddMessageHook([hook, context](const windowing::Message& message) {
    return hook(context, &message) != 0;
  });
}

int WsRemoveMessageHook(int hookId) { return windowing::RemoveMessageHook(hookId) ? 1 : 0; }

}  // extern "C"
