/*
 * windowing_c.h: the window system (libwindowing) for a host written in C.
 *
 * What it covers
 *   What a host must do with the window system to load the plug-in: set it up
 *   at the screen's density, make its main window, run or pump the message
 *   queue of its user-interface thread, and offer every message to the
 *   plug-in's message hook (host service 20/69). Everything else (dialogs,
 *   controls, the File page's panes) the plug-in does itself through the C++
 *   interface of the same library (windowing.h); since both sides link this one
 *   shared library, a window handle means the same in the host and in the
 *   plug-in, and one queue serves both.
 *
 * Rules
 *   - Call everything from the host's user-interface thread (the thread that
 *     loads the plug-in), except WsPostMessage, which any thread may call.
 *   - A WsWindow is the same number as the SDK's PhWindow; 0 means none.
 *   - Texts are UTF-16, NUL-terminated (the SDK's PhWChar).
 *   - Results: 1 for success, 0 for failure (an unknown window, a null hook).
 *   - Nothing here prints.
 */
#ifndef WINDOWING_C_H
#define WINDOWING_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#define WS_API __attribute__((visibility("default")))

typedef uintptr_t WsWindow;

/* One message of the queue, as the message hooks and the plug-in's
 * pre-translate callback see it (the SDK's "window system's message record"). */
typedef struct WsMessage {
  WsWindow window;  /* the window it is for; 0 for a thread message */
  uint32_t message; /* WS_MSG_* or a class's own number from WS_MSG_USER */
  uintptr_t wParam;
  intptr_t lParam;
} WsMessage;

#define WS_MSG_CLOSE 0x0010
#define WS_MSG_USER 0x0400

/* Sets the window system up for the calling thread at `screenDpi` dots per
 * inch (96 is the usual density, 144 and above is high density); 0 keeps the
 * density the backend found. Call it before the plug-in is loaded: the
 * plug-in reads the density once, when it first needs it. Returns 1. */
WS_API int WsInitialize(int screenDpi);
/* The screen's horizontal density, as the plug-in sees it. */
WS_API int WsGetScreenDpi(void);

/* Makes the host's main window: a visible top-level window with a caption
 * and a system menu at (0, 0), `width` by `height` pixels, of window class
 * `className` (registered here with the default procedure when it is new).
 * This is the window host service 20/36 answers. 0 on failure. */
WS_API WsWindow WsCreateMainWindow(const char *className, const char16_t *caption, int width, int height);
/* Destroys a window and everything it owns. */
WS_API int WsDestroyWindow(WsWindow window);

/* Queues a message for `window` (any thread). */
WS_API int WsPostMessage(WsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* Handles, the way every loop of the system does (hooks first), at most
 * `maxMessages` messages that are already waiting, without blocking. A quit
 * message stops it and stays queued for the loop that runs the queue.
 * Returns how many it handled. */
WS_API int WsPumpMessages(int maxMessages);
/* Shows `main` and runs the queue until WsEndMainLoop ends the loop (the
 * plug-in's modal dialogs nest inside it). Returns the value given to
 * WsEndMainLoop, -1 when the window was destroyed or a quit message came first. */
WS_API intptr_t WsRunMainLoop(WsWindow main);
WS_API int WsEndMainLoop(WsWindow main, intptr_t result);

/* A message hook: called with its context for every message the queue
 * handles, before the message reaches its window; non-zero takes the message
 * (it goes no further). The signature is the SDK's PhPreTranslateFn, so a
 * host may pass the plug-in's pre-translate callback as it stands (context 0,
 * the callback's reserved word) or a function of its own that reads the
 * plug-in's record. */
typedef int (*WsMessageHookFn)(uintptr_t context, const void *message /* const WsMessage* */);
/* Returns the hook's id (non-zero), 0 for a null hook. */
WS_API int WsAddMessageHook(WsMessageHookFn hook, uintptr_t context);
/* Removes a hook; 0 when the id is unknown. */
WS_API int WsRemoveMessageHook(int hookId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WINDOWING_C_H */
