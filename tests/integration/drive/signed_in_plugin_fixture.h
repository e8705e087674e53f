// The linked plug-in signed in to the shared cloud emulator as one account,
// with a private folder for the local files a test uploads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "linked_plugin_host.h"
#include "plugin_emulator_environment.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace drivetest {

// The account the plug-in is signed in as.
inline constexpr const char* kSignedInEmail = "ann@example.com";

class CSignedInPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    host_ = std::make_unique<CLinkedPluginHost>();
    ASSERT_TRUE(host_->Loaded());
    clientId_ = host_->RegisterGoogleClient(*emu_);
    ASSERT_FALSE(clientId_.empty());
    ASSERT_TRUE(emu_->CreateAccount(kSignedInEmail, "Ann", "pw", &rootId_));
    token_ = emu_->MintToken(kSignedInEmail, clientId_).accessToken;
    ASSERT_FALSE(token_.empty());
    GetGoogleDriveApp().currentToken.access_token = unicode::Utf8ToUtf16(token_);
    char folder[] = "/tmp/drive-plugin-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override {
    SharedRequestHolder().Reset();
    host_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A local file of `bytes` in the private folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Another client of the same account replaces file `id`'s content: the
  // status of its upload.
  long UploadAsAnotherClient(const std::string& id, const std::string& body) {
    CHttpCall other;
    other.method = "PUT";
    other.url = "/upload/drive/v2/files/" + id + "?uploadType=media";
    other.headers = {"Authorization: Bearer " + token_};
    other.body = body;
    return emu_->Call(other).status;
  }

  // The texts of the message boxes the host showed, in order.
  std::vector<std::u16string> Messages() {
    std::vector<std::u16string> texts;
    for (const auto& box : (*host_)->Boxes().Shown()) texts.push_back(box.text);
    return texts;
  }

  CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<CLinkedPluginHost> host_;
  std::string clientId_, rootId_, token_, dir_;
};

}  // namespace drivetest
