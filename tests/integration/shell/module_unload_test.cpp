// The built module unloaded after its File page was built: two accounts, an
// account pane on show, then unload and dlclose. Each case runs in a child
// process, so a crash in the module's static destructors (at dlclose or at
// exit) or a sanitizer report fails the case instead of the test program.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "emulator_harness.h"
#include "core/host.h"
#include "plugin_emulator.h"
#include "stored_account.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"
#include "util/util_test_env.h"

namespace {

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
const std::string kSites = drivetest::kStoredSitesKey;
const char* const kAccounts[] = {"ann@example.com", "bob@example.com"};
const std::string kShownPlace = "Google_ann@example.com";

// The child's verdict: it prints what went wrong and exits with 3.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "FAILED: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

// Stores the accounts as the plug-in keeps them: "<stamp>@<key>" under the
// sites key, the site data (the refresh token) sealed with the user's key.
void SeedAccounts(const HostOptions& options, const std::string& annRefreshToken = "refresh-ann") {
  Host host(options);
  long stamp = 1700000000;
  for (const char* key : kAccounts) {
    if (!drivetest::StoreAccount(host, key, key == kAccounts[0] ? annRefreshToken : std::string("refresh-") + key, stamp++))
      Fail("cannot store the account");
  }
}

// Loads the module, builds the File page and shows one account's pane. The
// names of the services it called on the way.
std::set<std::string> ShowAnAccountPane(Host& host) {
  host.Log().SetEnabled(true);
  if (!host.LoadPlugin(kPluginPath) || host.Plugin()->initResult != 1) Fail("the module did not start");
  host.OpenFilePage();
  FilePageView* open = host.FilePageModel().View(CFilePage::kOpenPage);
  if (!open || open->places.size() != 2) Fail("expected the places of both accounts on the Open page");
  if (!host.SelectFilePlace(CFilePage::kOpenPage, kShownPlace)) Fail("the account pane was not created");
  std::set<std::string> used;
  for (const ServiceCall& call : host.Log().Calls()) used.insert(call.Name());
  return used;
}

// Unloads (and so dlcloses) the module; nothing of it may call the host
// once its unload callback has returned. Host controls can only be given
// back where the host offers their release services.
void UnloadCleanly(Host& host, bool controlsReleasable) {
  host.UnloadPlugin();
  for (const std::string& line : host.Trace())
    if (line.find("after its unload") != std::string::npos) Fail(line);
  const HostObjects& objects = host.Objects();
  if (objects.byteStrings.LiveCount() + objects.wideStrings.LiveCount() + objects.bitmaps.LiveCount() != 0)
    Fail("the module left host strings or bitmaps alive");
  if (controlsReleasable && objects.controls.LiveCount() != 0) Fail("the module left host controls alive");
}

enum class HostKind { full, startupServicesOnly };

void PrintTo(HostKind kind, std::ostream* out) {
  *out << (kind == HostKind::full ? "a full host" : "a host with only the services start-up used");
}

void RunUnload(HostKind kind) {
  CTempDir temp;
  setenv("XDG_CONFIG_HOME", (temp / "user").c_str(), 1);
  HostOptions options;
  options.configFolder = temp / "host";
  SeedAccounts(options);

  std::set<std::string> used;
  {
    Host host(options);
    used = ShowAnAccountPane(host);
    UnloadCleanly(host, true);
  }
  if (kind == HostKind::startupServicesOnly) {
    // The same again in a host that offers only what start-up called: no
    // service for giving anything back at unload.
    Host host(options);
    for (auto [category, selector] : host.Services().Keys())
      if (!used.count(std::to_string(category) + "/" + std::to_string(selector)))
        host.Services().Remove(category, selector);
    ShowAnAccountPane(host);
    UnloadCleanly(host, false);
  }
  std::exit(0);  // the static destructors of the program run as well
}

class ModuleUnload : public ::testing::TestWithParam<HostKind> {};

TEST_P(ModuleUnload, LeavesNothingBehindWithAPaneOnShow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunUnload(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, ModuleUnload, ::testing::Values(HostKind::full, HostKind::startupServicesOnly),
                         [](const auto& info) {
                           return info.param == HostKind::full ? std::string("FullHost")
                                                               : std::string("StartupServicesOnly");
                         });

// The sockets (by inode) of this process's connections established to 127.0.0.1:port.
std::set<std::string> EstablishedConnectionsTo(int port) {
  std::set<std::string> sockets;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      char target[64] = {};
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
      if (text.rfind("socket:[", 0) == 0) sockets.insert(text.substr(8, text.size() - 9));
    }
    closedir(fds);
  }
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::set<std::string> established;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
    if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 5) == wanted && sockets.count(inode))
      established.insert(inode);
  }
  return established;
}

// The connections in `now` that were not in `before`: the ones the module made.
size_t NewConnections(const std::set<std::string>& before, const std::set<std::string>& now) {
  size_t made = 0;
  for (const std::string& inode : now) made += before.count(inode) == 0;
  return made;
}

// A document opened from the recent list through the built module leaves a
// kept-alive connection; unload closes it, and unhooks the module from
// OpenSSL, which the host may go on using. The module is held open by a
// second reference so that its static destructors cannot do the closing.
TEST(ModuleUnloadNetwork, ClosesTheLastRequestsConnection) {
  drivetest::CPrivateRuntimeFolder runtime;
  drivetest::CEmulatorHarness emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  drivetest::PointPluginAt(emu);
  const char* owner = kAccounts[0];
  ASSERT_TRUE(emu.CreateAccount(owner, "Ann", "pw"));
  std::ifstream pdf(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf", std::ios::binary);
  std::string fileId = emu.PutFile(owner, "Plan.pdf", std::string(std::istreambuf_iterator<char>(pdf), {}));
  ASSERT_FALSE(fileId.empty());
  // The client the module's first credential set names (a host that is not the suite).
  const DeploymentSettings& settings = GetDeploymentSettings();
  const ServiceCredentials& credentials = settings.credentialSets[0];
  std::string clientId = unicode::Utf16ToUtf8(credentials.googleClientId + settings.googleClientIdSuffix);
  ASSERT_TRUE(emu.RegisterClient(clientId, unicode::Utf16ToUtf8(credentials.googleClientSecret),
                                 {unicode::Utf16ToUtf8(settings.googleRedirectUri)}));
  std::string refresh = emu.MintToken(owner, clientId).refreshToken;
  ASSERT_FALSE(refresh.empty());
  std::string entry = std::string(owner) + " https://127.0.0.1:" + std::to_string(emu.Port()) +
                      "/drive/v2/files/" + fileId + "/Plan.pdf";

  GTEST_FLAG_SET(death_test_style, "fast");  // the child uses the emulator started here
  EXPECT_EXIT(
      {
        CTempDir temp;
        setenv("XDG_CONFIG_HOME", (temp / "user").c_str(), 1);
        HostOptions options;
        options.configFolder = temp / "host";
        SeedAccounts(options, refresh);
        {
          Host seed(options);
          seed.Settings().Write("Google-Docs\\RecentFile", "1700000000", entry);
        }
        // The harness's own connections came along with the fork (the
        // emulator may close them meanwhile): only new ones count.
        const std::set<std::string> before = EstablishedConnectionsTo(emu.Port());
        Host host(options);
        if (!host.LoadPlugin(kPluginPath) || host.Plugin()->initResult != 1) Fail("the module did not start");
        if (!host.OpenRecentEntry("Google Drive", unicode::Utf8ToUtf16(entry)) || host.Documents().All().size() != 1) {
          std::string seen;
          for (const std::string& line : host.Trace()) seen += "\n  " + line;
          Fail("the document did not open from Drive; the host saw:" + seen);
        }
        if (NewConnections(before, EstablishedConnectionsTo(emu.Port())) == 0)
          Fail("no connection to the emulator was kept alive");
        void* pinned = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!pinned) Fail("the module is not loaded");
        host.UnloadPlugin();
        size_t left = NewConnections(before, EstablishedConnectionsTo(emu.Port()));
        if (left != 0) Fail(std::to_string(left) + " connection(s) to the emulator still open after unload");
        dlclose(pinned);
        // The host goes on using OpenSSL once the module is gone: nothing of
        // the module may still be hooked into it.
        SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
