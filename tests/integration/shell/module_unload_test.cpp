// The built module unloaded after its File page was built: two accounts, an
// account pane on show, then unload and dlclose. Each case runs in a child
// process, so a crash in the module's static destructors (at dlclose or at
// exit) or a sanitizer report fails the case instead of the test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "host/core/host.h"
#include "platform/security/sealing.h"
#include "util/util_test_env.h"

namespace {

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
const std::string kSites = "Google-Docs\\Sites";
const char* const kAccounts[] = {"ann@example.com", "bob@example.com"};
const std::string kShownPlace = "Google_ann@example.com";

// The child's verdict: it prints what went wrong and exits with 3.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "FAILED: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

// Stores the accounts as the plug-in keeps them: "<stamp>@<key>" under the
// sites key, the site data sealed with the user's key.
void SeedAccounts(const HostOptions& options) {
  auto sealer = platform::security::CSealer::Open(platform::security::UserConfigFolder("googledrive-plugin"));
  if (!sealer.ok()) Fail("no sealing key");
  Host host(options);
  int stamp = 1700000000;
  for (const char* key : kAccounts) {
    auto sealed = sealer.value.Seal(std::string("refresh-") + key);
    if (!sealed.ok()) Fail("cannot seal");
    host.Settings().Write(kSites, std::to_string(stamp++) + "@" + key, sealed.value);
  }
}

// Loads the module, builds the File page and shows one account's pane. The
// names of the services it called on the way.
std::set<std::string> ShowAnAccountPane(Host& host) {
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

}  // namespace
