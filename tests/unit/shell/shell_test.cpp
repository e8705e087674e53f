// The plug-in shell driven in-process against the reference host: messages,
// strings, progress, the credential choice and the density rule.
#include <gtest/gtest.h>

#include <regex>

#include "core/host.h"
#include "linked_plugin_host.h"
#include "resources/plugin_module.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/host_strings.h"
#include "base/plugin_context.h"
#include "shell/plugin_lifecycle.h"
#include "base/plugin_messages.h"
#include "base/screen_metrics.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace {

// Loads the plug-in into a reference host, calls its shell functions directly and checks what
// reached the host: message boxes, logged calls, progress, cursor and bitmaps. Most fixture tests
// begin with StartHost, and those that need several hosts in a row call StopHost between them.
// linked_ owns the host and host_ only points into it, so both are replaced together. TearDown
// unloads the plug-in before it counts the host objects still alive. The density rule and the
// credential tests need no host.
class ShellTest : public ::testing::Test {
 protected:
  void StartHost(HostOptions options = {}) {
    options.recordCalls = true;  // the tests read the calls
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>(options);
    ASSERT_TRUE(linked_->Loaded());
    // The first star opens the unique_ptr, the second gives the Host inside the linked host.
    host_ = &**linked_;
    // Drops what loading the plug-in logged, so a test counts only its own calls.
    host_->Log().Clear();
  }
  void TearDown() override {
    // host_ is null if the load failed or StopHost has already run, and then there is nothing left
    // to check.
    if (!host_) return;
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u) << "the plug-in leaked host strings or bitmaps";
    EXPECT_EQ(host_->Objects().badHandles, 0);
  }
  void StopHost() {
    // Gives each host of a loop the same leak checks, which need host_ and so come before the
    // reset. The null pointer makes gtest's own TearDown return at once.
    TearDown();
    linked_.reset();
    host_ = nullptr;
  }
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
};

TEST_F(ShellTest, MessageBoxesCarryTheHostCaptionAndTheTableText) {
  StartHost();
  host_->SetMainWindow(42);
  ShowPluginErrorWithNumber(1031, 404);
  ShowPluginError(1002);  // an id without a text: the box still shows, empty
  // The answer has to be queued before the question, since AskTrustCertificate returns only once
  // its box is answered.
  host_->Boxes().QueueAnswer(kIdYes);
  EXPECT_EQ(AskTrustCertificate(), kButtonYes);
  ShowPluginMessage(u"owned", kStyleInformation, 7);

  const auto& shown = host_->Boxes().Shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text,
            u"The document could not be downloaded due to a server error.\r\n"
            u"Please contact the server administrator. \r\nThe status code is 404.");
  // Styles use the Win32 message box bits: 0x10 is the error icon, 0x34 the warning icon 0x30 plus
  // the Yes and No buttons 0x04, and 0x40 the information icon.
  EXPECT_EQ(shown[0].style, 0x10);
  EXPECT_EQ(shown[0].caption, u"Zelto Reader");
  EXPECT_EQ(shown[0].owner, 42u) << "owned by the main window unless the caller names an owner";
  EXPECT_EQ(shown[1].text, u"");
  EXPECT_EQ(shown[1].style, 0x10);
  EXPECT_EQ(shown[2].style, 0x34);
  EXPECT_NE(shown[2].text.find(u"The certificate issuer for this site is untrusted or unknown."), std::u16string::npos);
  EXPECT_EQ(shown[3].owner, 7u);
  EXPECT_EQ(shown[3].style, 0x40);
}

// The call log costs a user nothing: a host records calls only when a test
// or pdfhost --trace asks for it.
TEST_F(ShellTest, TheHostRecordsServiceCallsOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    HostOptions options;
    // StartHost is not used here because it turns recording on whatever the options say.
    options.recordCalls = asked;
    // The old host goes before the new one is built; the assignment alone would have both alive
    // for a moment.
    linked_.reset();
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>(options);
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    EXPECT_EQ(LoadPluginString(1036), u"Google Drive");
    EXPECT_EQ(host_->Log().Enabled(), asked);
    // 21/6 is the host service behind LoadPluginString, so loading one string is enough to leave a
    // trace.
    EXPECT_EQ(host_->Log().Count(21, 6) > 0, asked);
    EXPECT_EQ(host_->Log().Calls().empty(), !asked);
    host_->UnloadPlugin();
  }
}

TEST_F(ShellTest, StringsAreLoadedSizeFirstThenIntoABuffer) {
  StartHost();
  EXPECT_EQ(LoadPluginString(1036), u"Google Drive");
  EXPECT_EQ(LoadPluginString(1039), u"");
  std::vector<ServiceCall> calls;
  for (const ServiceCall& c : host_->Log().Calls())
    if (c.Name() == "21/6") calls.push_back(c);
  // The first call passes no buffer and learns the length; the second passes 26 bytes, which is 13
  // UTF-16 units of two bytes. An id without a text ends after the first call.
  ASSERT_EQ(calls.size(), 3u) << "two reads for a text, one for an id without one";
  EXPECT_EQ(calls[0].Name(), "21/6");
  EXPECT_NE(calls[0].arguments.find("null, 0"), std::string::npos) << calls[0].arguments;
  EXPECT_EQ(calls[1].Name(), "21/6");
  EXPECT_NE(calls[1].arguments.find(", 26"), std::string::npos) << "12 characters and the NUL: " << calls[1].arguments;
}

TEST_F(ShellTest, ProgressReachesTheHostOnlyWhileOpen) {
  StartHost();
  ProgressStep(100);
  ProgressEnd();
  ProgressRange(5);
  EXPECT_EQ(host_->Log().Calls().size(), 0u) << "no indicator open: nothing reaches the host";

  ProgressBegin(1006);
  ProgressRange(4096);
  ProgressStep(1024);
  ProgressStep(1024);
  EXPECT_TRUE(host_->Ui().progressOpen);
  EXPECT_EQ(host_->Ui().progressText, u"Downloading file...");
  EXPECT_EQ(host_->Ui().progressHigh, 4096);
  EXPECT_EQ(host_->Ui().progressPosition, 2048) << "steps add up to a running position";
  ProgressEnd();
  EXPECT_FALSE(host_->Ui().progressOpen);
  // Counted after ProgressEnd, which may log calls of its own, so only the late step could change
  // the number.
  int calls = static_cast<int>(host_->Log().Calls().size());
  ProgressStep(1);
  EXPECT_EQ(static_cast<int>(host_->Log().Calls().size()), calls);
}

TEST_F(ShellTest, BusyCursorComesAndGoes) {
  StartHost();
  ShowBusyCursor();
  // The host's own record and the window system are both checked, since one could change without
  // the other.
  EXPECT_EQ(host_->Ui().currentCursorId, PH_CURSOR_BUSY);
  EXPECT_TRUE(windowing::IsBusyCursor()) << "the window system shows the busy shape";
  ShowNormalCursor();
  EXPECT_EQ(host_->Ui().currentCursorId, PH_CURSOR_ARROW);
  EXPECT_FALSE(windowing::IsBusyCursor());
}

// The status bar's bar follows the indicator: shown while open, its range,
// position and text, hidden at the end.
TEST_F(ShellTest, ProgressMovesTheStatusBarsBar) {
  StartHost();
  windowing::CUniqueWindow bar(windowing::CreateWindow(windowing::kProgressClass, u"", windowing::kStyleChild,
                                                       0, windowing::Rect{0, 0, 200, 16}, host_->MainWindow(), 9));
  ASSERT_TRUE(bar.Get());
  // Hands the bar to the host, which moves it as the plug-in's progress calls arrive.
  host_->Ui().progressBar = bar.Get();
  ProgressBegin(1006);
  EXPECT_TRUE(windowing::IsWindowVisible(bar.Get()));
  EXPECT_EQ(windowing::GetWindowText(bar.Get()), u"Downloading file...");
  ProgressRange(4096);
  ProgressStep(1024);
  // 1024 of 4096 is a quarter; the next step of 2048 brings the position to 3072, three quarters.
  EXPECT_DOUBLE_EQ(windowing::ProgressGetFraction(bar.Get()), 0.25);
  ProgressStep(2048);
  EXPECT_DOUBLE_EQ(windowing::ProgressGetFraction(bar.Get()), 0.75);
  ProgressEnd();
  EXPECT_FALSE(windowing::IsWindowVisible(bar.Get()));
  // The bar is destroyed when the test body ends, before TearDown unloads the plug-in, so the host
  // must not keep its handle.
  host_->Ui().progressBar = 0;
}

TEST_F(ShellTest, TheSuiteEditionGetsTheSecondCredentialSet) {
  struct Case {
    const char* productName;
    // The comparison is exact: the same name in lower case falls back to the first set, index 0.
    int set;
  } cases[] = {{"Zelto Quorvel", 1}, {"Zelto Reader", 0}, {"zelto quorvel", 0}, {"", 0}};
  for (const Case& c : cases) {
    HostOptions options;
    options.productName = c.productName;
    // The edition comes from the host's options, so each name needs a host of its own.
    StartHost(options);
    EXPECT_EQ(GetChosenCredentialSet(), c.set) << c.productName;
    const ServiceCredentials& expected = GetDeploymentSettings().credentialSets[c.set];
    EXPECT_EQ(GetGoogleDriveApp().googleClientId, expected.googleClientId);
    EXPECT_EQ(GetGoogleDriveApp().oneDriveRedirectUri, expected.oneDriveRedirectUri);
    StopHost();
  }
}

TEST(HighDpi, StartsAt144DotsPerInch) {
  EXPECT_FALSE(ComputeHighDpi(96));
  EXPECT_FALSE(ComputeHighDpi(120));
  EXPECT_FALSE(ComputeHighDpi(143));
  // 144 dots per inch is 150% of the usual 96, and the limit itself already counts as high.
  EXPECT_TRUE(ComputeHighDpi(144));
  EXPECT_TRUE(ComputeHighDpi(192));
}

// The credentials supplied with the build have the form each service expects.
TEST(Credentials, BothBuiltInSetsHaveTheirServicesForm) {
  const DeploymentSettings& s = GetDeploymentSettings();
  // Pointers to members let one loop check the same field in both sets. regex_match needs the
  // whole value to fit. In the oneDriveClientSecret pattern the lookahead demands 32 letters,
  // digits or hyphens, and the rest allows exactly one hyphen among them.
  struct Field {
    const char* name;
    std::u16string ServiceCredentials::*member;
    const char* pattern;
  } fields[] = {
      {"oneDriveClientId", &ServiceCredentials::oneDriveClientId, "[0-9A-F]{16}"},
      {"oneDriveClientSecret", &ServiceCredentials::oneDriveClientSecret, "(?=[A-Za-z0-9-]{32}$)[^-]*-[^-]*"},
      {"oneDriveBusinessClientId", &ServiceCredentials::oneDriveBusinessClientId,
       "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"},
      {"googleClientId", &ServiceCredentials::googleClientId, "[0-9]{12}-[a-z0-9]{32}"},
      {"googleClientSecret", &ServiceCredentials::googleClientSecret, "[A-Za-z0-9_-]{24}"},
  };
  for (int set = 0; set < 2; ++set) {
    for (const Field& f : fields) {
      // std::regex works on char here, so the UTF-16 value is converted first.
      std::string value = unicode::Utf16ToUtf8(s.credentialSets[set].*f.member);
      EXPECT_TRUE(std::regex_match(value, std::regex(f.pattern))) << "set " << set + 1 << " " << f.name;
    }
  }
  EXPECT_TRUE(std::regex_match(unicode::Utf16ToUtf8(s.credentialSets[0].oneDriveRedirectUri), std::regex("http://.*/")));
  EXPECT_EQ(s.credentialSets[0].oneDriveRedirectUri.size(), 29u);
  EXPECT_TRUE(std::regex_match(unicode::Utf16ToUtf8(s.credentialSets[1].oneDriveRedirectUri),
                               std::regex("http://[a-z0-9-]+/.*")));
  EXPECT_EQ(s.credentialSets[1].oneDriveRedirectUri.size(), 33u);
  // Personal accounts share the redirect address of the first set.
  EXPECT_EQ(s.oneDrivePersonalRedirectUri, s.credentialSets[0].oneDriveRedirectUri);
}

TEST(Credentials, AFileOverridesOnlyTheKeysItNames) {
  DeploymentSettings s;
  s.credentialSets[0].googleClientSecret = u"kept";
  // Sets are numbered from 1 in the text, so set2 lands at index 1. The comment, the unknown key
  // and the line without an equals sign are skipped, and the carriage return does not become part
  // of the value.
  EXPECT_TRUE(ParseCredentialsText("# comment\r\nset2.googleClientId=abc\r\nunknown=1\nbroken line\n", s));
  EXPECT_EQ(s.credentialSets[1].googleClientId, u"abc");
  EXPECT_EQ(s.credentialSets[0].googleClientSecret, u"kept");
  // The result tells whether a known key was found; this text has none.
  EXPECT_FALSE(ParseCredentialsText("nothing=here\n", s));
}

}  // namespace

namespace {

// The host reads the plug-in's images from inside the module.
TEST_F(ShellTest, ImagesLoadFromTheModuleAtTheirSizes) {
  StartHost();
  // Services are looked up by a pair of numbers and come back untyped. The cast must name the type
  // for the same pair, as nothing checks it. 2/50 loads a bitmap from a module and 2/2 releases
  // it.
  auto load = reinterpret_cast<PhSvc_2_50>(host_->Services().Find(2, 50));
  auto release = reinterpret_cast<PhSvc_2_2>(host_->Services().Find(2, 2));
  struct Case {
    int id;
    int size;
  } cases[] = {{4003, 32}, {4004, 48}, {4005, 16}, {4006, 24}, {4007, 32}, {4008, 48},
               {4009, 16}, {4011, 24}, {4012, 32}, {4013, 48}};
  for (const Case& c : cases) {
    PhBitmap bitmap = load(PluginModule(), c.id);
    ASSERT_NE(bitmap, nullptr) << c.id;
    // The object belongs to the host, so its size is read before the release. Without the release,
    // TearDown would count the bitmap as leaked.
    const HostBitmapObject* object = host_->Objects().bitmaps.Find(bitmap);
    EXPECT_EQ(object->width, c.size) << c.id;
    EXPECT_EQ(object->height, c.size) << c.id;
    release(bitmap);
  }
  EXPECT_EQ(load(PluginModule(), 4010), nullptr) << "no such image";
  size_t length = 0;
  const auto* gif = static_cast<const unsigned char*>(PluginModule()->find(PH_RESOURCE_GIF, 4015, &length));
  ASSERT_NE(gif, nullptr);
  // The resource is raw bytes with no terminating NUL, so the signature is read by its length of
  // six.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gif), 6), "GIF89a");
}

}  // namespace

namespace {

// The plug-in reads the density the host's screen has.
TEST_F(ShellTest, TheScreenDensityIsTheHosts) {
  // 143 and 144 lie on either side of the high-density limit, which shows that the plug-in uses
  // the host's figure exactly.
  for (int dpi : {96, 143, 144}) {
    HostOptions options;
    options.screenDpi = dpi;
    StartHost(options);
    EXPECT_EQ(ScreenDotsPerInchX(), dpi);
    EXPECT_EQ(ComputeHighDpi(ScreenDotsPerInchX()), dpi >= 144);
    StopHost();
  }
}

}  // namespace
