/*
 * A host written in C against the two installed headers alone: it sets the
 * window system up, makes its main window, loads the plug-in module, runs its
 * handshake, registration, initialisation and UI-ready callbacks, passes
 * queued messages to the plug-in's message hook, and unloads it.
 *
 *   c_host MODULE   -> exit status 0 when every step held; otherwise the
 *                      step that failed is on stderr.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "plugin_host_sdk.h"
#include "windowing_c.h"

#define HOST_DPI 144
#define PLUGIN_ID 7

static WsWindow g_main;
static PhHostCore g_core;
static PhRegisterFn g_register;
static int g_declaredSdk;
static char g_name[128];
static PhInitFn g_init;
static PhUnloadFn g_unload;
static PhUiCallbackRecord g_ui;
static int g_hasUi;
static PhMessageHookRecord *g_hook;
static int g_hookId;
static int g_offered;      /* messages offered to the plug-in's pre-translate callback */
static int g_unknownAsked; /* lookups this host answered with NULL */
static int g_filePage;     /* stands for the File page host: the plug-in only tests it for NULL */

static int failures;
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "c_host: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

/* ---- the few services this host offers --------------------------------- */

static PhWindow MainWindow(void) { return g_main; }
static int HasRibbon(void) { return 1; }
static PhFilePage FilePage(int reserved) {
  (void)reserved;
  return (PhFilePage)&g_filePage;
}

/* The plug-in's record is read at every message, as the host contract says. */
static int OfferToPlugin(uintptr_t context, const void *message) {
  const PhMessageHookRecord *record = (const PhMessageHookRecord *)context;
  ++g_offered;
  return record->preTranslate && record->preTranslate(0, message) != 0;
}

/* The host's own hook: its "close" message ends the main loop with 42. */
#define HOST_MSG_CLOSE (WS_MSG_USER + 9)
static int EndOnClose(uintptr_t context, const void *message) {
  const WsMessage *m = (const WsMessage *)message;
  if (m->window != (WsWindow)context || m->message != HOST_MSG_CLOSE) return 0;
  WsEndMainLoop(m->window, 42);
  return 1;
}

static int RegisterMessageHook(PhMessageHookRecord *record) {
  if (!record || record->size != PH_MESSAGE_HOOK_RECORD_SIZE || g_hook) return 0;
  g_hook = record;
  g_hookId = WsAddMessageHook(&OfferToPlugin, (uintptr_t)record);
  return g_hookId != 0;
}

/* The services' own types, so a wrong signature does not compile. */
static const PhSvc_20_36 kMainWindow = &MainWindow;
static const PhSvc_20_60 kHasRibbon = &HasRibbon;
static const PhSvc_20_80 kFilePage = &FilePage;
static const PhSvc_20_69 kRegisterMessageHook = &RegisterMessageHook;

static void *Lookup(int category, int selector, int pluginId) {
  if (pluginId != PLUGIN_ID) return NULL;
  if (category == 20 && selector == 36) return (void *)kMainWindow;
  if (category == 20 && selector == 60) return (void *)kHasRibbon;
  if (category == 20 && selector == 80) return (void *)kFilePage;
  if (category == 20 && selector == 69) return (void *)kRegisterMessageHook;
  ++g_unknownAsked;
  return NULL;
}

/* ---- the handshake and registration records' functions ----------------- */

static void SetRegister(PhHandshakeRecord *record, PhRegisterFn fn) {
  (void)record;
  g_register = fn;
}
static PhHostCore *GetCore(void) { return &g_core; }
static int GetPluginId(PhHandshakeRecord *record) {
  (void)record;
  return PLUGIN_ID;
}
static void DeclareVersion(PhHandshakeRecord *record, int version) {
  (void)record;
  g_declaredSdk = version;
}

static void SetNames(PhRegistrationRecord *record, const char *name, const PhWChar *displayName) {
  (void)record;
  (void)displayName;
  snprintf(g_name, sizeof g_name, "%s", name ? name : "");
}
static void SetCallback(PhRegistrationRecord *record, PhSimpleCallbackFn fn) {
  (void)record;
  (void)fn;
}
static void SetInit(PhRegistrationRecord *record, PhInitFn fn) {
  (void)record;
  g_init = fn;
}
static void SetUi(PhRegistrationRecord *record, const PhUiCallbackRecord *ui) {
  (void)record;
  if (!ui || ui->size != PH_UI_CALLBACK_RECORD_SIZE) return;
  g_ui = *ui; /* the plug-in may build it on its stack */
  g_hasUi = 1;
}
static void SetUnload(PhRegistrationRecord *record, PhUnloadFn fn) {
  (void)record;
  g_unload = fn;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: c_host MODULE\n");
    return 2;
  }
  CHECK(WsInitialize(HOST_DPI) == 1);
  CHECK(WsGetScreenDpi() == HOST_DPI);
  g_main = WsCreateMainWindow("CHostFrame", u"C host", 800, 600);
  CHECK(g_main != 0);

  void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "c_host: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  PhPlugInMainFn entry = (PhPlugInMainFn)dlsym(module, PH_PLUGIN_MAIN_SYMBOL);
  CHECK(entry != NULL);
  if (!entry) return 1;

  int version = 0x20000; /* newer than the plug-in: it answers its own */
  PhHandshakeFn handshake = NULL;
  CHECK(entry(&version, &handshake) == 1);
  CHECK(version == PH_INTERFACE_VERSION);
  CHECK(handshake != NULL);
  if (!handshake) return 1;

  g_core.size = sizeof g_core;
  g_core.lookup = &Lookup;
  PhHandshakeRecord hs;
  memset(&hs, 0, sizeof hs);
  hs.size = sizeof hs;
  hs.setRegisterCallback = &SetRegister;
  hs.getHostCore = &GetCore;
  hs.getPluginId = &GetPluginId;
  hs.declareVersion = &DeclareVersion;
  CHECK(handshake(version, &hs) == 1);
  CHECK(g_declaredSdk == PH_SDK_VERSION);
  CHECK(g_register != NULL);
  if (!g_register) return 1;

  PhRegistrationRecord reg;
  memset(&reg, 0, sizeof reg);
  reg.size = sizeof reg;
  reg.setNames = &SetNames;
  reg.setCallback1 = &SetCallback;
  reg.setCallback2 = &SetCallback;
  reg.setInitCallback = &SetInit;
  reg.setUiCallbacks = &SetUi;
  reg.setUnloadCallback = &SetUnload;
  CHECK(g_register(version, &reg) == 1);
  CHECK(g_name[0] != '\0');
  CHECK(g_init != NULL && g_unload != NULL && g_hasUi && g_ui.uiReady != NULL);
  if (!g_init || !g_unload) return 1;

  /* A ribbon and a File page: the plug-in initialises and registers its hook. */
  CHECK(g_init() == 1);
  CHECK(g_hook != NULL && g_hookId != 0);
  if (g_hasUi && g_ui.uiReady) g_ui.uiReady();

  /* Queued messages reach the plug-in's hook before their window. */
  CHECK(WsPostMessage(g_main, WS_MSG_USER + 1, 0, 0) == 1);
  CHECK(WsPostMessage(g_main, WS_MSG_USER + 2, 0, 0) == 1);
  int handled = WsPumpMessages(100);
  CHECK(handled >= 2);
  CHECK(g_offered >= 2);

  /* The main loop runs the queue, the plug-in's hook included, until ended. */
  int closeHook = WsAddMessageHook(&EndOnClose, g_main);
  CHECK(closeHook != 0);
  int offeredBeforeLoop = g_offered;
  CHECK(WsPostMessage(g_main, WS_MSG_USER + 4, 0, 0) == 1);
  CHECK(WsPostMessage(g_main, HOST_MSG_CLOSE, 0, 0) == 1);
  CHECK(WsRunMainLoop(g_main) == 42);
  CHECK(g_offered >= offeredBeforeLoop + 1);
  CHECK(WsRemoveMessageHook(closeHook) == 1);

  CHECK(g_unload() == 1);
  CHECK(WsRemoveMessageHook(g_hookId) == 1);
  int offeredBefore = g_offered;
  CHECK(WsPostMessage(g_main, WS_MSG_USER + 3, 0, 0) == 1);
  WsPumpMessages(100);
  CHECK(g_offered == offeredBefore);

  CHECK(dlclose(module) == 0);
  CHECK(WsDestroyWindow(g_main) == 1);
  printf("c_host: loaded, initialised and unloaded %s (%d messages offered to its hook, %d services not offered)\n",
         g_name, offeredBefore, g_unknownAsked);
  return failures ? 1 : 0;
}
