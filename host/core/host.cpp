#include "host/core/host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "unicode/utf.h"
#include "windowing/windowing.h"
#include "windowing/windowing_c.h"

namespace {

constexpr const char* kMainWindowClass = "PdfHostFrame";

Host* g_currentHost = nullptr;
int g_nextPluginId = 1;

std::string Hex(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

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
void RegisterSetUi(PhRegistrationRecord*, const PhUiCallbackRecord* record) {
  LoadedPlugin* p = Loading();
  if (!p || !record || record->size != PH_UI_CALLBACK_RECORD_SIZE) return;
  p->uiCallbacks = *record;
  p->hasUiCallbacks = true;
}
void RegisterSetUnload(PhRegistrationRecord*, PhUnloadFn fn) {
  if (LoadedPlugin* p = Loading()) p->unload = fn;
}

int OfferToPreTranslate(uintptr_t context, const void* message) {
  const auto* record = reinterpret_cast<const PhMessageHookRecord*>(context);
  return record->preTranslate && record->preTranslate(0, message) != 0;
}

}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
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

Host::~Host() {
  UnloadPlugin();
  recent_.reset();
  settings_.reset();
  WsDestroyWindow(mainWindow_);
  g_currentHost = nullptr;
}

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
    messageBoxes_.Show({Utf8ToUtf16(text), 0x30, options_.caption, mainWindow_});
  }
  return *settings_;
}

CRecentDocuments& Host::Recent() {
  if (!recent_) recent_ = std::make_unique<CRecentDocuments>(Settings());
  return *recent_;
}

void Host::AddTrace(std::string line) { trace_.push_back(std::move(line)); }

// Every message the window system processes is offered to the plug-in's
// pre-translate callback first; non-zero takes it. The record is read at each
// message, and the callback's reserved word is 0.
void Host::InstallMessageHook(PhMessageHookRecord* record) {
  messageHookIds_.push_back(WsAddMessageHook(&OfferToPreTranslate, reinterpret_cast<uintptr_t>(record)));
}

bool Host::LoadPlugin(const std::string& path) {
  UnloadPlugin();
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->path = path;
  plugin->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin->module) {
    const char* why = dlerror();
    AddTrace("cannot load " + path + ": " + (why ? why : "unknown error"));
    return false;
  }
  auto entry = reinterpret_cast<PhPlugInMainFn>(dlsym(plugin->module, PH_PLUGIN_MAIN_SYMBOL));
  if (!entry) {
    AddTrace(path + " exports no " PH_PLUGIN_MAIN_SYMBOL);
    dlclose(plugin->module);
    return false;
  }
  AddTrace("loaded " + path);
  return StartPlugin(std::move(plugin), entry);
}

bool Host::LoadPluginFromEntry(PhPlugInMainFn entry, const std::string& label) {
  UnloadPlugin();
  auto plugin = std::make_unique<LoadedPlugin>();
  plugin->path = label;
  AddTrace("linked in " + label);
  return StartPlugin(std::move(plugin), entry);
}

bool Host::StartPlugin(std::unique_ptr<LoadedPlugin> plugin, PhPlugInMainFn entry) {
  plugin->id = g_nextPluginId++;
  plugin_ = std::move(plugin);

  int version = options_.offeredVersion;
  PhHandshakeFn handshake = nullptr;
  entry(&version, &handshake);
  plugin_->answeredVersion = version;
  AddTrace("entry point: host offers interface " + Hex(options_.offeredVersion) + ", plug-in answers " +
           Hex(version));

  PhHandshakeRecord handshakeRecord{};
  handshakeRecord.size = sizeof handshakeRecord;
  handshakeRecord.setRegisterCallback = &HandshakeSetRegister;
  handshakeRecord.getHostCore = &GetHostCoreForHandshake;
  handshakeRecord.getPluginId = &HandshakeGetPluginId;
  handshakeRecord.declareVersion = &HandshakeDeclareVersion;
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
  AddTrace("registered \"" + plugin_->name + "\" (" + Utf16ToUtf8(plugin_->displayName) + ")");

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
  if (plugin_->registrationResult && plugin_->unload) {
    plugin_->unload();
    AddTrace("unloaded");
  }
  // The module has freed what it registered (its records, its panes): the
  // host forgets them without calling any, and the module's static
  // destructors at dlclose get no service.
  plugin_->unloaded = true;
  for (int id : messageHookIds_) WsRemoveMessageHook(id);
  filePage_.Forget();
  filePageBuilt_ = false;
  messageHookIds_.clear();
  registrations_ = HostRegistrations{};
  if (recent_) {
    recent_->ForgetCallbacks();
    recent_->Save();
  }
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
