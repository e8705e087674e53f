/*
 * plugin_host_sdk.h: the contract between a plug-in module and the host that
 * loads it. Plain C, so a host written in any language against this header
 * alone can load the plug-in.
 *
 * How the two meet:
 *   - The module exports one symbol, PlugInMain. The host calls it with the
 *     interface version it offers and a slot; the plug-in answers the version
 *     it speaks and puts its handshake callback into the slot.
 *   - The host calls the handshake with a handshake record, then the
 *     registration callback with a registration record. Both records are the
 *     host's; the plug-in only calls their function words.
 *   - Every facility the plug-in uses afterwards is a host service, found by
 *     (category, selector) through the lookup function of the HostCore and
 *     called at once. The plug-in looks a service up anew at every call.
 *   - Records the plug-in hands the host (UI callbacks, events, message hook,
 *     recent-file provider, place-removal handler) are arrays of pointer-sized
 *     words. Word N sits at byte offset 4*N of the 32-bit layout these records
 *     were first defined in; the first word keeps that layout's size number
 *     (28, 108, 12, 184, 16, 12) whatever the word size. The plug-in owns them
 *     and keeps them valid until its unload callback ran. The host checks the
 *     size word of each record it is handed and refuses one whose size word
 *     is not the one its service expects (the service answers 0; a UI
 *     callback record is ignored).
 *   - The message hook and the place-removal handler both carry 12: a record's
 *     kind follows from the service it is handed to (20/69 or 151/23), never
 *     from its size word alone. The size word tells a layout, not a kind.
 *
 * The life of a plug-in, as the host drives it (all on its user-interface
 * thread, one step after the other):
 *   1. PlugInMain(&version, &slot). The host offers its interface version.
 *   2. handshake(version, &handshakeRecord). During it the plug-in calls, in
 *      this order, getHostCore (+12), getPluginId (+16), declareVersion (+20)
 *      and setRegisterCallback (+8); +16 and +20 are functions of the host that
 *      the plug-in calls, once each, only from inside the handshake. A result
 *      of 0 (a version other than PH_INTERFACE_VERSION) ends the load: the
 *      host calls nothing more, not even unload.
 *   3. register(version, &registrationRecord): the plug-in hands over its
 *      names and callbacks. 0 ends the load as in step 2.
 *   4. init(). 1: the plug-in is ready and has registered its records and
 *      places. 0: it cannot work in this host (no ribbon interface, or no File
 *      page behind 20/80); it then registered nothing and added no place. The
 *      module stays loaded but passive: the reference host still calls UI
 *      ready and, at the end, unload, and a plug-in must accept both.
 *   5. uiReady() (word +20 of the UI callback record): once right after init,
 *      whatever init returned; a host may call it again, any number of times,
 *      when its user interface changed. The plug-in looks at the host's
 *      ribbon and File page anew each time. The record's other words are
 *      never called.
 *   6. unload(): once, when the host lets the module go, whenever step 3
 *      succeeded (after a declined init too). It returns 1. From then on the
 *      host calls none of the plug-in's callbacks and its lookup answers NULL
 *      to the module (its static destructors at dlclose get no service).
 *   The two simple callbacks of the registration record (+16, +20) return 1
 *   and do nothing; a host may call them at any time after step 3 or never
 *   (the reference host keeps them and never calls them).
 *
 * Callback arguments named `reserved`: the host passes 0; the plug-in ignores
 * them.
 *
 * Text: byte texts (`const char *`) are UTF-8 and NUL-terminated; wide texts
 * (`const PhWChar *`) are UTF-16 and NUL-terminated. Host strings are host
 * objects behind opaque handles; whoever creates one releases it.
 *
 * Conversions between host strings always fill a string the caller created
 * and passes in; no service creates its result string.
 *
 * Unless a comment says otherwise, an `int` result is non-zero for success
 * and a handle result is 0/NULL when the host has none.
 */
#ifndef PLUGIN_HOST_SDK_H
#define PLUGIN_HOST_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t PhWChar;
#else
#include <uchar.h>
typedef char16_t PhWChar;
#endif

/* ---- Versions ------------------------------------------------------------ */

/* The plug-in interface version both sides speak (PlugInMain, handshake, registration). */
#define PH_INTERFACE_VERSION 0x10000
/* The host SDK version the plug-in declares during the handshake. */
#define PH_SDK_VERSION 0x07030000

/* ---- Opaque handles -------------------------------------------------------- */

typedef struct PhByteString_ *PhByteString;   /* host byte string (17/x) */
typedef struct PhWideString_ *PhWideString;   /* host wide string (18/x) */
typedef struct PhBitmap_ *PhBitmap;           /* host bitmap (2/x) */
typedef struct PhDocument_ *PhDocument;       /* an open document (20/24, 26/x) */
typedef struct PhFilePage_ *PhFilePage;       /* the File page host (20/80, 151/x) */
typedef struct PhPageView_ *PhPageView;       /* one page of the File page (151/11, 166/x) */
typedef struct PhHostControl_ *PhHostControl; /* a host-drawn control (166/9, 167-169) */
typedef struct PhProgress_ *PhProgress;       /* the progress indicator (22/x) */
typedef struct PhXmlDocument_ *PhXmlDocument; /* an XML document (126/x) */
typedef struct PhXmlNode_ *PhXmlNode;         /* an element inside one (owned by the document) */

/* A window of the shared window system (libwindowing; a host in C reaches it
 * through windowing_c.h): host and plug-in live in one window tree, so a
 * window handle means the same on both sides (the same number as WsWindow). */
typedef uintptr_t PhWindow;
/* Resource handle from 21/0, provider handle from 20/143, removal-handler
 * handle from 151/23, cursor from 30/0. 0 means none. */
typedef uintptr_t PhHandle;

/* ---- The plug-in module and its resources ----------------------------------
 * The "module instance" the plug-in passes to 2/50 and 21/0 points at this
 * record inside the module. The host reads the plug-in's resources (string
 * table, images, dialog templates, the busy animation) through `find`, never
 * from files beside the module. */
enum PhResourceType {
  PH_RESOURCE_STRING = 6,  /* one UTF-16 string of the string table, no NUL */
  PH_RESOURCE_DIALOG = 5,  /* a dialog template (platform/windowing's DialogTemplate) */
  PH_RESOURCE_PNG = 100,   /* a PNG image */
  PH_RESOURCE_GIF = 101,   /* an animated GIF */
  PH_RESOURCE_ICON = 102   /* an icon, as a PNG image */
};

typedef struct PhModule {
  uintptr_t size; /* sizeof(PhModule) */
  /* The bytes of resource (type, id) and their length, or NULL when absent.
   * The bytes live as long as the module is loaded. */
  const void *(*find)(int type, int id, size_t *length);
} PhModule;

/* ---- Entry point and host records --------------------------------------- */

/* The service lookup: the address of service (category, selector) for the
 * plug-in with that id, or NULL when the host does not offer it (the plug-in
 * then skips the call and takes a zero result). The plug-in calls it anew
 * before every service call, from the handshake on, in its callbacks and in
 * its unload callback; it keeps no address it was given. So the HostCore
 * record and its lookup function must stay valid from the handshake until
 * the unload callback has returned; after that the plug-in makes no lookup
 * that needs an answer. */
typedef void *(*PhLookupFn)(int category, int selector, int pluginId);

/* Handed over during the handshake (getHostCore); word 1 is the service lookup. */
typedef struct PhHostCore {
  /* sizeof(PhHostCore) as the host was built. The plug-in does not read it;
   * a host fills it so a later plug-in can tell the layout. */
  uintptr_t size;
  PhLookupFn lookup;
} PhHostCore;

typedef struct PhHandshakeRecord PhHandshakeRecord;
typedef struct PhRegistrationRecord PhRegistrationRecord;
typedef struct PhUiCallbackRecord PhUiCallbackRecord;

typedef int (*PhHandshakeFn)(int version, PhHandshakeRecord *record);
typedef int (*PhRegisterFn)(int version, PhRegistrationRecord *record);
typedef int (*PhInitFn)(void);
typedef int (*PhUnloadFn)(void);
typedef int (*PhSimpleCallbackFn)(void);

/* PlugInMain(version in/out, slot for the handshake callback) -> 1.
 * The plug-in writes back the smaller of the offered version and the one it speaks. */
typedef int (*PhPlugInMainFn)(int *version, PhHandshakeFn *handshakeSlot);
#define PH_PLUGIN_MAIN_SYMBOL "PlugInMain"

/* The host's handshake record (byte offsets of the 32-bit layout: +8 .. +20).
 * It only has to live for the handshake call. */
struct PhHandshakeRecord {
  uintptr_t size; /* word 0: sizeof(PhHandshakeRecord); the plug-in does not read it */
  uintptr_t reserved1;                                          /* word 1 */
  void (*setRegisterCallback)(PhHandshakeRecord *, PhRegisterFn); /* word 2, +8 */
  PhHostCore *(*getHostCore)(void);                              /* word 3, +12 */
  int (*getPluginId)(PhHandshakeRecord *);                       /* word 4, +16 */
  void (*declareVersion)(PhHandshakeRecord *, int version);      /* word 5, +20 */
};

/* The host's registration record (+12 .. +32). It only has to live for the
 * registration call: the host keeps what the plug-in sets through it. */
struct PhRegistrationRecord {
  uintptr_t size; /* word 0: sizeof(PhRegistrationRecord); the plug-in does not read it */
  uintptr_t reserved1;                                                  /* word 1 */
  uintptr_t reserved2;                                                  /* word 2 */
  /* +12: the module's internal name and its display name. */
  void (*setNames)(PhRegistrationRecord *, const char *name, const PhWChar *displayName);
  void (*setCallback1)(PhRegistrationRecord *, PhSimpleCallbackFn);     /* +16 */
  void (*setCallback2)(PhRegistrationRecord *, PhSimpleCallbackFn);     /* +20 */
  void (*setInitCallback)(PhRegistrationRecord *, PhInitFn);            /* +24 */
  /* +28: the host copies what it needs; the plug-in keeps the record alive anyway. */
  void (*setUiCallbacks)(PhRegistrationRecord *, const PhUiCallbackRecord *);
  void (*setUnloadCallback)(PhRegistrationRecord *, PhUnloadFn);        /* +32 */
};

/* ---- Records the plug-in hands the host ----------------------------------- */

#define PH_UI_CALLBACK_RECORD_SIZE 28
#define PH_APP_EVENT_RECORD_SIZE 108
#define PH_MESSAGE_HOOK_RECORD_SIZE 12
#define PH_DOCUMENT_EVENT_RECORD_SIZE 184
#define PH_RECENT_PROVIDER_RECORD_SIZE 16
#define PH_REMOVAL_HANDLER_RECORD_SIZE 12

typedef void (*PhNotifyFn)(void);

/* UI callbacks (28): +4..+16 and +24 unused by this plug-in, +20 "UI ready". */
struct PhUiCallbackRecord {
  uintptr_t size;     /* 28 */
  PhNotifyFn unused1; /* +4 */
  PhNotifyFn unused2; /* +8 */
  PhNotifyFn unused3; /* +12 */
  PhNotifyFn unused4; /* +16 */
  PhNotifyFn uiReady; /* +20 */
  PhNotifyFn unused6; /* +24 */
};

/* Application events (108). The host calls `filePageInstall` when it builds
 * its File page; the other slots stay zero. */
typedef void (*PhAppEventFn)(uintptr_t reserved);
typedef struct PhAppEventRecord {
  uintptr_t size;              /* 108 */
  uintptr_t words1_10[10];
  PhAppEventFn unused11;       /* +44: present, does nothing */
  uintptr_t words12_14[3];
  PhAppEventFn filePageInstall; /* +60 */
  uintptr_t words16_26[11];
} PhAppEventRecord;

/* Message pre-translation (12, handed to 20/69). The host offers every message
 * its queue handles to `preTranslate` before the message reaches its window,
 * including the messages of the plug-in's own dialogs. `message` points at
 * the window system's message record (WsMessage of windowing_c.h); non-zero
 * result: handled, drop it. */
typedef int (*PhPreTranslateFn)(uintptr_t reserved, const void *message);
typedef struct PhMessageHookRecord {
  uintptr_t size;                /* 12 */
  uintptr_t zero;                /* +4 */
  PhPreTranslateFn preTranslate; /* +8 */
} PhMessageHookRecord;

/* Document events (184).
 *   documentClosing: `value` 0 while the host only asks whether the document
 *     may close (the user can still cancel); non-zero once it really closes.
 *   documentSaved: `value` 0 after the user's own save of the document;
 *     non-zero after a save the host makes for itself (autosave, a copy).
 *   documentMoved: the document now lives in another file (File > Save As
 *     to a new path), with the old and the new path. The old file is closed
 *     first (fileClosed), then documentMoved, then documentSaved with 0.
 *     A plug-in that leaves it null hears only those two.
 *   fileClosed: the document's file was closed, with its path. */
typedef void (*PhDocumentEventFn)(uintptr_t reserved, PhDocument document, int value);
typedef void (*PhDocumentMovedFn)(uintptr_t reserved, PhDocument document, const PhWChar *oldPath,
                                  const PhWChar *newPath);
typedef void (*PhFileClosedFn)(uintptr_t reserved, const PhWChar *path);
typedef struct PhDocumentEventRecord {
  uintptr_t size;                     /* 184 */
  uintptr_t words1_5[5];
  PhDocumentEventFn documentClosing;  /* +24 */
  PhDocumentEventFn documentSaved;    /* +28 */
  PhDocumentMovedFn documentMoved;    /* +32 */
  uintptr_t words9_33[25];
  PhFileClosedFn fileClosed;          /* +136 */
  uintptr_t words35_45[11];
} PhDocumentEventRecord;

/* Recent-file provider (16). The host calls `setPinned` when the user pins or
 * unpins an entry and `entryRemoved` when the user removes one. Both return 0
 * when the provider name is theirs, else a non-zero comparison result. */
typedef int (*PhRecentPinFn)(uintptr_t reserved, const char *provider, uintptr_t reserved2,
                             const PhWChar *entry, int pin);
typedef int (*PhRecentRemovedFn)(uintptr_t reserved, const char *provider, uintptr_t reserved2,
                                 const PhWChar *entry);
typedef struct PhRecentProviderRecord {
  uintptr_t size;                 /* 16 */
  uintptr_t zero;                 /* +4 */
  PhRecentPinFn setPinned;        /* +8 */
  PhRecentRemovedFn entryRemoved; /* +12 */
} PhRecentProviderRecord;

/* Opening an entry of the recent list: the host passes the entry text; 1. */
typedef int (*PhRecentOpenFn)(const PhWChar *entry);

/* Place-removal handler (12, handed to 151/23): called when the user removes a
 * place from the File page. */
typedef void (*PhPlaceRemovedFn)(uintptr_t reserved, const char *placeName);
typedef struct PhRemovalHandlerRecord {
  uintptr_t size;               /* 12 */
  uintptr_t zero;               /* +4 */
  PhPlaceRemovedFn placeRemoved; /* +8 */
} PhRemovalHandlerRecord;

/* File-page actions and account-place panes. */
typedef void (*PhActionFn)(uintptr_t reserved);
typedef PhWindow (*PhCreatePaneFn)(PhWindow parent, void *pane);
typedef void (*PhDestroyPaneFn)(uintptr_t reserved, void *pane);

/* ---- Host services, by category/selector -----------------------------------
 * Each type is named PhSvc_<category>_<selector>. */

/* 2: host bitmaps */
typedef PhBitmap (*PhSvc_2_50)(const PhModule *module, int resourceId); /* load a PNG resource */
typedef void (*PhSvc_2_2)(PhBitmap bitmap);                              /* release */

/* 17: host byte strings (UTF-8) */
typedef PhByteString (*PhSvc_17_0)(void);                                /* create empty */
typedef PhByteString (*PhSvc_17_2)(const char *chars, int length);      /* create from chars; -1: up to NUL */
typedef void (*PhSvc_17_3)(PhByteString s, size_t extraBytes);          /* reserve room for appending */
typedef void (*PhSvc_17_4)(PhByteString out, const PhWChar *text);      /* set from a wide text (UTF-8) */
typedef void (*PhSvc_17_5)(PhByteString out, PhWideString in);          /* set from a wide string (UTF-8) */
typedef void (*PhSvc_17_6)(PhByteString s);                              /* release */
typedef size_t (*PhSvc_17_7)(PhByteString s);                            /* length in bytes */
typedef int (*PhSvc_17_8)(PhByteString s);                               /* non-zero when empty */
/* Ordinal comparison like strcmp: 0 when equal, <0 / >0 otherwise. */
typedef int (*PhSvc_17_9)(PhByteString a, PhByteString b);
typedef void (*PhSvc_17_13)(PhByteString s, const char *text);          /* replace the contents with a text */
typedef void (*PhSvc_17_14)(PhByteString s, const void *data, size_t length); /* append bytes (NULs allowed) */
typedef void (*PhSvc_17_15)(PhByteString s, const char *text);          /* append a text */
/* The bytes, NUL-terminated; valid while the string lives and is not changed. */
typedef const char *(*PhSvc_17_42)(PhByteString s);
/* Decode the bytes as UTF-8 into `out` (invalid sequences become U+FFFD). */
typedef int (*PhSvc_17_43)(PhByteString in, PhWideString out);

/* 18: host wide strings (UTF-16) */
typedef PhWideString (*PhSvc_18_0)(void);                               /* create empty */
typedef PhWideString (*PhSvc_18_2)(const PhWChar *chars, int length);  /* create from chars; -1: up to NUL */
typedef void (*PhSvc_18_3)(PhWideString s);                             /* release */
typedef void (*PhSvc_18_11)(PhWideString s, const PhWChar *text);      /* replace the contents */
/* printf-style formatting of `format` with one integer into `out`: the
 * conversions %d %i %u %x %X (with flags and width) and %%; a %s or any other
 * conversion is copied as it stands, so a text never reads a missing argument. */
typedef void (*PhSvc_18_19)(PhWideString out, const PhWChar *format, int value);
/* The same with one text argument for %s (our addition: titles need it). */
typedef void (*PhSvc_18_20)(PhWideString out, const PhWChar *format, const PhWChar *text);
typedef void (*PhSvc_18_40)(PhWideString in, PhByteString out);        /* encode as UTF-8 into `out` */
/* The characters, NUL-terminated; valid while the string lives and is not changed. */
typedef const PhWChar *(*PhSvc_18_42)(PhWideString s);
typedef void (*PhSvc_18_45)(PhWideString out, PhByteString in);        /* set from a byte string (UTF-8) */
/* Compare ignoring case (Unicode simple case folding): 0 when equal. */
typedef int (*PhSvc_18_46)(PhWideString a, const PhWChar *b);

/* 20: the application */
typedef void (*PhSvc_20_0)(PhByteString out);        /* product name */
typedef void (*PhSvc_20_2)(PhWideString out);        /* message-box caption */
typedef int (*PhSvc_20_21)(PhAppEventRecord *record); /* register application events */
typedef PhDocument (*PhSvc_20_24)(void);             /* the active document */
typedef void (*PhSvc_20_25)(PhDocument document);    /* bring a document forward */
typedef int (*PhSvc_20_26)(PhDocumentEventRecord *record); /* register document events */
typedef PhWindow (*PhSvc_20_36)(void);               /* the main window */
/* Settings store. Keys are paths of names separated by one backslash; a key
 * holds named text values, enumerated in the order they were first written
 * (rewriting a value keeps its place). Value names and data are opaque texts:
 * only the key is a path. A key with an empty segment ("", "A\", "A\\B")
 * is refused (0). Writing a value creates its key path; 20/53 deletes the
 * key's values and those of every key below it. */
typedef int (*PhSvc_20_47)(const PhWChar *key, const PhWChar *name, const PhWChar *data); /* write */
typedef int (*PhSvc_20_50)(const PhWChar *key, const PhWChar *name, PhWideString data);   /* read */
typedef int (*PhSvc_20_51)(const PhWChar *key);                                   /* number of values */
typedef int (*PhSvc_20_52)(const PhWChar *key, int index, PhWideString name);     /* name of value #index */
typedef int (*PhSvc_20_53)(const PhWChar *key);                      /* delete a key and all below it */
typedef int (*PhSvc_20_54)(const PhWChar *key, const PhWChar *name); /* delete one value */
/* Non-zero when this host offers no Save As places (a viewer-only edition). */
typedef int (*PhSvc_20_58)(void);
typedef int (*PhSvc_20_60)(void);                     /* non-zero when the host has a ribbon interface */
typedef int (*PhSvc_20_69)(PhMessageHookRecord *record); /* register message pre-translation */
typedef PhFilePage (*PhSvc_20_80)(int reserved);      /* the File page host (pass 0) */
/* Recent-documents list: register a provider (name, file extension, flags 0,
 * title, icon -1 for the default); non-zero on success. */
typedef int (*PhSvc_20_86)(const char *provider, const char *extension, int flags, const PhWChar *title,
                           int icon);
typedef int (*PhSvc_20_87)(const char *provider, const PhWChar *entry); /* drop one entry */
typedef void (*PhSvc_20_89)(const char *provider);                      /* drop all entries of a provider */
typedef int (*PhSvc_20_100)(void);  /* how many recent folders an account page shows */
typedef void (*PhSvc_20_114)(void); /* redraw the recent-documents list */
typedef int (*PhSvc_20_121)(void);  /* non-zero when the user interface is right-to-left */
/* Add an entry: provider, entry text, display text, short text, open callback,
 * `removable` (1: the user may remove it), pinned, reserved (0). */
typedef int (*PhSvc_20_142)(const char *provider, const PhWChar *entry, const PhWChar *display,
                            const PhWChar *shortText, PhRecentOpenFn open, int removable, int pinned,
                            int reserved);
typedef PhHandle (*PhSvc_20_143)(PhRecentProviderRecord *record); /* register provider callbacks */
typedef void (*PhSvc_20_144)(PhHandle handle);                    /* unregister them */

/* 21: the plug-in's localized resources */
typedef PhHandle (*PhSvc_21_0)(const PhModule *module);           /* open a resource handle */
typedef void (*PhSvc_21_1)(PhHandle handle);                      /* close it */
/* The user-interface language: a number of the host's choosing that names
 * the language its texts are shown in (the reference host answers 0x0409, a
 * Windows language identifier, US English). The plug-in never interprets it:
 * it passes what 21/3 answers to 21/2 once, right after 21/0, and the host's
 * translation services (21/5, 21/6) then use the language bound to the handle. */
typedef void (*PhSvc_21_2)(PhHandle handle, int language);        /* bind it to a UI language */
typedef int (*PhSvc_21_3)(void);                                  /* the current UI language */
/* Replace the texts of a dialog built from template `templateId` with those of the UI language. */
typedef void (*PhSvc_21_5)(PhHandle handle, PhWindow dialog, int templateId);
/* Load string `id`. Returns its size in bytes without the NUL (0 when absent);
 * with a buffer, copies at most bufferBytes-2 bytes and a NUL. */
typedef int (*PhSvc_21_6)(PhHandle handle, int id, PhWChar *buffer, int bufferBytes);

/* 22: the progress indicator */
typedef PhProgress (*PhSvc_22_0)(PhWindow owner, int flags);      /* open one (flags 0) */
typedef void (*PhSvc_22_1)(PhProgress progress, const PhWChar *text);
typedef void (*PhSvc_22_2)(PhProgress progress, int64_t low, int64_t high); /* range */
typedef void (*PhSvc_22_3)(PhProgress progress, int64_t position);
typedef void (*PhSvc_22_7)(PhProgress progress);                  /* close it */

/* 26: documents */
/* Open a file: path, password (empty byte text: none), `addToRecent` 1, flags 0. */
typedef PhDocument (*PhSvc_26_0)(const PhWChar *path, const char *password, int addToRecent, int flags);
typedef int (*PhSvc_26_3)(PhDocument document, int saveChanges, int silent, int flags); /* close */
/* The document's content did not reach its store: keep it marked modified. */
typedef void (*PhSvc_26_8)(PhDocument document);
typedef int (*PhSvc_26_27)(PhDocument document, PhWideString path); /* its file path */
/* Save a copy to `path` (the document stays where it is): flags 0, 0, `overwrite` 1, 0. */
typedef int (*PhSvc_26_69)(PhDocument document, const PhWChar *path, int f1, int f2, int overwrite, int f4);

/* 30: small UI services */
#define PH_CURSOR_ARROW 0
#define PH_CURSOR_BUSY 9
typedef PhHandle (*PhSvc_30_0)(int cursorId);   /* load a cursor */
typedef void (*PhSvc_30_2)(PhHandle cursor);    /* make it current */
/* Modal message box: text, style (0x10 error, 0x30 warning, 0x34 warning Yes/No,
 * 0x40 information, 4 Yes/No), caption, reserved 0, owner. Returns the button:
 * 1 OK, 2 Cancel, 6 Yes, 7 No. */
typedef int (*PhSvc_30_3)(const PhWChar *text, int style, const PhWChar *caption, int reserved, PhWindow owner);
typedef void (*PhSvc_30_4)(PhWindow dialog);    /* give a dialog the host's look */

/* 126: XML documents (a null element argument means the root element) */
/* Parse bytes (network access and entity expansion off); NULL when not well-formed. */
typedef PhXmlDocument (*PhSvc_126_0)(const char *data, size_t length, int flags, int reserved);
typedef PhXmlNode (*PhSvc_126_2)(PhXmlDocument doc, const char *name);  /* new unattached element */
typedef PhXmlDocument (*PhSvc_126_3)(const char *rootName);            /* new document with a root */
typedef void (*PhSvc_126_5)(PhXmlDocument doc);                        /* release */
typedef int (*PhSvc_126_21)(PhXmlNode element, PhWideString text);     /* the element's text */
/* First child element of `parent` with that local name; `ns` "" matches any namespace. */
typedef PhXmlNode (*PhSvc_126_23)(PhXmlDocument doc, PhXmlNode parent, const char *ns, const char *localName);
typedef int (*PhSvc_126_29)(PhXmlDocument doc, PhXmlNode element, const char *name, const char *value);
typedef int (*PhSvc_126_33)(PhXmlDocument doc, PhXmlNode parent, PhXmlNode child); /* append */
typedef int (*PhSvc_126_36)(PhXmlNode element, const PhWChar *text);  /* set the text */
typedef int (*PhSvc_126_39)(PhXmlDocument doc, PhByteString out);      /* serialise, no declaration */

/* 151: the File page */
typedef PhPageView (*PhSvc_151_11)(PhFilePage host, const char *pageName);
typedef void (*PhSvc_151_12)(PhFilePage host, const char *pageName);  /* show that page */
/* Add an action: name, title, callback, image, page index (0 Open, 1 Save As), flags 0. */
typedef int (*PhSvc_151_13)(PhFilePage host, const char *actionName, const PhWChar *title, PhActionFn action,
                            PhBitmap image, int pageIndex, int flags);
typedef void (*PhSvc_151_14)(PhFilePage host);                        /* close the File page */
typedef PhHandle (*PhSvc_151_23)(PhRemovalHandlerRecord *record);     /* register a removal handler */
typedef void (*PhSvc_151_24)(PhHandle handle);                        /* unregister it */

/* 166: places and host-drawn controls */
/* Add a place: name, title, image, kind (2 Open, 1 Save As), pane callbacks, the pane. */
typedef int (*PhSvc_166_2)(PhPageView view, const char *placeName, const PhWChar *title, PhBitmap image,
                           int placeKind, PhCreatePaneFn createPane, PhDestroyPaneFn destroyPane, void *pane);
typedef int (*PhSvc_166_3)(PhPageView view, const char *placeName);   /* remove a place */
/* Control kinds for 166/9. */
#define PH_CONTROL_BUTTON 0
#define PH_CONTROL_LABEL 9
#define PH_CONTROL_LIST 10
/* Let the host draw dialog item `controlId` of `dialog`; NULL when it declines. */
typedef PhHostControl (*PhSvc_166_9)(PhWindow dialog, int controlId, int kind, int reserved);
/* Place flags: 1 = the user may remove the place (the removal handler hears of it). */
typedef void (*PhSvc_166_15)(PhPageView view, const char *placeName, int flags);
typedef void (*PhSvc_166_16)(PhPageView view);                        /* lay the place list out again */

/* 167: host-drawn buttons */
typedef void (*PhSvc_167_0)(PhHostControl button, PhBitmap image);
typedef void (*PhSvc_167_1)(PhHostControl button, int textPlacement); /* 2: text below the image */
typedef void (*PhSvc_167_2)(PhHostControl button, int style);         /* 2: large flat button */
typedef void (*PhSvc_167_4)(PhHostControl button, int margin);        /* image margin in pixels */
typedef PhWindow (*PhSvc_167_5)(PhHostControl button);
typedef void (*PhSvc_167_6)(PhHostControl button);                    /* release */

/* 168: host-drawn lists */
typedef int (*PhSvc_168_4)(PhHostControl list, int position, const PhWChar *text, int imageIndex);
typedef PhWindow (*PhSvc_168_7)(PhHostControl list);
typedef void (*PhSvc_168_8)(PhHostControl list);                      /* release */
typedef int (*PhSvc_168_9)(PhHostControl list, PhBitmap image, int size); /* -> image index */

/* 169: host-drawn labels */
typedef void (*PhSvc_169_0)(PhHostControl label, PhBitmap image);
typedef PhWindow (*PhSvc_169_1)(PhHostControl label);
/* Font: size in points, then weight, italic, underline, reserved (0: the host's defaults). */
typedef void (*PhSvc_169_2)(PhHostControl label, int size, int weight, int italic, int underline, int reserved);
typedef void (*PhSvc_169_3)(PhHostControl label, uint32_t colour);    /* 0x00BBGGRR */
typedef void (*PhSvc_169_6)(PhHostControl label);                     /* release */
typedef void (*PhSvc_169_7)(PhHostControl label, PhBitmap image, int width, int height);

/* ---- Layout checks: word N of each record sits at N pointer-sized words. ---- */
#ifdef __cplusplus
#define PH_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define PH_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif
#define PH_WORD(n) ((n) * sizeof(uintptr_t))
PH_STATIC_ASSERT(offsetof(PhHostCore, lookup) == PH_WORD(1), "HostCore lookup is word 1");
PH_STATIC_ASSERT(offsetof(PhHandshakeRecord, declareVersion) == PH_WORD(5), "handshake +20");
PH_STATIC_ASSERT(offsetof(PhRegistrationRecord, setUnloadCallback) == PH_WORD(8), "registration +32");
PH_STATIC_ASSERT(offsetof(PhUiCallbackRecord, uiReady) == PH_WORD(5), "UI record +20");
PH_STATIC_ASSERT(sizeof(PhUiCallbackRecord) == PH_WORD(7), "UI record is 28/4 words");
PH_STATIC_ASSERT(offsetof(PhAppEventRecord, unused11) == PH_WORD(11), "app events +44");
PH_STATIC_ASSERT(offsetof(PhAppEventRecord, filePageInstall) == PH_WORD(15), "app events +60");
PH_STATIC_ASSERT(sizeof(PhAppEventRecord) == PH_WORD(27), "app events is 108/4 words");
PH_STATIC_ASSERT(offsetof(PhMessageHookRecord, preTranslate) == PH_WORD(2), "message hook +8");
PH_STATIC_ASSERT(offsetof(PhDocumentEventRecord, documentClosing) == PH_WORD(6), "documents +24");
PH_STATIC_ASSERT(offsetof(PhDocumentEventRecord, documentSaved) == PH_WORD(7), "documents +28");
PH_STATIC_ASSERT(offsetof(PhDocumentEventRecord, fileClosed) == PH_WORD(34), "documents +136");
PH_STATIC_ASSERT(sizeof(PhDocumentEventRecord) == PH_WORD(46), "documents is 184/4 words");
PH_STATIC_ASSERT(offsetof(PhRecentProviderRecord, entryRemoved) == PH_WORD(3), "provider +12");
PH_STATIC_ASSERT(offsetof(PhRemovalHandlerRecord, placeRemoved) == PH_WORD(2), "removal +8");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLUGIN_HOST_SDK_H */
