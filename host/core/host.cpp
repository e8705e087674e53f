/*
 * Runs one plug-in at a time inside the host: it takes the plug-in through entry point, handshake,
 * registration and initialisation, and later passes the user's actions on documents, the recent
 * list and the File page to the records it registered. The plug-in calls back through plain C
 * functions that get no Host pointer, so these reach the host through one global, set while a Host
 * exists. What they write lands in the current plug-in object, which must therefore be in place
 * before the entry point runs. Unloading drops hooks, registrations and callbacks before the
 * module is closed.
 */
#include "core/host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "unicode/utf.h"
#include "windowing/windowing.h"
#include "windowing/windowing_c.h"

namespace {

constexpr const char* kMainWindowClass = "PdfHostFrame";

// Set by the constructor and cleared at the very end of the destructor; the C callbacks below have
// no other way to the host.
Host* g_currentHost = nullptr;
// Ids grow with each start and are not reused, so an id kept from an earlier plug-in fails the
// check in LookupService. They start at 1 because HandshakeGetPluginId answers 0 when there is no
// plug-in.
int g_nextPluginId = 1;

std::string Hex(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

// The function a plug-in gets its services through. A wrong id is turned away silently, while a
// request after unload or for an unknown service also leaves a trace line, so a null answer can be
// explained.
void* LookupService(int category, int selector, int pluginId) {
  if (!g_currentHost) return nullptr;
  const LoadedPlugin* plugin = g_currentHost->Plugin();
  if (!plugin || plugin->id != pluginId) return nullptr;  // only the loaded plug-in may call
  if (plugin->unloaded) {
    g_currentHost->AddTrace("plug-in asked for service " + std::to_string(category) + "/" +
                            std::to_string(selector) + " after its unload");
    return nullptr;
  }
  void* fn = g_currentHost->Services().Find(category, selector);
  if (!fn) g_currentHost->AddTrace("plug-in asked for service " + std::to_string(category) + "/" +
                                   std::to_string(selector) + ", which this host does not offer");
  return fn;
}

PhHostCore* GetHostCoreForHandshake() { return g_currentHost ? &g_currentHost->HostCoreRecord() : nullptr; }

// The handshake and registration records' functions write into the plug-in
// being loaded.
LoadedPlugin* Loading() { return g_currentHost ? g_currentHost->MutablePlugin() : nullptr; }

void HandshakeSetRegister(PhHandshakeRecord*, PhRegisterFn fn) {
  if (LoadedPlugin* p = Loading()) p->registerCallback = fn;
}
int HandshakeGetPluginId(PhHandshakeRecord*) { return Loading() ? Loading()->id : 0; }
void HandshakeDeclareVersion(PhHandshakeRecord*, int version) {
  if (LoadedPlugin* p = Loading()) p->declaredSdkVersion = version;
}

void RegisterSetNames(PhRegistrationRecord*, const char* name, const PhWChar* displayName) {
  if (LoadedPlugin* p = Loading()) {
    p->name = name ? name : "";
    p->displayName = displayName ? displayName : u"";
  }
}
void RegisterSetCallback1(PhRegistrationRecord*, PhSimpleCallbackFn fn) {
  if (LoadedPlugin* p = Loading()) p->callback1 = fn;
}
void RegisterSetCallback2(PhRegistrationRecord*, PhSimpleCallbackFn fn) {
  if (LoadedPlugin* p = Loading()) p->callback2 = fn;
}
void RegisterSetInit(PhRegistrationRecord*, PhInitFn fn) {
  if (LoadedPlugin* p = Loading()) p->init = fn;
}
// The record is copied, so later changes to the plug-in's own one have no effect here. One whose
// size differs from the expected constant is ignored, and NotifyUiReady then has nothing to call.
void RegisterSetUi(PhRegistrationRecord*, const PhUiCallbackRecord* record) {
  LoadedPlugin* p = Loading();
  if (!p || !record || record->size != PH_UI_CALLBACK_RECORD_SIZE) return;
  p->uiCallbacks = *record;
  p->hasUiCallbacks = true;
}
void RegisterSetUnload(PhRegistrationRecord*, PhUnloadFn fn) {
  if (LoadedPlugin* p = Loading()) p->unload = fn;
}

// `context` is the record's address as InstallMessageHook passed it. A record without a
// preTranslate callback yields 0, which leaves the message to the window system.
int OfferToPreTranslate(uintptr_t context, const void* message) {
  const auto* record = reinterpret_cast<const PhMessageHookRecord*>(context);
  return record->preTranslate && record->preTranslate(0, message) != 0;
}

}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
  // A second Host would take over the global and send the first one's plug-in callbacks to the
  // wrong object, so this stops the process.
  if (g_currentHost) {
    std::fprintf(stderr, "pdfhost: a second Host was created while one is current\n");
    std::abort();
  }
  g_currentHost = this;
  log_.SetEnabled(options_.recordCalls);
  hostCore_.size = sizeof(PhHostCore);
  hostCore_.lookup = &LookupService;
  RegisterBitmapServices(services_);
  RegisterStringServices(services_);
  RegisterAppServices(services_);
  RegisterResourceServices(services_);
  RegisterUiServices(services_);
  RegisterXmlServices(services_);
  RegisterDocumentServices(services_);
  RegisterFilePageServices(services_);
  RegisterSettingsServices(services_);
  RegisterRecentServices(services_);
  RegisterHostControlServices(services_);

  // The window system's steps go through its C interface, the one a host in
  // C has, so this host shows that interface is enough.
  WsInitialize(options_.screenDpi);
  mainWindow_ = WsCreateMainWindow(kMainWindowClass, options_.caption.c_str(), 1280, 800);
  if (options_.renderMessageBoxes)
    messageBoxes_.SetPresenter([](const MessageBoxRequest& r) {
      return windowing::MessageBox(r.owner, r.text, r.caption, r.style);
    });
}

// The order matters. Unloading comes first, while services, window and global still exist for the
// plug-in's unload callback, and it also saves the recent list. That list was built on the
// settings store, so it goes before the store.
Host::~Host() {
  UnloadPlugin();
  recent_.reset();
  settings_.reset();
  WsDestroyWindow(mainWindow_);
  g_currentHost = nullptr;
}

// Opens the store on first use. settings_ is assigned before the message box appears, so a call
// that comes in while the box is up gets the store instead of opening it again, and the problem is
// reported once.
CSettingsStore& Host::Settings() {
  if (settings_) return *settings_;
  SettingsOpenReport report;
  settings_ = CSettingsStore::Open(HostConfigFolder(options_.configFolder), report);
  if (report.setAside || report.inMemory) {
    std::string text = "The settings file " + report.path + " could not be read (" + report.reason + "). ";
    text += report.setAside ? "It was moved to " + report.movedTo + " and " + options_.productName +
                                  " starts with empty settings."
                            : options_.productName + " keeps its settings only until it closes.";
    std::fprintf(stderr, "pdfhost: %s\n", text.c_str());
    AddTrace("settings: " + text);
    messageBoxes_.Show({unicode::Utf8ToUtf16(text), 0x30, options_.caption, mainWindow_});
  }
  return *settings_;
}

// Created on first use. This also opens the settings, so the first call can bring up their message
// box.
CRecentDocuments& Host::Recent() {
  if (!recent_) recent_ = std::make_unique<CRecentDocuments>(Settings());
  return *recent_;
}

void Host::AddTrace(std::string line) { trace_.push_back(std::move(line)); }

// Every message the window system processes is offered to the plug-in's
// pre-translate callback first; non-zero takes it. The record is read at each
// message, and the callback's reserved word is 0.
void Host::InstallMessageHook(PhMessageHookRecord* record) {
  // The hook keeps only the record's address, so the record must stay valid until UnloadPlugin
  // removes the hook by the id stored here.
  messageHookIds_.push_back(WsAddMessageHook(&OfferToPreTranslate, reinterpret_cast<uintptr_t>(record)));
}

// The previous plug-in is unloaded before the new file is tried, so a failed load leaves the host
// with none.
bool Host::LoadPlugin(const std::string& path) {
  UnloadPlugin();
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->path = path;
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than at some
  // later call; RTLD_LOCAL keeps the module's symbols from resolving those of modules loaded
  // later.
  plugin->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin->module) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    AddTrace("cannot load " + path + ": " + (why ? why : "unknown error"));
    return false;
  }
  auto entry = reinterpret_cast<PhPlugInMainFn>(dlsym(plugin->module, PH_PLUGIN_MAIN_SYMBOL));
  if (!entry) {
    AddTrace(path + " exports no " PH_PLUGIN_MAIN_SYMBOL);
    // plugin_ does not own this module yet, so UnloadPlugin would never close it.
    dlclose(plugin->module);
    return false;
  }
  AddTrace("loaded " + path);
  return StartPlugin(std::move(plugin), entry);
}

// For a plug-in linked into the program: no module handle is stored, and `label` stands in for the
// path. The rest of the start is the same as for a loaded file.
bool Host::LoadPluginFromEntry(PhPlugInMainFn entry, const std::string& label) {
  UnloadPlugin();
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->path = label;
  AddTrace("linked in " + label);
  return StartPlugin(std::move(plugin), entry);
}

// Returns false when handshake or registration is refused, yet plugin_ stays set until the next
// UnloadPlugin, which then closes the module without calling the unload callback. A declined
// initialisation still counts as started and returns true.
bool Host::StartPlugin(std::unique_ptr<LoadedPlugin> plugin, PhPlugInMainFn entry) {
  plugin->id = g_nextPluginId++;
  // Must come before entry(): the record functions write to plugin_, and LookupService checks ids
  // against it.
  plugin_ = std::move(plugin);

  int version = options_.offeredVersion;
  PhHandshakeFn handshake = nullptr;
  // `version` goes in as the host's offer and comes back as the plug-in's answer, which the
  // handshake and the registration are then given. A plug-in that leaves it alone accepts the
  // offer.
  entry(&version, &handshake);
  plugin_->answeredVersion = version;
  AddTrace("entry point: host offers interface " + Hex(options_.offeredVersion) + ", plug-in answers " +
           Hex(version));

  // This record and the registration record below live on the stack, so the plug-in may use them
  // only during the call that receives them.
  PhHandshakeRecord handshakeRecord{};
  handshakeRecord.size = sizeof handshakeRecord;
  handshakeRecord.setRegisterCallback = &HandshakeSetRegister;
  handshakeRecord.getHostCore = &GetHostCoreForHandshake;
  handshakeRecord.getPluginId = &HandshakeGetPluginId;
  handshakeRecord.declareVersion = &HandshakeDeclareVersion;
  // A plug-in that supplied no handshake function counts as refusing.
  plugin_->handshakeResult = handshake ? handshake(version, &handshakeRecord) : 0;
  if (!plugin_->handshakeResult) {
    AddTrace("handshake refused with interface " + Hex(version));
    return false;
  }
  AddTrace("handshake: plug-in declares SDK " + Hex(plugin_->declaredSdkVersion));

  PhRegistrationRecord registration{};
  registration.size = sizeof registration;
  registration.setNames = &RegisterSetNames;
  registration.setCallback1 = &RegisterSetCallback1;
  registration.setCallback2 = &RegisterSetCallback2;
  registration.setInitCallback = &RegisterSetInit;
  registration.setUiCallbacks = &RegisterSetUi;
  registration.setUnloadCallback = &RegisterSetUnload;
  plugin_->registrationResult =
      plugin_->registerCallback ? plugin_->registerCallback(version, &registration) : 0;
  if (!plugin_->registrationResult) {
    AddTrace("registration refused");
    return false;
  }
  AddTrace("registered \"" + plugin_->name + "\" (" + unicode::Utf16ToUtf8(plugin_->displayName) + ")");

  // A missing init callback counts as declined. The UI-ready notice below goes out either way.
  plugin_->initResult = plugin_->init ? plugin_->init() : 0;
  AddTrace(plugin_->initResult ? "initialised" : "initialisation declined: the plug-in stays passive");
  NotifyUiReady();
  return true;
}

void Host::NotifyUiReady() {
  if (plugin_ && plugin_->hasUiCallbacks && plugin_->uiCallbacks.uiReady) {
    AddTrace("UI ready");
    plugin_->uiCallbacks.uiReady();
  }
}

void Host::UnloadPlugin() {
  if (!plugin_) return;
  // Only a plug-in whose registration succeeded hears of the unload, including one that declined
  // initialisation.
  if (plugin_->registrationResult && plugin_->unload) {
    plugin_->unload();
    AddTrace("unloaded");
  }
  // The module has freed what it registered (its records, its panes): the
  // host forgets them without calling any, and the module's static
  // destructors at dlclose get no service.
  plugin_->unloaded = true;
  // The hooks point at the plug-in's own records, so they must go before the module does.
  for (int id : messageHookIds_) WsRemoveMessageHook(id);
  filePage_.Forget();
  filePageBuilt_ = false;
  messageHookIds_.clear();
  registrations_ = HostRegistrations{};
  if (recent_) {
    // The entries' open functions lie in the module, so they are dropped before dlclose. The
    // entries can stay listed; OpenRecentEntry refuses one that has no open function.
    recent_->ForgetCallbacks();
    recent_->Save();
  }
  // plugin_ outlives dlclose on purpose: a static destructor that asks for a service then meets
  // the unloaded flag in LookupService and leaves a trace.
  if (plugin_->module) dlclose(plugin_->module);
  plugin_.reset();
}

Host& CurrentHost() {
  if (!g_currentHost) {
    std::fprintf(stderr, "pdfhost: a host service was called without a host\n");
    std::abort();
  }
  return *g_currentHost;
}

bool HasCurrentHost() { return g_currentHost != nullptr; }

// ---- What the user does through the host: documents, the recent list and the
// File page. Each tells the plug-in through the records it registered.

PhDocument Host::OpenDocument(const std::string& path) {
  // A file that is open already is brought forward, not opened twice.
  for (const auto& d : documents_.All()) {
    if (d->path == path) {
      documents_.Activate(d.get());
      AddTrace("brought " + path + " forward");
      return DocumentHandle(d.get());
    }
  }
  std::string why;
  HostDocument* d = documents_.Open(path, why);
  AddTrace(d ? "opened " + path + " (" + std::to_string(d->pages) + " page(s))" : "cannot open " + path + ": " + why);
  return DocumentHandle(d);
}

// An unknown handle fails like a failed save, only with no reason in the trace.
bool Host::SaveDocument(PhDocument document) {
  HostDocument* d = documents_.Find(document);
  std::string why;
  if (!d || !documents_.Save(d, why)) {
    AddTrace("cannot save: " + why);
    return false;
  }
  AddTrace("saved " + d->path);
  // Loops over a copy, because a callback may register or remove records and so change the list.
  for (PhDocumentEventRecord* r : std::vector(registrations_.documentEvents))
    if (r->documentSaved) r->documentSaved(0, document, 0);
  return true;
}

// The document moves to the new file. Listeners hear, in this order: the old
// file closed (so whatever they keep under the old path is let go before
// anything else), the move with both paths, and then the user's save. A
// Save As onto the document's own path is a Save. A failed Save As fires
// nothing and leaves the document where it was.
bool Host::SaveDocumentAs(PhDocument document, const std::string& path, bool overwrite) {
  HostDocument* d = documents_.Find(document);
  if (!d) return false;
  // Here `overwrite` plays no part, as the document replaces its own file.
  if (path == d->path) return SaveDocument(document);
  // Both paths are converted before the move, since the callbacks and the trace need the old one
  // afterwards.
  std::u16string oldPath = unicode::Utf8ToUtf16(d->path), newPath = unicode::Utf8ToUtf16(path);
  std::string why;
  if (!documents_.SaveAs(d, path, overwrite, why)) {
    AddTrace("cannot save " + d->path + " as " + path + ": " + why);
    return false;
  }
  AddTrace("saved " + unicode::Utf16ToUtf8(oldPath) + " as " + path);
  // One copy serves all three rounds, so a record registered during a callback hears nothing of
  // this save. With listeners A and B the calls run closed A, closed B, moved A, moved B, saved A,
  // saved B.
  auto records = registrations_.documentEvents;
  for (PhDocumentEventRecord* r : records)
    if (r->fileClosed) r->fileClosed(0, oldPath.c_str());
  for (PhDocumentEventRecord* r : records)
    if (r->documentMoved) r->documentMoved(0, document, oldPath.c_str(), newPath.c_str());
  for (PhDocumentEventRecord* r : records)
    if (r->documentSaved) r->documentSaved(0, document, 0);
  return true;
}

// Listeners get documentClosing twice, first with 0 and then with 1, both while the document is
// still open. Once it is closed they get fileClosed, which carries only the path.
void Host::CloseDocument(PhDocument document) {
  HostDocument* d = documents_.Find(document);
  if (!d) return;
  // Taken now because `d` must not be used after documents_.Close.
  std::u16string path = unicode::Utf8ToUtf16(d->path);
  auto records = registrations_.documentEvents;
  for (PhDocumentEventRecord* r : records)
    if (r->documentClosing) r->documentClosing(0, document, 0);
  for (PhDocumentEventRecord* r : records)
    if (r->documentClosing) r->documentClosing(0, document, 1);
  documents_.Close(d);
  AddTrace("closed " + unicode::Utf16ToUtf8(path));
  for (PhDocumentEventRecord* r : records)
    if (r->fileClosed) r->fileClosed(0, path.c_str());
}

namespace {

// Asks the registered providers in turn; the one whose name it is answers 0.
template <typename Call>
bool AskProviders(Host& host, Call call) {
  // A copy, since a provider may change the registrations from inside its callback.
  std::vector<HostRegistrations::Provider> providers = host.Registrations().recentProviders;
  for (const HostRegistrations::Provider& p : providers)
    if (call(*p.record) == 0) return true;
  return false;
}

}  // namespace

// The texts are copied first: the caller may pass the list's own strings, and
// a provider republishing from its callback replaces them.
bool Host::PinRecentEntry(std::string provider, std::u16string text, bool pin) {
  RecentEntryInfo* listed = Recent().Find(provider, text);
  if (!listed) return false;
  // The mark is set before the providers are asked and stays even if none of them answers 0.
  // `listed` is not used after this, as a callback may replace the entries.
  Recent().SetPinnedMark(*listed, pin);
  AskProviders(*this, [&](PhRecentProviderRecord& r) {
    // A provider without this callback counts as answering 1, so the next one is asked.
    return r.setPinned ? r.setPinned(0, provider.c_str(), 0, text.c_str(), pin ? 1 : 0) : 1;
  });
  AddTrace(std::string(pin ? "recent list: pinned " : "recent list: unpinned ") + unicode::Utf16ToUtf8(text));
  Recent().Save();
  return true;
}

bool Host::RemoveRecentEntry(std::string provider, std::u16string text) {
  if (!Recent().Find(provider, text)) return false;
  AskProviders(*this, [&](PhRecentProviderRecord& r) {
    return r.entryRemoved ? r.entryRemoved(0, provider.c_str(), 0, text.c_str()) : 1;
  });
  // A provider that did not answer, or did not drop it, loses it all the same:
  // the user removed it.
  Recent().DropEntry(provider, text);
  AddTrace("recent list: removed " + unicode::Utf16ToUtf8(text));
  Recent().Save();
  return true;
}

// Returns how many entries were really removed. Pinned entries and those not marked removable
// stay.
int Host::ClearRecentEntries() {
  // Names are collected first because each removal changes the list. If a provider drops two
  // entries when told of the first, the second is no longer found and adds 0.
  std::vector<std::pair<std::string, std::u16string>> unpinned;
  for (const RecentEntryInfo& e : Recent().Entries())
    if (!e.pinned && e.removable) unpinned.emplace_back(e.provider, e.entry);
  int removed = 0;
  for (const auto& [provider, entry] : unpinned) removed += RemoveRecentEntry(provider, entry);
  return removed;
}

bool Host::OpenRecentEntry(std::string provider, std::u16string text) {
  RecentEntryInfo* listed = Recent().Find(provider, text);
  if (!listed) return false;
  if (!listed->open) {
    AddTrace("recent list: nothing can open " + unicode::Utf16ToUtf8(text) + " now (its provider is not loaded)");
    return false;
  }
  // Copied out before the call, because the plug-in may republish its list while opening and leave
  // `listed` pointing at nothing.
  PhRecentOpenFn open = listed->open;
  AddTrace("recent list: opening " + unicode::Utf16ToUtf8(text));
  open(text.c_str());
  return true;
}

std::vector<std::string> Host::RenderRecentList() { return Recent().Render(); }

// The page is shown on each call, but plug-ins are asked to fill it only once per load;
// UnloadPlugin resets the flag.
void Host::OpenFilePage() {
  if (!options_.hasFilePage) return;
  filePage_.Show(CFilePage::kOpenPage);
  if (filePageBuilt_) return;
  // Set before the callbacks, so one that opens the page again does not start a second install.
  filePageBuilt_ = true;
  AddTrace("building the File page");
  for (PhAppEventRecord* r : std::vector(registrations_.appEvents))
    if (r->filePageInstall) r->filePageInstall(0);
}

// True means an action of that name was found and run, not that it succeeded. The first match
// wins.
bool Host::ChooseFilePageAction(const std::string& actionName) {
  for (const FileAction& action : filePage_.Actions()) {
    if (action.name != actionName) continue;
    AddTrace("File page: " + unicode::Utf16ToUtf8(action.title) + " (" + actionName + ")");
    action.action(0);
    // Returning at once matters: the action may have changed the list this loop walks.
    return true;
  }
  return false;
}

PhWindow Host::SelectFilePlace(const std::string& pageName, const std::string& placeName) {
  // The pane's parent is the container if one has been set, otherwise the main window.
  PhWindow pane = filePage_.SelectPlace(pageName, placeName, filePaneContainer_ ? filePaneContainer_ : mainWindow_);
  AddTrace("File page: " + pageName + " place " + placeName + (pane ? " shows its pane" : " has no pane"));
  return pane;
}

// Tells each registered handler the place's name and removes nothing itself. The map is copied
// because a handler may unregister during the call.
void Host::RemoveFilePlace(const std::string& placeName) {
  AddTrace("File page: the user removes " + placeName);
  for (const auto& [handle, record] : std::map(filePage_.RemovalHandlers()))
    if (record->placeRemoved) record->placeRemoved(0, placeName.c_str());
}
