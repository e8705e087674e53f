// A user's session with the built module (libgoogledrive.so) in the
// reference host: an account whose refresh token the module keeps sealed,
// and a Drive document among the recent ones, where the user opens it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "emulator_harness.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "pdf_edits.h"
#include "plugin_emulator_environment.h"
#include "stored_account.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"

namespace drivetest {

inline const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
inline constexpr const char* kOwner = "ann@example.com";

class CModuleDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kOwner, "Ann", "pw"));
    pdf_ = DocumentBytes();
    fileId_ = emu_->PutFile(kOwner, "Report.pdf", pdf_);
    ASSERT_FALSE(fileId_.empty());
    // The client of the module's first credential set (a host that is not the suite edition).
    const DeploymentSettings& settings = GetDeploymentSettings();
    const ServiceCredentials& credentials = settings.credentialSets[0];
    const std::string clientId = unicode::Utf16ToUtf8(credentials.googleClientId + settings.googleClientIdSuffix);
    ASSERT_TRUE(emu_->RegisterClient(clientId, unicode::Utf16ToUtf8(credentials.googleClientSecret),
                                     {unicode::Utf16ToUtf8(settings.googleRedirectUri)}));
    clientId_ = clientId;
    const std::string refresh = emu_->MintToken(kOwner, clientId).refreshToken;
    ASSERT_FALSE(refresh.empty());

    char folder[] = "/tmp/kept-module-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    config_ = folder;
    options_.configFolder = config_;
    // The account as the module keeps it (its token sealed with the user's
    // key), and the document among the recent ones, where the user opens it.
    entry_ = std::string(kOwner) + " https://127.0.0.1:" + std::to_string(emu_->Port()) + "/drive/v2/files/" +
             fileId_ + "/Report.pdf";
    Host seed(options_);
    ASSERT_TRUE(drivetest::StoreAccount(seed, kOwner, refresh));
    ASSERT_TRUE(seed.Settings().Write("Google-Docs\\RecentFile", "1700000001", entry_));
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  // The content of the Drive document the user opens.
  virtual std::string DocumentBytes() { return ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf"); }

  // Loads the module, opens the Drive document from the recent list and edits it.
  PhDocument OpenAndEdit(Host& host, const std::string& subject) {
    if (!host.LoadPlugin(kPluginPath) || host.Plugin()->initResult != 1) return nullptr;
    if (!host.OpenRecentEntry("Google Drive", unicode::Utf8ToUtf16(entry_)) || host.Documents().All().size() != 1)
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

  // Another client (the owner on another machine) uploads `bytes` over the Drive file.
  bool OtherClientUploads(const std::string& bytes) {
    drivetest::CHttpCall put;
    put.method = "PUT";
    put.url = "/upload/drive/v2/files/" + fileId_ + "?uploadType=media";
    put.headers = {"Authorization: Bearer " + emu_->MintToken(kOwner, clientId_).accessToken,
                   "Content-Type: application/pdf"};
    put.body = bytes;
    put.sendControlToken = false;
    return emu_->Call(put).status == 200;
  }

  drivetest::CPrivateRuntimeFolder runtime_;
  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::string pdf_, fileId_, entry_, config_, clientId_;
  HostOptions options_;
};

}  // namespace drivetest
