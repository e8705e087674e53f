// Saved changes that did not reach Drive, through the built module in the
// reference host as a user meets them: a save-back that fails and a close
// that keeps the copy, and a host killed during the save-back; each time the
// next start offers the copy and uploading it puts the changes on Drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emulator_harness.h"
#include "host/core/host.h"
#include "linked_plugin_host.h"
#include "pdf_edits.h"
#include "plugin_emulator_environment.h"
#include "platform/security/sealing.h"
#include "shell/deployment_settings.h"
#include "unicode/utf.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
constexpr const char* kOwner = "ann@example.com";

using drivetest::Edit;
using drivetest::ReadWholeFile;
using drivetest::SubjectOf;

std::string PrivateFolder() { return std::string(getenv("XDG_RUNTIME_DIR")) + "/googledrive/"; }

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class KeptCopiesThroughTheModule : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kOwner, "Ann", "pw"));
    pdf_ = ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
    fileId_ = emu_->PutFile(kOwner, "Report.pdf", pdf_);
    ASSERT_FALSE(fileId_.empty());
    // The client of the module's first credential set (a host that is not the suite edition).
    const DeploymentSettings& settings = GetDeploymentSettings();
    const ServiceCredentials& credentials = settings.credentialSets[0];
    const std::string clientId = Utf16ToUtf8(credentials.googleClientId + settings.googleClientIdSuffix);
    ASSERT_TRUE(emu_->RegisterClient(clientId, Utf16ToUtf8(credentials.googleClientSecret),
                                     {Utf16ToUtf8(settings.googleRedirectUri)}));
    const std::string refresh = emu_->MintToken(kOwner, clientId).refreshToken;
    ASSERT_FALSE(refresh.empty());

    char folder[] = "/tmp/kept-module-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    config_ = folder;
    options_.configFolder = config_;
    // The account as the module keeps it (its token sealed with the user's
    // key), and the document among the recent ones, where the user opens it.
    auto sealer = platform::security::CSealer::Open(platform::security::UserConfigFolder("googledrive-plugin"));
    ASSERT_TRUE(sealer.ok());
    auto sealed = sealer.value.Seal(refresh);
    ASSERT_TRUE(sealed.ok());
    entry_ = std::string(kOwner) + " https://127.0.0.1:" + std::to_string(emu_->Port()) + "/drive/v2/files/" +
             fileId_ + "/Report.pdf";
    Host seed(options_);
    ASSERT_TRUE(seed.Settings().Write("Google-Docs\\Sites", std::string("1700000000@") + kOwner, sealed.value));
    ASSERT_TRUE(seed.Settings().Write("Google-Docs\\RecentFile", "1700000001", entry_));
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  // Loads the module, opens the Drive document from the recent list and edits it.
  PhDocument OpenAndEdit(Host& host, const std::string& subject) {
    if (!host.LoadPlugin(kPluginPath) || host.Plugin()->initResult != 1) return nullptr;
    if (!host.OpenRecentEntry("Google Drive", Utf8ToUtf16(entry_)) || host.Documents().All().size() != 1)
      return nullptr;
    PhDocument document = reinterpret_cast<PhDocument>(host.Documents().All().front().get());
    Edit(host, document, subject);
    return document;
  }

  // The next start, the user answering the offer with Yes (upload it now).
  void StartAgainAndUpload(const std::u16string& copy, const std::u16string& reason) {
    Host host(options_);
    host.Boxes().QueueAnswer(kIdYes);
    ASSERT_TRUE(host.LoadPlugin(kPluginPath));
    ASSERT_EQ(host.Boxes().Shown().size(), 1u);
    EXPECT_EQ(host.Boxes().Shown()[0].text,
              u"Documents not uploaded to Google Drive\r\n\r\nReport.pdf was saved on this computer but not uploaded "
              u"to Google Drive: " +
                  reason + u".\r\nIt is kept in\r\n" + copy +
                  u"\r\n\r\nYes: upload it to Google Drive now.\r\nNo: open it.\r\nCancel: discard it.");
    host.UnloadPlugin();
  }

  drivetest::CPrivateRuntimeFolder runtime_;
  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::string pdf_, fileId_, entry_, config_;
  HostOptions options_;
};

TEST_F(KeptCopiesThroughTheModule, AFailedSaveBackThenCloseKeepsTheCopyAndTheNextStartUploadsIt) {
  const std::string kept = PrivateFolder() + "kept/Report.pdf";
  {
    Host host(options_);
    PhDocument document = OpenAndEdit(host, "edited, then the server failed");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(emu_->InjectFault(R"({"method":"PUT","path":"/upload/drive/v2/files/*","status":503,"count":20})"));
    ASSERT_TRUE(host.SaveDocument(document));
    ASSERT_TRUE(emu_->ClearFaults());
    ASSERT_EQ(host.Boxes().Shown().size(), 1u);
    EXPECT_NE(host.Boxes().Shown()[0].text.find(u"The status code is 503."), std::u16string::npos);
    EXPECT_TRUE(host.Documents().Find(document)->modified);

    host.CloseDocument(document);
    ASSERT_EQ(host.Boxes().Shown().size(), 2u);
    EXPECT_EQ(host.Boxes().Shown()[1].text,
              u"Your changes to Report.pdf were not uploaded to Google Drive: Google Drive answered with status "
              u"503.\r\nThey are kept on this computer in\r\n" +
                  Utf8ToUtf16(kept));
    EXPECT_FALSE(Exists(PrivateFolder() + "Report.pdf"));
    EXPECT_EQ(SubjectOf(ReadWholeFile(kept)), "edited, then the server failed");
    EXPECT_EQ(emu_->FileContent(fileId_), pdf_);
    auto recent = host.RenderRecentList();
    EXPECT_NE(std::find(recent.begin(), recent.end(),
                        "Not uploaded to Google Drive: Report.pdf - " + PrivateFolder() + "kept/"),
              recent.end())
        << ::testing::PrintToString(recent);
    host.UnloadPlugin();
  }
  StartAgainAndUpload(Utf8ToUtf16(kept), u"Google Drive answered with status 503");
  EXPECT_EQ(SubjectOf(emu_->FileContent(fileId_)), "edited, then the server failed");
  EXPECT_FALSE(Exists(kept));
  EXPECT_FALSE(Exists(kept + ".unsent"));
}

// The host dies (SIGKILL) while its save-back is on the way: Drive holds the
// old bytes or the new ones, whole; the copy with the new bytes stays, and
// the next start offers it.
TEST_F(KeptCopiesThroughTheModule, AHostKilledDuringTheSaveBackLeavesTheCopyOfferedAtTheNextStart) {
  const std::string copy = PrivateFolder() + "Report.pdf";
  const std::string record = copy + ".unsent";
  // The upload's answer is held back long enough for the kill to land during it.
  ASSERT_TRUE(emu_->InjectFault(R"({"method":"PUT","path":"/upload/drive/v2/files/*","delay_ms":5000})"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Host host(options_);
    PhDocument document = OpenAndEdit(host, "saved when the host died");
    if (document) host.SaveDocument(document);
    std::_Exit(document ? 0 : 3);  // not reached when all goes as planned: the kill comes first
  }
  // Wait (bounded) until the save-back has begun: its record is on disk.
  bool begun = false;
  for (int i = 0; i < 3000 && !begun; ++i) {
    begun = Exists(record);
    int status = 0;
    if (!begun && ::waitpid(child, &status, WNOHANG) == child) FAIL() << "the host ended before its save-back";
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(begun) << "the save-back never began";
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(emu_->ClearFaults());

  const std::string saved = ReadWholeFile(copy);
  EXPECT_EQ(SubjectOf(saved), "saved when the host died") << "the copy keeps the saved bytes";
  const std::string onDrive = emu_->FileContent(fileId_);
  EXPECT_TRUE(onDrive == pdf_ || onDrive == saved) << "Drive holds one whole version";

  StartAgainAndUpload(Utf8ToUtf16(PrivateFolder() + "kept/Report.pdf"), u"the upload did not finish");
  EXPECT_EQ(emu_->FileContent(fileId_), saved);
  EXPECT_FALSE(Exists(copy));
  EXPECT_FALSE(Exists(record));
  EXPECT_FALSE(Exists(PrivateFolder() + "kept/Report.pdf"));
}

}  // namespace
