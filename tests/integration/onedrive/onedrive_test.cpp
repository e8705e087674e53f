// A OneDrive document reopened from the host's recent-documents list, against
// the emulator's Live endpoints: the stored refresh token gives an access
// token, the content is downloaded and the host opens the copy.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/host.h"
#include "linked_plugin_host.h"
#include "plugin_emulator_environment.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "services/onedrive_client.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

// Registered during static initialisation, so GoogleTest sets the environment up before the first
// test runs. GoogleTest owns the object and deletes it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

constexpr const char* kEmail = "otto@example.com";

using drivetest::CEmuFault;
using drivetest::ReadWholeFile;

// Gives each test a reset emulator with one account, a freshly loaded plugin host and a registered
// OneDrive client. The tests share process-wide objects such as the recent list and the site
// registry, and reach them through the global getters.
class OneDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    // The reset comes before the account is created, so that state from an earlier test does not
    // mix with this one's.
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Otto", "pw"));
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>();
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    clientId_ = linked_->RegisterOneDriveClient(*emu_);
    ASSERT_FALSE(clientId_.empty());
  }

  // A document of the account, remembered in the recent list as opening it would.
  std::u16string RememberDocument(const std::string& title, const std::string& bytes) {
    // LastPutJson describes the latest upload only, so it is read straight after PutFile, before
    // another call can replace it.
    emu_->PutFile(kEmail, title, bytes);
    cJSON* put = cJSON_Parse(emu_->LastPutJson().c_str());
    std::string liveId = cJSON_GetStringValue(cJSON_GetObjectItem(put, "live_id"));
    // The id was copied into a std::string above, so freeing the tree here leaves it intact.
    cJSON_Delete(put);
    std::u16string link = unicode::Utf8ToUtf16(emu_->BaseUrl() + "/v5.0/" + liveId + "/content");
    RecentFileList& recent = GetRecentFileList();
    recent.SetSiteType(u"OneDrive-Personal");
    EXPECT_TRUE(recent.AddRecentFile(link, unicode::Utf8ToUtf16(title), unicode::Utf8ToUtf16(kEmail), u"", false));
    // The entry is the link plus the title, for example ".../v5.0/ID/content/Notes.pdf". The part
    // before the last slash is the link again, which the sign-in test uses to get it back.
    return link + u"/" + unicode::Utf8ToUtf16(title);
  }

  // Declared first, so it is built before the plugin host and destroyed after it. host_ points
  // into linked_ and is valid only as long as that is.
  drivetest::CPrivateRuntimeFolder runtime_;
  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
  std::string clientId_;
};

// Exchanges a minted refresh token for an access token, then uses that to fetch the user's name,
// which lands in the shared app object. A made-up token must then fail through the return value
// alone, with no message box.
TEST_F(OneDrive, TokensAndTheUsersName) {
  drivetest::CMintedToken minted = emu_->MintToken(kEmail, clientId_, 0, "live");
  OAuthToken token;
  ASSERT_TRUE(RefreshOneDriveToken(unicode::Utf8ToUtf16(minted.refreshToken), token));
  EXPECT_FALSE(token.access_token.empty());
  ASSERT_TRUE(FetchOneDriveUserName(token.access_token));
  EXPECT_EQ(GetGoogleDriveApp().oneDriveUserName, u"Otto");
  EXPECT_FALSE(RefreshOneDriveToken(u"not-a-token", token)) << "silent failure";
  EXPECT_TRUE(host_->Boxes().Shown().empty());
  // The refresh token may travel in a request body but must not appear in the query string of any
  // recorded request.
  for (const auto& r : emu_->Requests())
    EXPECT_EQ(r.query.find(minted.refreshToken), std::string::npos) << "no token in a URL";
}

TEST_F(OneDrive, ARecentEntryOpensItsDocumentWithTheStoredToken) {
  std::string pdf = ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
  std::u16string entry = RememberDocument("Notes.pdf", pdf);
  drivetest::CMintedToken minted = emu_->MintToken(kEmail, clientId_, 0, "live");
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  // The site type is set before the tokens are saved, and the later open names the same type and
  // account, so it can find them.
  registry.SetSiteType(u"OneDrive-Personal");
  OAuthToken stored;
  stored.access_token = unicode::Utf8ToUtf16(minted.accessToken);
  stored.refresh_token = unicode::Utf8ToUtf16(minted.refreshToken);
  ASSERT_TRUE(registry.SaveTokens(unicode::Utf8ToUtf16(kEmail), stored));

  ASSERT_TRUE(host_->OpenRecentEntry("OneDrive-Personal", entry));
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  // Compares the local copy with the uploaded bytes, which shows that the content itself arrived
  // and not just that a document was registered.
  EXPECT_EQ(ReadWholeFile(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath)), pdf);
  ASSERT_EQ(host_->Documents().All().size(), 1u);

  // Again: the open copy is brought forward, nothing is downloaded.
  emu_->ClearRequests();
  ASSERT_TRUE(host_->OpenRecentEntry("OneDrive-Personal", entry));
  EXPECT_EQ(host_->Documents().All().size(), 1u);
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/content"), std::string::npos);
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

// The stored token fails once, so the open asks the user to sign in, and the
// user closes the sign-in window: nothing opens, not even the document of
// the open before, and the account's stored tokens stay as they were.
TEST_F(OneDrive, ASignInClosedWithoutACodeOpensNothingAndKeepsTheTokens) {
  std::string pdf = ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
  // Two entries with equal bytes but different links: the first is opened normally, the second
  // meets the failing token endpoint.
  std::u16string first = RememberDocument("Notes.pdf", pdf);
  std::u16string second = RememberDocument("Plan.pdf", pdf);
  drivetest::CMintedToken minted = emu_->MintToken(kEmail, clientId_, 0, "live");
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(u"OneDrive-Personal");
  OAuthToken stored;
  stored.access_token = unicode::Utf8ToUtf16(minted.accessToken);
  stored.refresh_token = unicode::Utf8ToUtf16(minted.refreshToken);
  ASSERT_TRUE(registry.SaveTokens(unicode::Utf8ToUtf16(kEmail), stored));
  ASSERT_TRUE(host_->OpenRecentEntry("OneDrive-Personal", first));
  ASSERT_EQ(host_->Documents().All().size(), 1u);

  // Injected only after the first document is open, so that open still gets its token and leaves
  // an earlier document for the later checks.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/oauth20_token.srf").Status(500).Count(5)));
  windowing::testing::CUserDriver user;
  bool signInShown = false;
  // Set up before the open that brings the window up. The action waits until a modal window exists
  // and is visible, then closes it, and the flag proves that the sign-in step was really reached.
  user.ThenWhen([&] { return user.ModalWindow() != windowing::kNoWindow && windowing::IsWindowVisible(user.ModalWindow()); },
                [&](windowing::testing::CUserDriver& d) {
                  signInShown = true;
                  d.Close(d.ModalWindow());
                });
  // The call returns true although no document opens, so the result alone proves nothing and the
  // checks below look at the document lists.
  ASSERT_TRUE(host_->OpenRecentEntry("OneDrive-Personal", second));
  EXPECT_TRUE(signInShown);
  EXPECT_TRUE(user.Failures().empty()) << user.FailureText();
  EXPECT_EQ(host_->Documents().All().size(), 1u) << "nothing more was opened";
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  // Cutting "/Plan.pdf" from the second entry leaves its link. A nonzero comparison means the one
  // open record still belongs to another link, so the cancelled open did not reuse it.
  EXPECT_NE(unicode::CompareIgnoringCase(OpenedDocuments()[0]->fileRecord.selfLink,
                                second.substr(0, second.rfind(u'/'))), 0)
      << "the earlier copy was not opened under the new entry's link";
  registry.SetSiteType(u"OneDrive-Personal");
  // Compares with the token saved before the failure, so a cancelled sign-in that cleared or
  // replaced it would be noticed.
  EXPECT_EQ(registry.LoadRefreshToken(unicode::Utf8ToUtf16(kEmail)), stored.refresh_token) << "the stored tokens stay";
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

}  // namespace
