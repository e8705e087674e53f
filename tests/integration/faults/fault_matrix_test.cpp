// The fault matrix: each user flow through the built module in the reference
// host, crossed with each fault the emulator can inject at each request the
// flow makes. A flow is its steps and the list of requests a clean run of it
// sends (checked against the emulator's log first); a fault kind is how it is
// injected and which class of outcome it leads to. Every row is one (flow,
// request, fault) and states what the user is told, what Drive holds, what
// is on disk, what the settings store holds, and that no host object and no
// connection is left behind.
//
// One emulator serves a flow's rows (one test program run per flow), reset
// and seeded afresh for each row. Retryable faults are persistent, so the
// outcome is the final failure whether or not the plug-in retries.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_harness.h"
#include "core/host.h"
#include "filepage/file_page.h"
#include "linked_plugin_host.h"
#include "pdf_edits.h"
#include "security/sealing.h"
#include "stored_account.h"
#include "plugin_emulator.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "windowing/testing/user_driver.h"

namespace {

using drivetest::Md5Hex;

using drivetest::CEmuFault;
using drivetest::CEmulatorHarness;
using drivetest::ReadWholeFile;
using windowing::WindowHandle;
using windowing::testing::CUserDriver;

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
constexpr const char* kOwner = "ann@example.com";
constexpr const char* kPassword = "pw";
constexpr const char* kPlace = "Google_ann@example.com";
constexpr const char* kSites = drivetest::kStoredSitesKey;
constexpr const char* kRecent = "Google-Docs\\RecentFile";
constexpr int kMetadataSeconds = 1;  // the plug-in's time-outs in this program
constexpr int kPersistent = 10;      // enough answers for every try of a retried request

// The emulator for this program, with the plug-in pointed at it and its
// limits and retry backoff set small before the module is first loaded.
class MatrixEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("DRIVE_METADATA_TIMEOUT_SECONDS", std::to_string(kMetadataSeconds).c_str(), 1);
    setenv("DRIVE_TRANSFER_STALL_SECONDS", std::to_string(kMetadataSeconds).c_str(), 1);
    setenv("DRIVE_RETRY_BASE_MS", "1", 1);
    emulator_ = std::make_unique<CEmulatorHarness>();
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    drivetest::PointPluginAt(*emulator_);
    // The sign-in runs in the user's browser: the scripted one, which signs
    // in as the row's owner and allows, logging the pages it saw.
    unsetenv("DRIVE_GOOGLE_SIGNIN");
    setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator_->BaseUrl().c_str(), 1);
    setenv("BROWSER", (std::string(DRIVE_BIN_DIR) + "/scripted-browser").c_str(), 1);
    setenv("SCRIPTED_BROWSER_CA", emulator_->CaFile().c_str(), 1);
    setenv("SCRIPTED_BROWSER_EMAIL", kOwner, 1);
    setenv("SCRIPTED_BROWSER_PASSWORD", kPassword, 1);
    setenv("SCRIPTED_BROWSER_DECISION", "allow", 1);
    browserLog = emulator_->DataDir() + "/browser.log";
    setenv("SCRIPTED_BROWSER_LOG", browserLog.c_str(), 1);
    current = emulator_.get();
  }
  void TearDown() override {
    current = nullptr;
    emulator_.reset();
  }
  static inline CEmulatorHarness* current = nullptr;
  static inline std::string browserLog;

 private:
  std::unique_ptr<CEmulatorHarness> emulator_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MatrixEnvironment);

// ---- the faults

enum class Fault {
  refused,      // new connections refused (only where the flow opens its first one)
  dropped,      // the connection closes before a byte of the answer
  timeout,      // the answer comes later than the plug-in waits
  status401,
  status403,    // rate limit (rateLimitExceeded)
  status404,
  status412,
  status429,
  status500,
  status503,
  cut,          // the body stops after a few bytes
  notJson,
  wrongTypes,   // JSON whose members have other types
  wrongMd5,     // a file record that states another md5Checksum
  untrusted,    // a TLS certificate the plug-in does not trust
};

struct CFaultKind {
  Fault fault;
  const char* name;
  int status;  // for the status faults
};

const CFaultKind kFaults[] = {
    {Fault::refused, "Refused", 0},     {Fault::dropped, "Dropped", 0},     {Fault::timeout, "TimedOut", 0},
    {Fault::status401, "Status401", 401}, {Fault::status403, "Status403", 403}, {Fault::status404, "Status404", 404},
    {Fault::status412, "Status412", 412}, {Fault::status429, "Status429", 429}, {Fault::status500, "Status500", 500},
    {Fault::status503, "Status503", 503}, {Fault::cut, "Cut", 0},           {Fault::notJson, "NotJson", 0},
    {Fault::wrongTypes, "WrongTypes", 0}, {Fault::wrongMd5, "WrongMd5", 0}, {Fault::untrusted, "UntrustedTls", 0},
};

// ---- what a row expects

// Texts the user sees (parts of the plug-in's messages).
const char16_t kCannotConnect[] = u"Could not connect to the server.";
const char16_t kUntrustedText[] = u"The certificate issuer for this site is untrusted or unknown.";
const char16_t kDownloadNetwork[] = u"could not be downloaded due to a network error.";
const char16_t kDownloadServer[] = u"could not be downloaded due to a server error.";
const char16_t kUploadNetwork[] = u"could not be uploaded due to a network error.";
const char16_t kUploadServer[] = u"could not be uploaded due to a server error.";
const char16_t kUploadUnknown[] = u"The document could not be uploaded due to an unknown error.";
const char16_t kChangedOnDrive[] = u"The file on Google Drive was changed since you opened it.";
const char16_t kStatusLine[] = u"The status code is {status}.";

// What is on Drive after the row: the document as it was, the user's bytes
// in it, or the user's version in a new file beside it (the conflict
// question's default answer, No).
// Save As: nothing new, a new file holding the user's bytes (beside), or a
// new empty one (the create went through, the upload did not); a create
// whose answer came too late may make its file after the row: either.
enum class OnDrive { unchanged, users, beside, emptyBeside, nothingOrEmpty };

struct CExpected {
  bool succeeds = true;
  std::vector<std::u16string> message;  // parts of the one message shown; empty: silence
  OnDrive drive = OnDrive::unchanged;
  bool accountStored = true;  // adding an account: it is kept in the settings store
};

using FaultSet = std::vector<Fault>;
const FaultSet kStatuses = {Fault::status401, Fault::status403, Fault::status404, Fault::status412,
                            Fault::status429, Fault::status500, Fault::status503};

// One rule of a request: these faults there lead to this outcome.
struct CRule {
  FaultSet faults;
  CExpected expected;
};

// One request of a flow: the nth (from 1) with this method and path on a
// clean run ({id}: the document's Drive id), and what each fault there
// leads to; a fault no rule names leaves the flow working (it does not
// apply to this request, such as a wrong md5 in a token answer).
struct CRequest {
  const char* name;
  const char* method;
  const char* path;
  int nth;
  std::vector<CRule> rules;
  bool byBrowser = false;  // the user's browser sends it, not the plug-in
  // Its answer is a Drive file record, the only answer a wrong md5 changes.
  bool statesFile = false;
};

CRequest StatesFile(CRequest request) {
  request.statesFile = true;
  return request;
}

CExpected Fails(std::vector<std::u16string> message, OnDrive drive = OnDrive::unchanged) {
  return CExpected{false, std::move(message), drive};
}

FaultSet Except(FaultSet all, const FaultSet& out) {
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](Fault f) { return std::find(out.begin(), out.end(), f) != out.end(); }),
            all.end());
  return all;
}
FaultSet Plus(FaultSet a, const FaultSet& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const FaultSet kAnswerFaults = Plus({Fault::dropped, Fault::timeout, Fault::cut, Fault::notJson, Fault::wrongTypes},
                                    kStatuses);

// The token renewal: every failure shows the generic connection message;
// a certificate the plug-in does not trust, its own question.
const CRequest kToken{"Token", "POST", "/token", 1,
                      {{Plus({Fault::refused}, kAnswerFaults), Fails({kCannotConnect})},
                       {{Fault::untrusted}, Fails({kUntrustedText})}}};
// The file record before a recent document's download is asked for silently.
const CRequest kReopenRecord = StatesFile({"Record", "GET", "/drive/v2/files/{id}", 1,
                             {{kAnswerFaults, Fails({})},
                              // The download does not match the record: the copy is not trusted.
                              {{Fault::wrongMd5}, Fails({kDownloadNetwork, u"The error code is 12152."})}}});
CRequest Download(int nth) {
  return {"Download", "GET", "/drive/v2/files/{id}", nth,
          {{{Fault::dropped, Fault::notJson}, Fails({kDownloadNetwork, u"The error code is 12152."})},
           {{Fault::timeout}, Fails({kDownloadNetwork, u"The error code is 12002."})},
           {{Fault::cut}, Fails({kDownloadNetwork, u"The error code is 12029."})},
           {kStatuses, Fails({kDownloadServer, kStatusLine})}}};
}
// A folder listing. A rate-limit 403 that outlasts the retries fails like
// the rest: listing child by child would only meet the limit sooner.
const CRequest kListing{"Listing", "GET", "/drive/v2/files", 1, {{kAnswerFaults, Fails({kCannotConnect})}}};
// The save-back's look at the record: when it cannot be read the upload
// still goes, guarded by If-Match; a record with another md5 is another
// version, and the user is asked.
const CRequest kSaveRecord = StatesFile({"Record", "GET", "/drive/v2/files/{id}", 1,
                           {{{Fault::wrongMd5}, CExpected{true, {kChangedOnDrive}, OnDrive::beside}}}});
// The upload. When only its answer is damaged Drive holds the new bytes,
// but the save cannot count as done.
const CRequest kUpload = StatesFile({"Upload", "PUT", "/upload/drive/v2/files/{id}", 1,
                       {{{Fault::dropped}, Fails({kUploadNetwork, u"The error code is 12152."})},
                        {{Fault::timeout}, Fails({kUploadNetwork, u"The error code is 12002."})},
                        {{Fault::cut, Fault::wrongTypes}, Fails({kUploadNetwork, u"The error code is 12029."},
                                                                OnDrive::users)},
                        {Except(kStatuses, {Fault::status412}), Fails({kUploadServer, kStatusLine})},
                        // Drive's answer to If-Match: another version is there.
                        {{Fault::status412}, CExpected{true, {kChangedOnDrive}, OnDrive::beside}},
                        {{Fault::notJson}, Fails({kUploadUnknown})},
                        {{Fault::wrongMd5}, Fails({kUploadUnknown}, OnDrive::users)}}});

std::u16string WithStatus(std::u16string text, int status) {
  for (size_t at; (at = text.find(u"{status}")) != std::u16string::npos;)
    text.replace(at, 8, unicode::Utf8ToUtf16(std::to_string(status)));
  return text;
}

// The browse dialog's first look: the root folder's record.
// It is asked for silently; a root that is gone is said so, and no dialog opens.
const CRequest kRootRecord = StatesFile({"RootRecord", "GET", "/drive/v2/files/root", 1,
                           {{Except(kAnswerFaults, {Fault::status404}), Fails({})},
                            {{Fault::status404}, Fails({u"This folder has been deleted."})}}});
// Save As's own requests; the new file's id is not known beforehand (the
// root's record is the first GET the pattern matches).
// A create that fails shows the generic message; Drive made the file when
// only its answer was damaged, but the plug-in never learnt its id.
const CRequest kCreate = StatesFile({"Create", "POST", "/drive/v2/files", 1,
                       {{Plus({Fault::dropped, Fault::notJson}, kStatuses), Fails({kCannotConnect})},
                        {{Fault::cut, Fault::wrongTypes}, Fails({kCannotConnect}, OnDrive::emptyBeside)},
                        {{Fault::timeout}, Fails({kCannotConnect}, OnDrive::nothingOrEmpty)}}});
// A failed upload leaves the new file empty, the document open where it was.
const CRequest kNewUpload = StatesFile({"Upload", "PUT", "/upload/drive/v2/files/*", 1,
                          {{{Fault::dropped}, Fails({kUploadNetwork, u"The error code is 12152."}, OnDrive::emptyBeside)},
                           {{Fault::timeout}, Fails({kUploadNetwork, u"The error code is 12002."}, OnDrive::emptyBeside)},
                           {{Fault::cut, Fault::wrongTypes},
                            Fails({kUploadNetwork, u"The error code is 12029."}, OnDrive::beside)},
                           {kStatuses, Fails({kUploadServer, kStatusLine}, OnDrive::emptyBeside)},
                           {{Fault::notJson}, Fails({kUploadUnknown}, OnDrive::emptyBeside)},
                           {{Fault::wrongMd5}, Fails({kUploadUnknown}, OnDrive::beside)}}});
// The account's address, for the recent folder: a failure is told, and the
// document is reopened from Drive all the same.
const CRequest kAbout{"About", "GET", "/drive/v2/about", 1,
                      {{kAnswerFaults, CExpected{true, {kCannotConnect}, OnDrive::beside}}}};
CExpected SavedAs() { return CExpected{true, {}, OnDrive::beside}; }
// The reopen: the document was closed for it; when its record cannot be read
// (silently) or its download fails, it is not opened again.
const CRequest kNewRecord = StatesFile({"Record", "GET", "/drive/v2/files/*", 2,
                          {{kAnswerFaults, Fails({}, OnDrive::beside)}, {{Fault::wrongMd5}, Fails({kDownloadNetwork,
                                                                                                  u"The error code is 12152."},
                                                                                                 OnDrive::beside)}}});
const CRequest kNewDownload{"Download", "GET", "/drive/v2/files/*", 3,
                            {{{Fault::dropped, Fault::notJson}, Fails({kDownloadNetwork, u"The error code is 12152."}, OnDrive::beside)},
                             {{Fault::timeout}, Fails({kDownloadNetwork, u"The error code is 12002."}, OnDrive::beside)},
                             {{Fault::cut}, Fails({kDownloadNetwork, u"The error code is 12029."}, OnDrive::beside)},
                             {kStatuses, Fails({kDownloadServer, kStatusLine}, OnDrive::beside)}}};

// Adding an account: the sign-in pages the user's browser loads. A fault
// there leaves the browser without the plug-in's answer, and the user gives
// up waiting (Cancel): nothing is told, nothing stored. A slow page only
// slows the browser; the consent's redirect is in its head, so a cut body
// does not stop it.
CExpected NotSignedIn(std::vector<std::u16string> message = {}) {
  CExpected e = Fails(std::move(message));
  e.accountStored = false;
  return e;
}
CRequest SignInPage(const char* name, const char* method, const char* path, FaultSet stopping) {
  return {name, method, path, 1, {{Plus(stopping, kStatuses), NotSignedIn()}}, true};
}
// The code's exchange for tokens: as a renewal, and nothing is stored.
const CRequest kCodeExchange{"Token", "POST", "/token", 1,
                             {{kAnswerFaults, NotSignedIn({kCannotConnect})},
                              {{Fault::untrusted}, NotSignedIn({kUntrustedText})}}};
// Which account it is: a failure is told, and the account is not stored.
const CRequest kSignInAbout{"About", "GET", "/drive/v2/about", 1, {{kAnswerFaults, NotSignedIn({kCannotConnect})}}};
// The new account's root: a failure is told; the account stays stored.
const CRequest kSignInRoot = StatesFile({"RootRecord", "GET", "/drive/v2/files/root", 1, {{kAnswerFaults, Fails({kCannotConnect})}}});

// The OneDrive open: renew the token, ask for the content (a redirect), download it.
// A token that cannot be renewed asks the user to sign in again (here the
// user closes that window): nothing opens, nothing is told.
const CRequest kLiveToken{"Token", "POST", "/oauth20_token.srf", 1,
                          {{Plus({Fault::refused}, kAnswerFaults), Fails({})}}};
// Its download: as Drive's, but nothing checks the bytes against a record,
// so a page that is not the document reaches the host, which cannot open it
// (silently; the copy goes).
CRequest LiveDownload(const char* name, const char* path) {
  CRequest request = Download(1);
  request.name = name;
  request.path = path;
  for (CRule& rule : request.rules)
    rule.faults = Except(rule.faults, {Fault::notJson});
  request.rules.push_back({{Fault::notJson}, Fails({})});
  return request;
}
// The content's address answers with a redirect: a cut body does not stop it.
CRequest LiveContent() {
  CRequest request = LiveDownload("Content", "/v5.0/*/content");
  for (CRule& rule : request.rules)
    rule.faults = Except(rule.faults, {Fault::cut});
  return request;
}
const CRequest kLiveContent = LiveContent();
// Reached through the content address's redirect.
const CRequest kLiveDownload = LiveDownload("Download", "/y1p/*");

CExpected ExpectedAt(const CRequest& request, Fault fault, bool savesAs) {
  for (const CRule& rule : request.rules)
    if (std::find(rule.faults.begin(), rule.faults.end(), fault) != rule.faults.end()) return rule.expected;
  return savesAs ? SavedAs() : CExpected{};
}

// ---- the flows

enum class FlowKind { reopen, saveBack, browse, openFromBrowse, saveAs, addAccount, oneDrive };

struct CFlow {
  const char* name;
  FlowKind kind;
  std::vector<CRequest> requests;
};
void PrintTo(const CFlow& flow, std::ostream* out) { *out << flow.name; }

const CFlow kFlows[] = {
    // Save As of a local document into the root: renew, list, create the
    // file, upload into it, read the account, then reopen it from Drive.
    // First, as the longest: ctest starts it first when it knows no costs.
    {"SaveAs", FlowKind::saveAs, {kToken, kRootRecord, kListing, kCreate, kNewUpload, kAbout, kNewRecord, kNewDownload}},
    // The File page's "Google Drive" action: sign in in the browser, then the
    // browse dialog at the new account's root.
    {"AddAccount",
     FlowKind::addAccount,
     {SignInPage("AuthPage", "GET", "/o/oauth2/v2/auth", {Fault::dropped, Fault::cut, Fault::notJson}),
      SignInPage("SignInForm", "POST", "/o/oauth2/auth/signin", {Fault::dropped, Fault::cut, Fault::notJson}),
      SignInPage("ConsentForm", "POST", "/o/oauth2/auth/consent", {Fault::dropped, Fault::notJson}), kCodeExchange,
      kSignInAbout, kSignInRoot, kListing}},
    // A OneDrive document from the recent list. The module publishes only its
    // Google entries when it starts, so a OneDrive entry is opened in the
    // session that listed it: this flow runs the plug-in linked in.
    {"OneDriveOpen", FlowKind::oneDrive, {kLiveToken, kLiveContent, kLiveDownload}},
    // The recent list's entry: renew the token, read the record, download.
    {"ReopenFromRecent", FlowKind::reopen, {kToken, kReopenRecord, Download(2)}},
    // After the open and an edit (unfaulted): renew, read the record, upload.
    {"SaveBack", FlowKind::saveBack, {kToken, kSaveRecord, kUpload}},
    // The account page's Browse: renew, read the root's record, list it.
    {"BrowseFolder", FlowKind::browse, {kToken, kRootRecord, kListing}},
    // A document picked in the browse dialog: its record came with the listing.
    {"OpenFromBrowse", FlowKind::openFromBrowse, {kToken, kRootRecord, kListing, Download(1)}},
};

// ---- one row's world

// A member of the Drive file resource as the emulator states it.
std::string DriveStates(CEmulatorHarness& emu, const std::string& id, const char* member) {
  cJSON* json = cJSON_Parse(emu.Get("/_emulator/files/" + id).body.c_str());
  const char* text = cJSON_GetStringValue(cJSON_GetObjectItem(json, member));
  std::string value = text ? text : "";
  cJSON_Delete(json);
  return value;
}
long long DriveVersionOf(CEmulatorHarness& emu, const std::string& id) {
  return atoll(DriveStates(emu, id, "version").c_str());
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The local ports of this process's established connections to 127.0.0.1:port.
std::set<int> EstablishedPortsTo(int port) {
  std::set<std::string> mine;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(fds)) {
      char target[256];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string text(target, static_cast<size_t>(n));
      if (text.rfind("socket:[", 0) == 0) mine.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(fds);
  }
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  std::set<int> ports;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    auto portOf = [](const std::string& address) { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    if (state == "01" && portOf(remote) == port && mine.count(inode)) ports.insert(portOf(local));
  }
  return ports;
}

class FaultMatrix : public ::testing::TestWithParam<CFlow> {
 protected:
  void SetUp() override {
    emu_ = MatrixEnvironment::current;
    ASSERT_NE(emu_, nullptr);
    pdf_ = ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
    const DeploymentSettings& settings = GetDeploymentSettings();
    const ServiceCredentials& credentials = settings.credentialSets[0];
    clientId_ = unicode::Utf16ToUtf8(credentials.googleClientId + settings.googleClientIdSuffix);
    clientSecret_ = unicode::Utf16ToUtf8(credentials.googleClientSecret);
    redirect_ = unicode::Utf16ToUtf8(settings.googleRedirectUri);
  }
  void TearDown() override {
    if (!config_.empty()) std::filesystem::remove_all(config_);
  }

  std::string PrivateFolder() const { return std::string(getenv("XDG_RUNTIME_DIR")) + "/googledrive/"; }

  // A fresh emulator state and settings store: the account signed in, the
  // document on Drive and among the recent ones.
  void Seed() {
    std::filesystem::remove_all(PrivateFolder());
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kOwner, "Ann", kPassword));
    fileId_ = emu_->PutFile(kOwner, "Report.pdf", pdf_);
    ASSERT_FALSE(fileId_.empty());
    ASSERT_FALSE(emu_->PutFolder(kOwner, "Reports").empty());
    // A Desktop-app client: its loopback redirect takes any port.
    ASSERT_TRUE(emu_->RegisterClient(clientId_, clientSecret_, {redirect_, "http://127.0.0.1"}));
    const std::string refresh = emu_->MintToken(kOwner, clientId_).refreshToken;
    ASSERT_FALSE(refresh.empty());
    if (!config_.empty()) std::filesystem::remove_all(config_);
    char folder[] = "/tmp/fault-matrix-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    config_ = folder;
    options_ = HostOptions{};
    options_.configFolder = config_;
    entry_ = std::string(kOwner) + " https://127.0.0.1:" + std::to_string(emu_->Port()) + "/drive/v2/files/" +
             fileId_ + "/Report.pdf";
    Host seed(options_);
    // A user who adds the account has none yet.
    if (GetParam().kind != FlowKind::addAccount) {
      ASSERT_TRUE(drivetest::StoreAccount(seed, kOwner, refresh));
    }
    ASSERT_TRUE(seed.Settings().Write(kRecent, "1700000001", entry_));
  }

  // The account's refresh token as the settings store holds it, unsealed.
  std::string StoredToken() {
    Host host(options_);
    return Unsealed(host);
  }
  static std::string Unsealed(Host& host) {
    auto names = host.Settings().Names(kSites);
    if (names.size() != 1) return "";
    auto sealer = security::CSealer::Open(security::UserConfigFolder("googledrive-plugin"));
    auto token = sealer.value().Unseal(host.Settings().Read(kSites, names[0]).value_or(""));
    return token.ok() ? token.value() : "";
  }

  // Injects `fault` at `request` (the requests before it of the same method
  // and path pass, each held back a millisecond).
  void Inject(const CFaultKind& kind, const CRequest& request) {
    std::string path = request.path;
    for (size_t at; (at = path.find("{id}")) != std::string::npos;) path.replace(at, 4, fileId_);
    if (request.nth > 1) {
      ASSERT_TRUE(emu_->InjectFault(CEmuFault::On(request.method, path).DelayMs(1).Count(request.nth - 1)));
    }
    CEmuFault fault = CEmuFault::On(request.method, path);
    switch (kind.fault) {
      case Fault::refused:
        ASSERT_TRUE(emu_->InjectFault(CEmuFault::RefuseFor(1000)));
        refusing_ = true;
        return;
      case Fault::untrusted:
        return;  // the module is loaded without the emulator's CA
      case Fault::dropped: fault.Drop().Count(kPersistent); break;
      case Fault::timeout: fault.DelayMs(kMetadataSeconds * 1000 + 1000).Count(kPersistent); break;
      case Fault::cut: fault.TruncateAfter(5).Count(kPersistent); break;
      case Fault::notJson: fault.NotJson().Count(kPersistent); break;
      case Fault::wrongTypes: fault.WrongTypes().Count(kPersistent); break;
      case Fault::wrongMd5: fault.WrongMd5().Count(kPersistent); break;
      default: fault.Status(kind.status).Count(kPersistent); break;
    }
    ASSERT_TRUE(emu_->InjectFault(fault));
  }
  // Until the listener takes connections again (bounded).
  void EndFaults() {
    if (refusing_) {
      refusing_ = false;
      bool back = false;
      for (int i = 0; i < 1000 && !back; ++i) {
        back = emu_->Get("/_emulator/faults").status == 200;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(back) << "the emulator takes connections again";
    }
    ASSERT_TRUE(emu_->ClearFaults());
  }

  CEmulatorHarness* emu_ = nullptr;
  drivetest::CPrivateRuntimeFolder runtime_;
  std::string pdf_, fileId_, entry_, config_, clientId_, clientSecret_, redirect_;
  HostOptions options_;
  bool refusing_ = false;
};

// Clicks the account pane's Browse button and waits until the browse dialog
// lists the root (then takes `act`) or the flow ended without it. Whether
// the root was listed.
bool BrowseRoot(Host& host, const std::function<void(CUserDriver&, WindowHandle)>& act,
                const char* page = CFilePage::kOpenPage) {
  host.OpenFilePage();
  PhWindow pane = host.SelectFilePlace(page, kPlace);
  if (!pane) return false;
  CUserDriver user;
  // The button is a host control: its container, holding the button a user clicks.
  WindowHandle container = windowing::FindDescendant(reinterpret_cast<WindowHandle>(pane), 3003);
  if (!container) return false;
  WindowHandle browse = windowing::ContainerGetContent(container);
  bool listed = false;
  auto list = [&] { return user.ModalWindow() ? user.FindByClass(windowing::kListViewClass, user.ModalWindow()) : 0; };
  user.ThenWhen([&] { return !user.ModalWindow() || (list() && windowing::ListViewGetItemCount(list()) >= 2); },
                [&](CUserDriver& d) {
                  if (!d.ModalWindow()) return;
                  listed = true;
                  act(d, list());
                },
                std::chrono::seconds(30));
  user.Click(browse ? browse : container);
  user.WaitUntil([&] { return user.PendingSteps() == 0 && !user.ModalWindow(); }, 100000);
  return listed;
}

int RowOf(WindowHandle listView, const std::u16string& text) {
  for (int i = 0; i < windowing::ListViewGetItemCount(listView); ++i)
    if (windowing::ListViewGetItemText(listView, i, 0) == text) return i;
  return -1;
}

// What one run of a flow left: what the user saw and whether the flow did its work.
struct CSeen {
  std::vector<std::u16string> messages;
  bool succeeded = false;
  std::string users;  // save-back: the bytes the user saved
};

std::string Printed(const std::vector<std::u16string>& messages) {
  std::string text;
  for (const auto& m : messages) text += "[" + unicode::Utf16ToUtf8(m) + "] ";
  return text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every browser the sign-in started has finished (it logs "start" first and
// "done" last); bounded.
void WaitForBrowser() {
  for (int i = 0; i < 3000; ++i) {
    const std::string log = ReadWholeFile(MatrixEnvironment::browserLog);
    if (Count(log, "start\n") == Count(log, "done\n")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the browser did not finish";
}

class FaultMatrixRun : public FaultMatrix {
 protected:
  // Runs the flow with `kind` injected at `request` (none: a clean run) and
  // checks what a row checks whatever its outcome: nothing left behind.
  CSeen Run(const CFlow& flow, const CRequest* request, const CFaultKind* kind) {
    CSeen seen;
    const std::string caFile = getenv("DRIVE_EXTRA_CA_FILE");
    if (kind && kind->fault == Fault::untrusted) unsetenv("DRIVE_EXTRA_CA_FILE");
    Host host(options_);
    const bool linked = flow.kind == FlowKind::oneDrive;
    if (linked) {
      ResetSiteRegistry();
      ResetRecentFileList();
      OpenedDocuments().clear();
    }
    bool loaded = linked ? host.LoadPluginFromEntry(&LinkedEntry, "linked plug-in") : host.LoadPlugin(kPluginPath);
    setenv("DRIVE_EXTRA_CA_FILE", caFile.c_str(), 1);
    EXPECT_TRUE(loaded);
    if (!loaded) return seen;
    PhDocument document = nullptr;
    if (flow.kind == FlowKind::saveBack) {
      host.OpenRecentEntry("Google Drive", unicode::Utf8ToUtf16(entry_));
      EXPECT_EQ(host.Documents().All().size(), 1u) << "the open before the save";
      if (host.Documents().All().size() != 1) return seen;
      document = reinterpret_cast<PhDocument>(host.Documents().All().front().get());
      drivetest::Edit(host, document, "the user's edit");
      emu_->ClearRequests();
    }
    if (linked) {
      RememberOneDriveDocument();
      emu_->ClearRequests();
    }
    if (flow.kind == FlowKind::saveAs) {
      const std::string local = config_ + "/Minutes.pdf";
      std::ofstream(local, std::ios::binary) << pdf_;
      document = host.OpenDocument(local);
      EXPECT_NE(document, nullptr);
      drivetest::Edit(host, document, "the user's edit");
      emu_->ClearRequests();
    }
    if (kind) Inject(*kind, *request);
    switch (flow.kind) {
      case FlowKind::reopen:
        host.OpenRecentEntry("Google Drive", unicode::Utf8ToUtf16(entry_));
        seen.succeeded = host.Documents().All().size() == 1;
        break;
      case FlowKind::saveBack:
        host.SaveDocument(document);
        // What the host wrote is what the save-back sends.
        seen.users = ReadWholeFile(host.Documents().All().front()->path);
        seen.succeeded = !host.Documents().All().front()->modified;
        break;
      case FlowKind::browse:
        seen.succeeded = BrowseRoot(host, [&](CUserDriver& d, WindowHandle list) {
          EXPECT_GE(RowOf(list, u"Report.pdf"), 0) << "the root's listing shows the document";
          d.PressEscape();
        });
        break;
      case FlowKind::addAccount: {
        host.OpenFilePage();
        const size_t logAt = ReadWholeFile(MatrixEnvironment::browserLog).size();
        auto browsed = [&] { return ReadWholeFile(MatrixEnvironment::browserLog).substr(logAt); };
        CUserDriver user;
        auto modalCaption = [&] { return windowing::GetWindowText(user.ModalWindow()); };
        // The browser is done without sending the plug-in its answer: the
        // user gives up waiting.
        auto browserGaveUp = [&] {
          const std::string log = browsed();
          return log.find("done\n") != std::string::npos && log.find("?code=") == std::string::npos;
        };
        user.ThenWhen([&] { return modalCaption() == u"Open" || (user.ModalWindow() && browserGaveUp()); },
                      [&](CUserDriver& d) {
                        seen.succeeded = modalCaption() == u"Open";
                        d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                      },
                      std::chrono::seconds(60));
        host.ChooseFilePageAction("OpenAddPlaceGoogleDocs");
        WaitForBrowser();
        break;
      }
      case FlowKind::oneDrive: {
        // A sign-in the open asks for is closed, as a user who gives up does.
        CUserDriver user;
        user.ThenWhen([&] { return user.ModalWindow() != windowing::kNoWindow; },
                      [&](CUserDriver& d) { d.Close(d.ModalWindow()); });
        EXPECT_TRUE(host.OpenRecentEntry("OneDrive-Personal", unicode::Utf8ToUtf16(oneDriveEntry_)));
        seen.succeeded = host.Documents().All().size() == 1;
        break;
      }
      case FlowKind::saveAs:
        // The name box holds the document's name: Save.
        BrowseRoot(host, [&](CUserDriver& d, WindowHandle) { d.PressEnter(); }, CFilePage::kSaveAsPage);
        seen.succeeded = host.Documents().All().size() == 1 && host.Documents().All().front()->path.find(PrivateFolder()) == 0;
        break;
      case FlowKind::openFromBrowse:
        BrowseRoot(host,
                   [&](CUserDriver& d, WindowHandle list) { d.DoubleClickItem(list, RowOf(list, u"Report.pdf")); });
        seen.succeeded = host.Documents().All().size() == 1;
        break;
    }
    EndFaults();
    for (const auto& box : host.Boxes().Shown()) seen.messages.push_back(box.text);

    // What is on disk while the flow's documents are open.
    if (flow.kind == FlowKind::reopen || flow.kind == FlowKind::openFromBrowse || linked) {
      if (seen.succeeded) {
        EXPECT_TRUE(ReadWholeFile(host.Documents().All().front()->path) == pdf_) << "the copy holds Drive's bytes";
      } else {
        EXPECT_TRUE(FilesIn(PrivateFolder()).empty()) << "no copy is left behind: " << ::testing::PrintToString(FilesIn(PrivateFolder()));
      }
    }
    if (flow.kind == FlowKind::saveBack) {
      EXPECT_EQ(drivetest::SubjectOf(seen.users), "the user's edit") << "the user's version stays open";
    }
    recentAfter_.clear();
    for (const std::string& name : host.Settings().Names(kRecent))
      recentAfter_.push_back(host.Settings().Read(kRecent, name).value_or(""));
    sitesAfter_ = host.Settings().Names(kSites);
    tokenAfter_ = Unsealed(host);

    const size_t told = host.Boxes().Shown().size();
    while (!host.Documents().All().empty())
      host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().All().front().get()));
    closeMessages_ = host.Boxes().Shown().size() - told;
    EXPECT_TRUE(FilesIn(PrivateFolder()).empty()) << "closing removes the copies";
    host.UnloadPlugin();
    EXPECT_EQ(host.Objects().LiveCount(), 0u) << "host objects left behind";
    EXPECT_EQ(host.Objects().badHandles, 0);
    // The plug-in's connections are those the emulator logged requests on.
    const std::set<int> open = EstablishedPortsTo(emu_->Port());
    for (const auto& r : emu_->Requests())
      EXPECT_EQ(open.count(r.remotePort), 0u) << "a connection of the plug-in left open: " << r.method << " " << r.path;
    return seen;
  }

  // The files titled Minutes.pdf at the root: what Save As made.
  void ExpectSavedAs(OnDrive drive) {
    drivetest::CHttpCall list;
    list.url = "/drive/v2/files?q=%27root%27%20in%20parents";
    list.headers = {"Authorization: Bearer " + emu_->MintToken(kOwner, clientId_).accessToken};
    list.sendControlToken = false;
    cJSON* json = cJSON_Parse(emu_->Call(list).body.c_str());
    std::vector<std::string> made;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(json, "items")) {
      const char* title = cJSON_GetStringValue(cJSON_GetObjectItem(item, "title"));
      if (title && std::string(title) == "Minutes.pdf")
        made.push_back(cJSON_GetStringValue(cJSON_GetObjectItem(item, "id")));
    }
    cJSON_Delete(json);
    if (drive == OnDrive::nothingOrEmpty) {
      EXPECT_LE(made.size(), 1u);
      if (!made.empty()) {
        EXPECT_EQ(emu_->FileContent(made[0]), "");
      }
      return;
    }
    const bool one = drive == OnDrive::beside || drive == OnDrive::emptyBeside;
    ASSERT_EQ(made.size(), one ? 1u : 0u) << "files Save As made";
    // The host saves a copy for the upload (its own bytes): the user's edit is in it.
    if (one) {
      const std::string content = emu_->FileContent(made[0]);
      if (drive == OnDrive::beside) {
        EXPECT_EQ(drivetest::SubjectOf(content), "the user's edit");
      } else {
        EXPECT_EQ(content, "");
      }
    }
  }

  // The account's OneDrive tokens stored and a document of it among the
  // recent ones, as an earlier open in this session leaves them.
  void RememberOneDriveDocument() {
    ASSERT_FALSE(emu_->PutFile(kOwner, "Notes.pdf", pdf_).empty());
    cJSON* put = cJSON_Parse(emu_->LastPutJson().c_str());
    const std::string liveId = cJSON_GetStringValue(cJSON_GetObjectItem(put, "live_id"));
    cJSON_Delete(put);
    const std::string clientId = unicode::Utf16ToUtf8(GetGoogleDriveApp().oneDriveClientId);
    ASSERT_TRUE(emu_->RegisterClient(clientId, unicode::Utf16ToUtf8(GetGoogleDriveApp().oneDriveClientSecret),
                                     {unicode::Utf16ToUtf8(GetDeploymentSettings().oneDrivePersonalRedirectUri)}));
    drivetest::CMintedToken minted = emu_->MintToken(kOwner, clientId, 0, "live");
    ASSERT_FALSE(minted.refreshToken.empty());
    GetSiteRegistry().SetSiteType(u"OneDrive-Personal");
    OAuthToken token;
    token.access_token = unicode::Utf8ToUtf16(minted.accessToken);
    token.refresh_token = unicode::Utf8ToUtf16(minted.refreshToken);
    ASSERT_TRUE(GetSiteRegistry().SaveTokens(unicode::Utf8ToUtf16(kOwner), token));
    const std::u16string link = unicode::Utf8ToUtf16(emu_->BaseUrl() + "/v5.0/" + liveId + "/content");
    GetRecentFileList().SetSiteType(u"OneDrive-Personal");
    ASSERT_TRUE(GetRecentFileList().AddRecentFile(link, u"Notes.pdf", unicode::Utf8ToUtf16(kOwner), u"", false));
    oneDriveEntry_ = unicode::Utf16ToUtf8(link) + "/Notes.pdf";
    oneDriveRefresh_ = minted.refreshToken;
  }
  static int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }
  std::string oneDriveEntry_, oneDriveRefresh_;

  std::vector<std::string> recentAfter_, sitesAfter_;
  std::string tokenAfter_;
  size_t closeMessages_ = 0;
};

// The requests a flow declares are the ones a clean run sends, in order:
// each is the nth request its method and path pattern match, as its fault
// will count them.
void ExpectDeclaredRequests(const CFlow& flow, const std::vector<drivetest::CLoggedRequest>& log,
                            const std::string& fileId) {
  long previous = -1;
  for (const CRequest& request : flow.requests) {
    std::string path = request.path;
    for (size_t i; (i = path.find("{id}")) != std::string::npos;) path.replace(i, 4, fileId);
    long at = -1;
    for (size_t i = 0, n = 0; i < log.size() && at < 0; ++i)
      if (log[i].method == request.method && ::fnmatch(path.c_str(), log[i].path.c_str(), 0) == 0 &&
          ++n == static_cast<size_t>(request.nth))
        at = static_cast<long>(i);
    EXPECT_GT(at, previous) << flow.name << " sends " << request.method << " " << path << " #" << request.nth
                            << " after the requests before it";
    previous = at;
  }
}

TEST_P(FaultMatrixRun, EveryFaultAtEveryRequestIsToldAndLosesNothing) {
  const CFlow& flow = GetParam();
  {
    SCOPED_TRACE(std::string(flow.name) + " without a fault");
    Seed();
    if (HasFatalFailure()) return;
    CSeen clean = Run(flow, nullptr, nullptr);
    EXPECT_TRUE(clean.succeeded);
    EXPECT_TRUE(clean.messages.empty()) << Printed(clean.messages);
    const auto log = emu_->Requests();
    ExpectDeclaredRequests(flow, log, fileId_);
    EXPECT_EQ(log.size(), flow.requests.size()) << "every request of the flow is declared";
  }
  int rows = 0;
  for (const CRequest& request : flow.requests)
    for (const CFaultKind& kind : kFaults) {
      // The first request of the plug-in's own (the browser's come before it).
      const CRequest* firstOwn = &*std::find_if(flow.requests.begin(), flow.requests.end(),
                                                [](const CRequest& r) { return !r.byBrowser; });
      const bool first = &request == firstOwn;
      // Refusal is of new connections: the flow's first request makes one.
      // The emulator's wrong md5 changes file records only; elsewhere the row
      // would be the clean run again.
      if (kind.fault == Fault::wrongMd5 && !request.statesFile) continue;
      // Not while a browser comes first: it would meet the refusal instead.
      if (kind.fault == Fault::refused && (!first || firstOwn != &flow.requests.front())) continue;
      // The plug-in reads its trusted CAs when it loads: a certificate it does
      // not trust is met at the flow's first connection, before a save's open.
      // The linked plug-in reads them once for the whole program.
      if (kind.fault == Fault::untrusted && (!first || flow.kind == FlowKind::saveBack || flow.kind == FlowKind::oneDrive))
        continue;
      ++rows;
      SCOPED_TRACE(std::string(flow.name) + "/" + request.name + "/" + kind.name);
      const CExpected expected = ExpectedAt(request, kind.fault, flow.kind == FlowKind::saveAs);
      Seed();
      if (HasFatalFailure()) return;
      const std::string tokenBefore = StoredToken();
      const long long versionBefore = DriveVersionOf(*emu_, fileId_);
      const CSeen seen = Run(flow, &request, &kind);

      // What the user was told.
      EXPECT_EQ(seen.succeeded, expected.succeeds) << Printed(seen.messages);
      if (expected.message.empty()) {
        EXPECT_TRUE(seen.messages.empty()) << Printed(seen.messages);
      } else {
        ASSERT_EQ(seen.messages.size(), 1u) << Printed(seen.messages);
        for (const std::u16string& part : expected.message)
          EXPECT_NE(seen.messages[0].find(WithStatus(part, kind.status)), std::u16string::npos)
              << Printed(seen.messages);
      }

      // What Drive holds: one whole version, its stated md5 its bytes'.
      const std::string onDrive = emu_->FileContent(fileId_);
      const bool usersOnDrive = expected.drive == OnDrive::users || (flow.kind == FlowKind::saveBack && expected.succeeds &&
                                                                      expected.drive != OnDrive::beside);
      EXPECT_TRUE(onDrive == (usersOnDrive ? seen.users : pdf_)) << "Drive holds " << drivetest::SubjectOf(onDrive);
      EXPECT_EQ(DriveVersionOf(*emu_, fileId_), versionBefore + (usersOnDrive ? 1 : 0));
      EXPECT_EQ(DriveStates(*emu_, fileId_, "md5Checksum"), Md5Hex(onDrive));

      // The settings store: the account and its sealed token as they were;
      // the recent entry, and the new file's beside it when one was made.
      if (flow.kind == FlowKind::addAccount) {
        EXPECT_EQ(sitesAfter_.size(), expected.accountStored ? 1u : 0u) << "the account added";
        EXPECT_EQ(tokenAfter_.empty(), !expected.accountStored) << "its token, sealed";
      } else {
        EXPECT_EQ(sitesAfter_.size(), 1u) << "the account stays";
        EXPECT_FALSE(tokenBefore.empty());
        EXPECT_EQ(tokenAfter_, tokenBefore) << "the stored token stays";
      }
      if (flow.kind == FlowKind::saveAs) ExpectSavedAs(expected.drive);
      const bool newEntry = expected.drive == OnDrive::beside && (flow.kind == FlowKind::saveBack || expected.succeeds);
      const size_t recent = newEntry ? 2u : 1u;
      EXPECT_EQ(recentAfter_.size(), recent) << ::testing::PrintToString(recentAfter_);
      EXPECT_NE(std::find(recentAfter_.begin(), recentAfter_.end(), entry_), recentAfter_.end());

      // The close: a save that did not count keeps the user's version.
      const std::string kept = PrivateFolder() + "kept/Report.pdf";
      const bool keeps = flow.kind == FlowKind::saveBack && !expected.succeeds;
      EXPECT_EQ(closeMessages_, keeps ? 1u : 0u);
      EXPECT_EQ(std::filesystem::exists(kept), keeps);
      if (keeps) {
        EXPECT_TRUE(ReadWholeFile(kept) == seen.users) << "the kept copy holds the user's version";
      }
      if (HasFatalFailure()) return;
    }
  RecordProperty("rows", rows);
  std::printf("%s: %d rows\n", flow.name, rows);
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultMatrixRun, ::testing::ValuesIn(kFlows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
