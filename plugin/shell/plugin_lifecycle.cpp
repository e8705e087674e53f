#include "shell/plugin_lifecycle.h"

#include <algorithm>

#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "http/run_http_command.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "resources/plugin_module.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_context.h"
#include "base/plugin_messages.h"
#include "shell/file_page_painter.h"
#include "shell/system_startup.h"
#include "ui/document_saved_handler.h"
#include "ui/open_google_doc_cmd.h"
#include "ui/open_onedrive_doc_cmd.h"
#include "ui/unsent_copies.h"

namespace {

// The product name of the suite edition; any other host takes the first set.
constexpr const char* kSuiteProductName = "Zelto Quorvel";

PhHandle g_resourceHandle = 0;
bool g_componentModelStarted = false;
int g_chosenCredentialSet = -1;

int ReturnOne() { return 1; }
void DoNothing() {}
void DoNothingForApp(uintptr_t) {}

// The host keeps a copy, but the record stays valid until unload all the same.
const PhUiCallbackRecord kUiCallbacks = {
    PH_UI_CALLBACK_RECORD_SIZE, &DoNothing, &DoNothing, &DoNothing, &DoNothing, &OnUiReady, &DoNothing,
};

int PreTranslate(uintptr_t /*reserved*/, const void* message) {
  return GetGoogleDriveApp().PreTranslateMessage(message);
}


template <typename Record>
std::unique_ptr<Record> NewRecord(uintptr_t size) {
  auto record = std::make_unique<Record>();  // value-initialised: every word zero
  record->size = size;
  return record;
}

// A host whose product name differs from the suite's gets the first set.
int ChooseCredentialSet() {
  CHostByteString productName;
  HOST(20, 0, productName.Get());
  CHostByteString suiteName(kSuiteProductName);
  return HOST(17, 9, productName.Get(), suiteName.Get()) != 0 ? 0 : 1;
}

void RunStartupConfiguration(PluginContext& context) {
  if (!context.appEventRecord) {
    context.appEventRecord = NewRecord<PhAppEventRecord>(PH_APP_EVENT_RECORD_SIZE);
    context.appEventRecord->unused11 = &DoNothingForApp;
    context.appEventRecord->filePageInstall = &FilePageInstall;
    HOST(20, 21, context.appEventRecord.get());
  }
  if (!context.messageHookRecord) {
    context.messageHookRecord = NewRecord<PhMessageHookRecord>(PH_MESSAGE_HOOK_RECORD_SIZE);
    context.messageHookRecord->preTranslate = &PreTranslate;
    HOST(20, 69, context.messageHookRecord.get());
  }
  context.documentEventRecord = NewRecord<PhDocumentEventRecord>(PH_DOCUMENT_EVENT_RECORD_SIZE);
  context.documentEventRecord->documentClosing = &OnDocumentClosing;
  context.documentEventRecord->documentSaved = &OnDocumentSaved;
  context.documentEventRecord->fileClosed = &OnFileClosed;
  HOST(20, 26, context.documentEventRecord.get());

  context.recentFileProviderRecord = NewRecord<PhRecentProviderRecord>(PH_RECENT_PROVIDER_RECORD_SIZE);
  context.recentFileProviderRecord->setPinned = &RecentProviderSetPinned;
  context.recentFileProviderRecord->entryRemoved = &RecentProviderEntryRemoved;
  context.recentFileProviderHandle = HOST(20, 143, context.recentFileProviderRecord.get());

  InitializeComponentModel();
  g_componentModelStarted = true;

  SetGoogleRecentOpenHook(&OpenGoogleRecentEntry);
  SetOneDriveRecentOpenHook(&OpenOneDriveRecentItem);
  RecentFileList& recentFiles = GetRecentFileList();
  recentFiles.SetSiteType(kSiteTypeGoogleDrive);
  recentFiles.maxEntries = 50;
  recentFiles.ClearProviderRegistered();
  recentFiles.PublishRecentFiles();

  g_chosenCredentialSet = ChooseCredentialSet();
  const DeploymentSettings& settings = GetDeploymentSettings();
  GetGoogleDriveApp().UseCredentials(settings.credentialSets[g_chosenCredentialSet]);

  // Copies an earlier session could not upload are offered before anything
  // else is opened (the credentials above are what an upload needs).
  ResetKeptCopiesProvider();
  OfferUnsentCopies();
}

// The documents, accounts, recent documents and tokens of this session: a
// later load starts from the store again, as a new process would.
void ReleaseProcessState() {
  OpenedDocuments().clear();  // the copies stay: the host may still show them
  GetOpenDocCommand() = COpenGoogleDocCmd{};
  GetOpenOneDriveDocCommand() = COpenOneDriveDocCmd{};
  SetGoogleRecentOpenHook(nullptr);
  SetOneDriveRecentOpenHook(nullptr);
  ResetRecentFileList();
  ResetKeptCopiesProvider();
  ResetSiteRegistry();
  GetGoogleDriveApp() = CGoogleDriveApp{};
}

}  // namespace

int PluginEntry(int* version, PhHandshakeFn* handshakeSlot) {
  if (version) *version = std::min(*version, kPluginInterfaceVersion);
  if (handshakeSlot) *handshakeSlot = &OnHandshake;
  return 1;
}

int OnHandshake(int version, PhHandshakeRecord* record) {
  if (version != kPluginInterfaceVersion || !record) return 0;
  PhHostCore* core = record->getHostCore();
  int pluginId = record->getPluginId(record);
  SetHostCore(core, pluginId);
  record->declareVersion(record, PH_SDK_VERSION);
  record->setRegisterCallback(record, &OnRegister);
  return 1;
}

int OnRegister(int version, PhRegistrationRecord* record) {
  if (version != kPluginInterfaceVersion || !record) return 0;
  record->setNames(record, "ZeltoInnerPluginGoogleDrive", u"GoogleDrive");
  record->setCallback1(record, &ReturnOne);
  record->setCallback2(record, &ReturnOne);
  record->setInitCallback(record, &OnInit);
  record->setUiCallbacks(record, &kUiCallbacks);
  record->setUnloadCallback(record, &OnUnload);
  return 1;
}

namespace {

// A newly stored account gets its places from the File page, which sits above
// the add-account flow.
bool AddPlacesOfNewAccount(const std::u16string& key) { return GetFilePagePainter().AddAccountPlaces(key); }

}  // namespace

int OnInit() {
  StartNetworking();
  SetAccountPlacesAdder(&AddPlacesOfNewAccount);
  g_resourceHandle = HOST(21, 0, PluginModule());
  HOST(21, 2, g_resourceHandle, HOST(21, 3));

  PluginContext& context = GetPluginContext();
  context.currentPainter = CreatePainter();
  if (!context.currentPainter || !context.currentPainter->Paint()) return 0;

  RunStartupConfiguration(context);
  // An access token that expires while the user works is renewed once per request.
  SetBearerRenewal(&RenewGoogleBearerToken);
  return 1;
}

void OnUiReady() {
  PluginContext& context = GetPluginContext();
  context.currentPainter = CreatePainter();
  if (context.currentPainter) context.currentPainter->Paint();
}

// Everything the plug-in made is given back or destroyed here, users before
// what they use (the painter and its panes before the registry, the records
// before the host forgets them), so that what is left for the module's
// static destructors is empty memory: they run at dlclose, when this host
// may serve the module no more.
int OnUnload() {
  ShutdownFilePagePainter();
  PluginContext& context = GetPluginContext();
  if (context.recentFileProviderHandle) {
    HOST(20, 144, context.recentFileProviderHandle);
    context.recentFileProviderHandle = 0;
  }
  context.appEventRecord.reset();
  context.messageHookRecord.reset();
  context.documentEventRecord.reset();
  context.recentFileProviderRecord.reset();
  context.currentPainter.reset();

  SetBearerRenewal(nullptr);
  SetAccountPlacesAdder(nullptr);
  StopNetworking();
  ReleaseProcessState();

  ReleasePluginMessages();
  if (g_resourceHandle) {
    HOST(21, 1, g_resourceHandle);
    g_resourceHandle = 0;
  }
  if (g_componentModelStarted) {
    UninitializeComponentModel();
    g_componentModelStarted = false;
  }
  g_chosenCredentialSet = -1;
  SetHostCore(nullptr, 0);
  return 1;
}

PhHandle GetResourceHandle() { return g_resourceHandle; }
int GetChosenCredentialSet() { return g_chosenCredentialSet; }
