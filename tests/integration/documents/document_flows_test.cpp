// Documents from Drive through the reference host: opened from a temporary
// copy, brought forward instead of downloaded twice, reopened from the recent
// list, saved back over the same Drive file, and their copies deleted when
// they close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/core/host.h"
#include "linked_plugin_host.h"
#include "plugin_emulator_environment.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "services/google_api.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

constexpr const char* kOwner = "ann@example.com";

using drivetest::ReadWholeFile;

bool Exists(const std::u16string& path) {
  struct stat info;
  return ::stat(Utf16ToUtf8(path).c_str(), &info) == 0;
}

class DocumentFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kOwner, "Ann", "pw"));
    pdf_ = ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
    folder_ = emu_->PutFolder(kOwner, "Work");
    fileId_ = emu_->PutFile(kOwner, "Report.pdf", pdf_, folder_);

    linked_ = std::make_unique<drivetest::CLinkedPluginHost>();
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    // The account's refresh token is one the plug-in's client can renew.
    clientId_ = linked_->RegisterGoogleClient(*emu_);
    ASSERT_FALSE(clientId_.empty());
    refresh_ = emu_->MintToken(kOwner, clientId_).refreshToken;
    GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
    ASSERT_TRUE(GetSiteRegistry().AddSite(Utf8ToUtf16(kOwner), Utf8ToUtf16(refresh_)));
    emu_->ClearRequests();
  }

  std::u16string FileLink(const std::string& id) { return GoogleApiUrl(Utf8ToUtf16("/drive/v2/files/" + id)); }

  // What the browse dialog's Open does for a picked document: an open one is
  // brought forward, any other downloaded and opened.
  void OpenFromBrowseDialog(const std::string& id) {
    if (ActivateOpenedDocument(Utf8ToUtf16(id))) return;
    OAuthToken& token = GetGoogleDriveApp().currentToken;
    token.access_token = Utf8ToUtf16(emu_->MintToken(kOwner, clientId_).accessToken);
    HttpUrl link(FileLink(id));
    CGoogleDocsGetSubDirInfoCmd info(&link, token.access_token);
    info.Execute();
    ASSERT_FALSE(info.failed);
    COpenGoogleDocCmd& open = GetOpenDocCommand();
    open.enabled = true;
    open.fileRecord = info.info;
    open.downloadLink.SetUrl(FileLink(id) + u"?alt=media");
    open.fileName = info.info.title;
    open.header = u"Authorization: Bearer " + token.access_token;
    open.folderTitle = u"Work";
    open.folderLink = FileLink(folder_);
    open.Execute();
  }

  int Downloads() {
    int n = 0;
    for (const auto& r : emu_->Requests()) n += r.query.find("alt=media") != std::string::npos;
    return n;
  }

  drivetest::CPrivateRuntimeFolder runtime_;
  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
  std::string pdf_, folder_, fileId_, refresh_, clientId_;
};

TEST_F(DocumentFlows, OpensACopyRemembersItAndDeletesItOnClose) {
  OpenFromBrowseDialog(fileId_);
  ASSERT_EQ(host_->Documents().All().size(), 1u);
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  const OpenedDocument& opened = *OpenedDocuments()[0];
  std::string copy = Utf16ToUtf8(opened.localPath);
  EXPECT_EQ(ReadWholeFile(copy), pdf_);
  EXPECT_NE(copy.find("/Report.pdf"), std::string::npos);

  // The host holds the copy locked while it is open.
  int probe = ::open(copy.c_str(), O_RDONLY);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);

  // Its folder is the account's newest recent folder, and the document is in the recent list.
  auto iterator = GetSiteRegistry().Iterator();
  ASSERT_TRUE(iterator->Seek(Utf8ToUtf16(kOwner)));
  ASSERT_EQ(iterator->FolderCount(), 1u);
  iterator->SeekFolder(0);
  EXPECT_EQ(iterator->FolderText(), u"Work");
  auto recent = host_->RenderRecentList();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_NE(recent[0].find("Report.pdf"), std::string::npos) << recent[0];

  // The same file again is brought forward, not downloaded again.
  OpenFromBrowseDialog(fileId_);
  EXPECT_EQ(host_->Documents().All().size(), 1u) << "brought forward, not opened twice";
  EXPECT_EQ(Downloads(), 1);

  // Another file of the same title while the first is open gets "(1)".
  std::string other = emu_->PutFile(kOwner, "Report.pdf", pdf_, "root");
  OpenFromBrowseDialog(other);
  ASSERT_EQ(OpenedDocuments().size(), 2u);
  EXPECT_NE(Utf16ToUtf8(OpenedDocuments()[1]->localPath).find("Report(1).pdf"), std::string::npos)
      << Utf16ToUtf8(OpenedDocuments()[1]->localPath);

  host_->CloseDocument(OpenedDocuments()[0]->document);
  EXPECT_FALSE(Exists(Utf8ToUtf16(copy))) << "closing deletes the copy";
  EXPECT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

TEST_F(DocumentFlows, ARecentEntryReopensItsDocument) {
  OpenFromBrowseDialog(fileId_);
  std::u16string entry = Utf8ToUtf16(std::string(kOwner) + " ") + FileLink(fileId_) + u"/Report.pdf";
  host_->CloseDocument(OpenedDocuments()[0]->document);
  int before = Downloads();

  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  ASSERT_EQ(OpenedDocuments().size(), 1u) << "opened again from Drive";
  EXPECT_EQ(Downloads(), before + 1);
  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_EQ(Downloads(), before + 1) << "an open document is brought forward";

  GetSiteRegistry().RemoveSite(Utf8ToUtf16(kOwner));
  host_->CloseDocument(OpenedDocuments()[0]->document);
  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_TRUE(OpenedDocuments().empty()) << "the owner is no longer an account: nothing opens";
}

TEST_F(DocumentFlows, SavingGoesBackOverTheSameDriveFile) {
  OpenFromBrowseDialog(fileId_);
  PhDocument document = OpenedDocuments()[0]->document;
  ASSERT_TRUE(host_->SaveDocument(document));
  std::string saved = ReadWholeFile(Utf16ToUtf8(OpenedDocuments()[0]->localPath));
  EXPECT_EQ(emu_->FileContent(fileId_), saved) << "Drive has what the host wrote";
  EXPECT_FALSE(host_->Documents().Find(document)->modified);

  // The owner is no longer an account: nothing is uploaded, the document stays modified.
  GetSiteRegistry().RemoveSite(Utf8ToUtf16(kOwner));
  emu_->ClearRequests();
  ASSERT_TRUE(host_->SaveDocument(document));
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/upload/"), std::string::npos);
  EXPECT_TRUE(host_->Documents().Find(document)->modified);
}

TEST_F(DocumentFlows, AFailedUploadKeepsTheDocumentModified) {
  OpenFromBrowseDialog(fileId_);
  PhDocument document = OpenedDocuments()[0]->document;
  ASSERT_TRUE(emu_->InjectFault("{\"method\":\"PUT\",\"path\":\"/upload/drive/v2/files/*\",\"status\":500}"));
  ASSERT_TRUE(host_->SaveDocument(document));
  EXPECT_TRUE(host_->Documents().Find(document)->modified);
  ASSERT_EQ(host_->Boxes().Shown().size(), 1u);
  EXPECT_NE(host_->Boxes().Shown()[0].text.find(u"The status code is 500."), std::u16string::npos);
}

// The sealing key was replaced (a new user folder): the stored refresh token
// no longer unseals. It is no token: nothing is sent as one, the user is
// told once what happened, the account stays, and signing in again mends it.
TEST_F(DocumentFlows, ARefreshTokenThatNoLongerUnsealsAsksForASignIn) {
  OpenFromBrowseDialog(fileId_);
  std::u16string entry = Utf8ToUtf16(std::string(kOwner) + " ") + FileLink(fileId_) + u"/Report.pdf";
  host_->CloseDocument(OpenedDocuments()[0]->document);
  ASSERT_TRUE(OpenedDocuments().empty());

  const char* before = getenv("XDG_CONFIG_HOME");
  std::string saved = before ? before : "";
  std::string other = std::string(getenv("XDG_RUNTIME_DIR")) + "/another-key";
  setenv("XDG_CONFIG_HOME", other.c_str(), 1);
  ResetSiteRegistry();  // as after a restart: the list is read from the store again
  emu_->ClearRequests();
  host_->Boxes().Clear();

  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_TRUE(OpenedDocuments().empty());
  for (const auto& r : emu_->Requests()) EXPECT_NE(r.path, "/token") << "nothing was sent as a token";
  auto boxes = host_->Boxes().Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The saved sign-in for ann@example.com can no longer be read.\r\n"
                           u"Please sign in to this account again.");
  EXPECT_EQ(boxes[0].style, 0x30);
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  EXPECT_EQ(GetSiteRegistry().FindSiteKey(Utf8ToUtf16(kOwner)), Utf8ToUtf16(kOwner)) << "the account stays";

  // Signing in again stores the new token over the unreadable one.
  EXPECT_FALSE(GetSiteRegistry().AddSite(Utf8ToUtf16(kOwner), Utf8ToUtf16(refresh_)));
  ResetSiteRegistry();
  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_EQ(host_->Boxes().Shown().size(), 1u);
  if (before)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// The host's own Save As to a local path makes the document a local file:
// the plug-in lets go of it, and no later save goes to Drive.
TEST_F(DocumentFlows, ASaveAsToALocalPathEndsTheLinkToDrive) {
  OpenFromBrowseDialog(fileId_);
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  PhDocument document = OpenedDocuments()[0]->document;
  std::u16string copy = OpenedDocuments()[0]->localPath;
  // Beside the private folder, inside the fixture's runtime folder, which goes with the test.
  std::string local = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/Mine.pdf";
  emu_->ClearRequests();
  ASSERT_TRUE(host_->SaveDocumentAs(document, local, false));
  EXPECT_TRUE(OpenedDocuments().empty()) << "the record of the Drive document is dropped";
  EXPECT_FALSE(Exists(copy)) << "the temporary copy is no longer the document's file";
  EXPECT_EQ(host_->Documents().Find(document)->path, local);
  ASSERT_TRUE(host_->SaveDocument(document));
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/upload/"), std::string::npos) << r.path;
  EXPECT_EQ(emu_->FileContent(fileId_), pdf_) << "Drive keeps its version";
  EXPECT_FALSE(host_->Documents().Find(document)->modified);
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

}  // namespace
