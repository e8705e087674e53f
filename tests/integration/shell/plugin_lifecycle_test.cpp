// The built plug-in module, loaded by the reference host as a user's host
// loads it: versions, start-up in hosts with and without a File page, unload.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/host.h"
#include "windowing/testing/user_driver.h"
#include "windowing/windowing.h"

namespace {

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";

class PluginLifecycle : public ::testing::Test {
 protected:
  std::unique_ptr<Host> Start(HostOptions options = {}) {
    options.recordCalls = true;  // the tests read the calls
    auto host = std::make_unique<Host>(options);
    host->LoadPlugin(kPluginPath);
    return host;
  }

  // Whatever a test did, the plug-in gave back every string and bitmap it made.
  static void ExpectNothingLeaked(const Host& host) {
    EXPECT_EQ(const_cast<Host&>(host).Objects().LiveCount(), 0u);
    EXPECT_EQ(const_cast<Host&>(host).Objects().badHandles, 0);
  }
};

TEST_F(PluginLifecycle, AnswersTheSmallerInterfaceVersion) {
  struct Case {
    int offered;
    int answered;
    bool handshakeAccepted;
  } cases[] = {
      {0x10000, 0x10000, true},
      {0x20000, 0x10000, true},
      {0x8000, 0x8000, false},  // the host may go on, but the handshake refuses it
  };
  for (const Case& c : cases) {
    HostOptions options;
    options.offeredVersion = c.offered;
    auto host = Start(options);
    ASSERT_NE(host->Plugin(), nullptr);
    EXPECT_EQ(host->Plugin()->answeredVersion, c.answered) << std::hex << c.offered;
    EXPECT_EQ(host->Plugin()->handshakeResult != 0, c.handshakeAccepted) << std::hex << c.offered;
    if (c.handshakeAccepted) {
      EXPECT_EQ(host->Plugin()->declaredSdkVersion, PH_SDK_VERSION);
      EXPECT_EQ(host->Plugin()->name, "ZeltoInnerPluginGoogleDrive");
      EXPECT_EQ(host->Plugin()->displayName, u"GoogleDrive");
    } else {
      EXPECT_EQ(host->Log().Calls().size(), 0u) << "a refused handshake calls nothing";
    }
  }
}

TEST_F(PluginLifecycle, StartsInAHostWithAFilePage) {
  auto host = Start();
  ASSERT_EQ(host->Plugin()->initResult, 1);
  const HostRegistrations& r = host->Registrations();
  ASSERT_EQ(r.appEvents.size(), 1u);
  EXPECT_EQ(r.appEvents[0]->size, 108u);
  EXPECT_NE(r.appEvents[0]->filePageInstall, nullptr);
  ASSERT_EQ(r.messageHooks.size(), 1u);
  EXPECT_EQ(r.messageHooks[0]->size, 12u);
  EXPECT_EQ(r.messageHooks[0]->zero, 0u);
  ASSERT_EQ(r.documentEvents.size(), 1u);
  EXPECT_EQ(r.documentEvents[0]->size, 184u);
  EXPECT_NE(r.documentEvents[0]->documentSaved, nullptr);
  ASSERT_EQ(r.recentProviders.size(), 1u);
  EXPECT_EQ(r.recentProviders[0].record->size, 16u);

  // The registrations come in their start-up order, after the resource handle.
  const CallLog& log = host->Log();
  int resources = log.Find(21, 0), ribbon = log.Find(20, 60), appEvents = log.Find(20, 21),
      hook = log.Find(20, 69), documents = log.Find(20, 26), provider = log.Find(20, 143),
      product = log.Find(20, 0);
  EXPECT_TRUE(resources >= 0 && resources < ribbon && ribbon < appEvents && appEvents < hook && hook < documents &&
              documents < provider && provider < product)
      << resources << " " << ribbon << " " << appEvents << " " << hook << " " << documents << " " << provider
      << " " << product;

  host->UnloadPlugin();
  EXPECT_EQ(log.Count(20, 144), 1) << "unload gives the provider handle back";
  EXPECT_GE(log.Count(21, 0), 1);
  EXPECT_EQ(log.Count(21, 1), log.Count(21, 0)) << "unload closes every resource handle it opened";
  ExpectNothingLeaked(*host);
}

TEST_F(PluginLifecycle, StaysPassiveWithoutRibbonOrFilePage) {
  HostOptions noRibbon;
  noRibbon.hasRibbon = false;
  HostOptions noFilePage;
  noFilePage.hasFilePage = false;
  for (const HostOptions& options : {noRibbon, noFilePage}) {
    auto host = Start(options);
    EXPECT_EQ(host->Plugin()->initResult, 0);
    const HostRegistrations& r = host->Registrations();
    EXPECT_TRUE(r.appEvents.empty() && r.messageHooks.empty() && r.documentEvents.empty() &&
                r.recentProviders.empty());
    EXPECT_EQ(host->Log().Count(20, 0), 0) << "no credential set is chosen";
    host->Log().Clear();
    host->UnloadPlugin();
    EXPECT_EQ(host->Log().Count(20, 144), 0) << "nothing registered, nothing to unregister";
    EXPECT_EQ(host->Log().Count(21, 1), 1) << "the resource handle is still closed";
    ExpectNothingLeaked(*host);
  }
}

TEST_F(PluginLifecycle, UiReadyMayComeAgain) {
  auto host = Start();
  int paints = host->Log().Count(20, 80);
  host->NotifyUiReady();
  host->NotifyUiReady();
  EXPECT_EQ(host->Log().Count(20, 80), paints + 2) << "each UI-ready builds a painter that asks for the File page";
  EXPECT_EQ(host->Registrations().appEvents.size(), 1u) << "UI-ready registers nothing";
}

TEST_F(PluginLifecycle, ExportsOnlyItsEntryPoint) {
  std::string command = "nm -D --defined-only " + kPluginPath;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char line[512];
  std::vector<std::string> symbols;
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    std::string name = text.substr(text.rfind(' ') + 1);
    name.erase(name.find_last_not_of("\n") + 1);
    symbols.push_back(name);
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"PlugInMain"});
}

}  // namespace

namespace {

// Messages keep flowing after the plug-in is gone: the host must have taken
// its pre-translate callback out of the loop.
TEST_F(PluginLifecycle, UnloadTakesThePreTranslateHookOut) {
  auto host = Start();
  ASSERT_EQ(host->Registrations().messageHooks.size(), 1u);
  windowing::Message message{host->MainWindow(), 0x0100 /* key down */, 'A', 0};
  windowing::ProcessMessage(message);  // offered to the plug-in, which passes it on
  host->UnloadPlugin();
  windowing::ProcessMessage(message);
  SUCCEED() << "no call into the unloaded module";
}

// A message box the host renders: the user reads it and presses a button.
TEST_F(PluginLifecycle, RenderedMessageBoxesWaitForTheUser) {
  HostOptions options;
  options.renderMessageBoxes = true;
  auto host = Start(options);
  windowing::testing::CUserDriver user;
  std::string seen;
  user.ThenWhen([&] { return user.MessageBoxWindow() != windowing::kNoWindow; },
                [&](windowing::testing::CUserDriver& u) {
                  seen = windowing::DumpWindowTree(u.MessageBoxWindow());
                  u.AnswerMessageBox(kIdYes);
                });
  auto ask = reinterpret_cast<PhSvc_30_3>(host->Services().Find(30, 3));
  // Through the service the plug-in calls, as the certificate question does.
  host->Log().Clear();
  int button = ask(u"Trust it?", 0x34, u"Zelto Reader", 0, host->MainWindow());
  EXPECT_EQ(button, kIdYes);
  EXPECT_NE(seen.find("Trust it?"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"Yes\""), std::string::npos) << seen;
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
}

}  // namespace
