// The reference host: loads a plug-in module, drives its life (entry point,
// handshake, registration, initialisation, UI ready, unload) as a desktop PDF
// host does, and answers its service calls.
//
// One Host is current per process at a time: service functions are plain C
// function pointers without a context argument, so they reach the host
// through CurrentHost(). Everything runs on the thread that created the host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/call_log.h"
#include "core/host_objects.h"
#include "core/message_boxes.h"
#include "core/service_table.h"
#include "documents/host_documents.h"
#include "filepage/file_page.h"
#include "recent/recent_documents.h"
#include "settings/settings_store.h"
#include "plugin_host_sdk.h"

struct HostOptions {
  std::string productName = "Zelto Reader";  // 20/0; the suite edition is "Zelto Quorvel"
  std::u16string caption = u"Zelto Reader";   // 20/2
  int offeredVersion = PH_INTERFACE_VERSION;   // what PlugInMain is offered
  int screenDpi = 96;                          // the screen's logical density
  bool hasRibbon = true;                       // 20/60
  bool hasFilePage = true;                     // 20/80
  bool saveAsPlacesDisabled = false;           // 20/58
  bool rightToLeft = false;                    // 20/121
  int uiLanguage = 0x0409;                     // 21/3
  int recentFolderCount = 5;                   // 20/100
  // 166/9 declines every control: the plug-in keeps its own controls.
  bool refuseHostControls = false;
  // Message boxes as modal windows of the window system, answered by the
  // user (or the driver); otherwise answered from the scripted queue.
  bool renderMessageBoxes = false;
  // Where settings.db lives; empty: HostConfigFolder's default
  // ($PDFHOST_CONFIG_DIR, else $XDG_CONFIG_HOME/pdfhost, else ~/.config/pdfhost).
  std::string configFolder;
  // Records every host service call in Log() (tests, pdfhost --trace).
  bool recordCalls = false;
};

// What the host knows of one loaded plug-in.
struct LoadedPlugin {
  std::string path;
  void* module = nullptr;  // dlopen handle
  int id = 0;
  int answeredVersion = 0;        // what PlugInMain wrote back
  int declaredSdkVersion = 0;     // what the handshake declared
  int handshakeResult = 0;
  int registrationResult = 0;
  int initResult = 0;
  std::string name;               // registration names
  std::u16string displayName;
  PhRegisterFn registerCallback = nullptr;
  PhSimpleCallbackFn callback1 = nullptr;
  PhSimpleCallbackFn callback2 = nullptr;
  PhInitFn init = nullptr;
  PhUnloadFn unload = nullptr;
  bool hasUiCallbacks = false;
  PhUiCallbackRecord uiCallbacks{};  // the host's copy
  // Set once the unload callback has returned: from then on the host calls
  // nothing of the module and the module gets no service.
  bool unloaded = false;
};

// Records a plug-in registered through category 20.
struct HostRegistrations {
  std::vector<PhAppEventRecord*> appEvents;            // 20/21
  std::vector<PhMessageHookRecord*> messageHooks;      // 20/69
  std::vector<PhDocumentEventRecord*> documentEvents;  // 20/26
  struct Provider {
    PhHandle handle;
    PhRecentProviderRecord* record;
  };
  std::vector<Provider> recentProviders;               // 20/143
  PhHandle nextProviderHandle = 1;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the module and runs entry point, handshake, registration,
  // initialisation and UI ready. False when the module cannot be loaded or
  // refuses the handshake or registration (the reason is in the trace);
  // a failed initialisation still leaves the plug-in loaded, passive.
  bool LoadPlugin(const std::string& path);
  // The same for a plug-in linked into this program (unit tests).
  bool LoadPluginFromEntry(PhPlugInMainFn entry, const std::string& label);
  // Calls the unload callback, drops every callback and record of the
  // module without calling any of them, and closes the module.
  void UnloadPlugin();
  // Runs the UI-ready callback again, as the host does when it rebuilds its UI.
  void NotifyUiReady();

  const LoadedPlugin* Plugin() const { return plugin_.get(); }
  LoadedPlugin* MutablePlugin() { return plugin_.get(); }
  PhHostCore& HostCoreRecord() { return hostCore_; }
  HostOptions& Options() { return options_; }
  CallLog& Log() { return log_; }
  HostObjects& Objects() { return objects_; }
  ServiceTable& Services() { return services_; }
  HostRegistrations& Registrations() { return registrations_; }
  MessageBoxes& Boxes() { return messageBoxes_; }
  // The settings store, opened on first use. A damaged file is reported
  // then, once: a message box and a line on stderr.
  CSettingsStore& Settings();
  // The recent-documents list, loaded from the settings store on first use.
  CRecentDocuments& Recent();

  // The open documents, and what a user does with them through the host's
  // own menus; each fires the document events the plug-in registered.
  CHostDocuments& Documents() { return documents_; }
  PhDocument OpenDocument(const std::string& path);  // File > Open of a local file; null when refused
  bool SaveDocument(PhDocument document);           // File > Save
  // File > Save As to a local path; see host.cpp for the events.
  bool SaveDocumentAs(PhDocument document, const std::string& path, bool overwrite);
  void CloseDocument(PhDocument document);          // closing the document's window

  // The user's actions on the recent-documents list. Each tells the
  // providers through their records' callbacks; false when the entry is not
  // listed (or, for Open, when nothing loaded can open it now).
  bool PinRecentEntry(std::string provider, std::u16string entry, bool pin);
  bool RemoveRecentEntry(std::string provider, std::u16string entry);
  // Removes every unpinned, removable entry; returns how many.
  int ClearRecentEntries();
  bool OpenRecentEntry(std::string provider, std::u16string entry);
  // The list as text, one line per entry (CRecentDocuments::Render).
  std::vector<std::string> RenderRecentList();

  // A user-readable account of what the host saw, one line per event.
  const std::vector<std::string>& Trace() const { return trace_; }
  void AddTrace(std::string line);
  // Routes the window system's messages through a registered message-hook record.
  void InstallMessageHook(PhMessageHookRecord* record);

  // Host-side state the UI services keep.
  struct UiState {
    PhHandle currentCursor = 0;
    int currentCursorId = PH_CURSOR_ARROW;
    bool progressOpen = false;
    std::u16string progressText;
    int64_t progressLow = 0, progressHigh = 0, progressPosition = 0;
    // The status bar's Progress window, when the host shows one: 22/x move it.
    PhWindow progressBar = 0;
  };
  UiState& Ui() { return ui_; }

  // The main window, a top-level window of the window system.
  PhWindow MainWindow() const { return mainWindow_; }
  void SetMainWindow(PhWindow window) { mainWindow_ = window; }
  // The File page host, or null when this host has none.
  PhFilePage FilePage() { return options_.hasFilePage ? reinterpret_cast<PhFilePage>(&filePage_) : nullptr; }
  CFilePage& FilePageModel() { return filePage_; }
  // What the user does on the File page: opening it (the first time builds
  // it, and plug-ins install their actions and places), choosing an action,
  // selecting a place (its pane is drawn in the main window), removing a place.
  void OpenFilePage();
  bool ChooseFilePageAction(const std::string& actionName);
  PhWindow SelectFilePlace(const std::string& pageName, const std::string& placeName);
  // Where the panes of places go: the File page's pane area of a desktop
  // host; the main window when none was set.
  void SetFilePaneContainer(PhWindow container) { filePaneContainer_ = container; }
  void RemoveFilePlace(const std::string& placeName);

 private:
  bool StartPlugin(std::unique_ptr<LoadedPlugin> plugin, PhPlugInMainFn entry);

  HostOptions options_;
  CallLog log_;
  HostObjects objects_;
  ServiceTable services_;
  HostRegistrations registrations_;
  MessageBoxes messageBoxes_;
  std::unique_ptr<CSettingsStore> settings_;
  std::unique_ptr<CRecentDocuments> recent_;
  CHostDocuments documents_;
  UiState ui_;
  PhWindow mainWindow_ = 0;
  PhWindow filePaneContainer_ = 0;
  std::vector<int> messageHookIds_;
  CFilePage filePage_;
  bool filePageBuilt_ = false;
  std::unique_ptr<LoadedPlugin> plugin_;
  std::vector<std::string> trace_;
  PhHostCore hostCore_{};
};

// The host of this process; aborts when there is none (a service call
// without a host is a programming error of the test or program).
Host& CurrentHost();
bool HasCurrentHost();

// The handle the plug-in holds for an open document (null for none).
inline PhDocument DocumentHandle(HostDocument* document) { return reinterpret_cast<PhDocument>(document); }

// Records one service call in the current host's log.
template <typename... Args>
void LogServiceCall(int category, int selector, const Args&... args) {
  CallLog& log = CurrentHost().Log();
  if (log.Enabled()) log.Record(category, selector, DescribeArguments(args...));
}
