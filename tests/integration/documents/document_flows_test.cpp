// Documents from Drive through the reference host: opened from a temporary
// copy, brought forward instead of downloaded twice, reopened from the recent
// list, saved back over the same Drive file, and their copies deleted when
// they close, unless the copy holds saved changes that never reached Drive:
// then it is kept, the user is told where, and the next start offers it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <filesystem>

#include "core/host.h"
#include "linked_plugin_host.h"
#include "pdf_edits.h"
#include "plugin_emulator_environment.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "services/google_api.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"

namespace {

using drivetest::Edit;
using drivetest::SubjectOf;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

constexpr const char* kOwner = "ann@example.com";

using drivetest::ReadWholeFile;

bool Exists(const std::u16string& path) {
  struct stat info;
  return ::stat(unicode::Utf16ToUtf8(path).c_str(), &info) == 0;
}
bool Exists(const std::string& path) { return Exists(unicode::Utf8ToUtf16(path)); }

// The plug-in's private temporary folder and its folder of kept copies.
std::string PrivateFolder() { return std::string(getenv("XDG_RUNTIME_DIR")) + "/googledrive/"; }
std::string KeptFolderPath() { return PrivateFolder() + "kept/"; }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
    ASSERT_TRUE(GetSiteRegistry().AddSite(unicode::Utf8ToUtf16(kOwner), unicode::Utf8ToUtf16(refresh_)));
    emu_->ClearRequests();
  }

  std::u16string FileLink(const std::string& id) { return GoogleApiUrl(unicode::Utf8ToUtf16("/drive/v2/files/" + id)); }

  // What the browse dialog's Open does for a picked document: an open one is
  // brought forward, any other downloaded and opened.
  void OpenFromBrowseDialog(const std::string& id) {
    if (ActivateOpenedDocument(unicode::Utf8ToUtf16(id))) return;
    OAuthToken& token = GetGoogleDriveApp().currentToken;
    token.access_token = unicode::Utf8ToUtf16(emu_->MintToken(kOwner, clientId_).accessToken);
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
  std::string copy = unicode::Utf16ToUtf8(opened.localPath);
  EXPECT_EQ(ReadWholeFile(copy), pdf_);
  EXPECT_NE(copy.find("/Report.pdf"), std::string::npos);

  // The host holds the copy locked while it is open.
  int probe = ::open(copy.c_str(), O_RDONLY);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);

  // Its folder is the account's newest recent folder, and the document is in the recent list.
  auto iterator = GetSiteRegistry().Iterator();
  ASSERT_TRUE(iterator->Seek(unicode::Utf8ToUtf16(kOwner)));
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
  EXPECT_NE(unicode::Utf16ToUtf8(OpenedDocuments()[1]->localPath).find("Report(1).pdf"), std::string::npos)
      << unicode::Utf16ToUtf8(OpenedDocuments()[1]->localPath);

  host_->CloseDocument(OpenedDocuments()[0]->document);
  EXPECT_FALSE(Exists(unicode::Utf8ToUtf16(copy))) << "closing deletes the copy";
  EXPECT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

TEST_F(DocumentFlows, ARecentEntryReopensItsDocument) {
  OpenFromBrowseDialog(fileId_);
  std::u16string entry = unicode::Utf8ToUtf16(std::string(kOwner) + " ") + FileLink(fileId_) + u"/Report.pdf";
  host_->CloseDocument(OpenedDocuments()[0]->document);
  int before = Downloads();

  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  ASSERT_EQ(OpenedDocuments().size(), 1u) << "opened again from Drive";
  EXPECT_EQ(Downloads(), before + 1);
  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_EQ(Downloads(), before + 1) << "an open document is brought forward";

  GetSiteRegistry().RemoveSite(unicode::Utf8ToUtf16(kOwner));
  host_->CloseDocument(OpenedDocuments()[0]->document);
  ASSERT_TRUE(host_->OpenRecentEntry("Google Drive", entry));
  EXPECT_TRUE(OpenedDocuments().empty()) << "the owner is no longer an account: nothing opens";
}

TEST_F(DocumentFlows, SavingGoesBackOverTheSameDriveFile) {
  OpenFromBrowseDialog(fileId_);
  PhDocument document = OpenedDocuments()[0]->document;
  ASSERT_TRUE(host_->SaveDocument(document));
  std::string saved = ReadWholeFile(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath));
  EXPECT_EQ(emu_->FileContent(fileId_), saved) << "Drive has what the host wrote";
  EXPECT_FALSE(host_->Documents().Find(document)->modified);

  // The owner is no longer an account: nothing is uploaded, the document stays modified.
  GetSiteRegistry().RemoveSite(unicode::Utf8ToUtf16(kOwner));
  emu_->ClearRequests();
  ASSERT_TRUE(host_->SaveDocument(document));
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/upload/"), std::string::npos);
  EXPECT_TRUE(host_->Documents().Find(document)->modified);
}

TEST_F(DocumentFlows, AFailedUploadKeepsTheDocumentModified) {
  OpenFromBrowseDialog(fileId_);
  PhDocument document = OpenedDocuments()[0]->document;
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(500).Count(5)));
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
  std::u16string entry = unicode::Utf8ToUtf16(std::string(kOwner) + " ") + FileLink(fileId_) + u"/Report.pdf";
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
  EXPECT_EQ(GetSiteRegistry().FindSiteKey(unicode::Utf8ToUtf16(kOwner)), unicode::Utf8ToUtf16(kOwner)) << "the account stays";

  // Signing in again stores the new token over the unreadable one.
  EXPECT_FALSE(GetSiteRegistry().AddSite(unicode::Utf8ToUtf16(kOwner), unicode::Utf8ToUtf16(refresh_)));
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

// The settings store refuses writes (a full disk, a read-only file): the
// document still opens, and the user is told what could not be remembered
// and where, once for each value.
int RefuseEveryWrite(const PhWChar*, const PhWChar*, const PhWChar*) { return 0; }

TEST_F(DocumentFlows, AnOpenTellsWhatItCouldNotRemember) {
  host_->Services().Add<PhSvc_20_47>(20, 47, &RefuseEveryWrite);
  OpenFromBrowseDialog(fileId_);
  EXPECT_EQ(OpenedDocuments().size(), 1u) << "the document opens all the same";
  const auto& boxes = host_->Boxes().Shown();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The recent folder \"Work\" could not be stored in the host's settings "
                           u"(Google-Docs\\Sites\\ann@example.com).");
  EXPECT_EQ(boxes[1].text, u"The recent document \"Report.pdf\" could not be stored in the host's settings "
                           u"(Google-Docs\\RecentFile).");
  EXPECT_TRUE(host_->Settings().Names("Google-Docs\\RecentFile").empty());
}

// ---- Saved changes that did not reach Drive

// What a failed save-back leaves, fault by fault, is in the table of
// kept_copies_module_test.cpp, through the built module.

// Two Drive files whose titles differ only in case have two copies; closing
// one touches neither the other's copy nor its link to Drive, and a second
// close event for the same document changes nothing.
TEST_F(DocumentFlows, TitlesDifferingOnlyInCaseKeepTheirOwnCopies) {
  std::string lower = emu_->PutFile(kOwner, "report.pdf", pdf_, folder_);
  OpenFromBrowseDialog(fileId_);
  OpenFromBrowseDialog(lower);
  ASSERT_EQ(OpenedDocuments().size(), 2u);
  PhDocument upper = OpenedDocuments()[0]->document;
  const std::u16string upperCopy = OpenedDocuments()[0]->localPath;
  const std::u16string lowerCopy = OpenedDocuments()[1]->localPath;
  ASSERT_NE(upperCopy, lowerCopy);

  host_->CloseDocument(OpenedDocuments()[1]->document);
  OnFileClosed(0, lowerCopy.c_str());  // the same close told once more
  EXPECT_FALSE(Exists(lowerCopy));
  EXPECT_TRUE(Exists(upperCopy)) << "the other document's copy stays";
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_EQ(OpenedDocuments()[0]->document, upper);

  Edit(*host_, upper, "upper edited");
  ASSERT_TRUE(host_->SaveDocument(upper));
  EXPECT_EQ(SubjectOf(emu_->FileContent(fileId_)), "upper edited") << "its saves still reach Drive";
  EXPECT_EQ(emu_->FileContent(lower), pdf_);
  EXPECT_FALSE(host_->Documents().Find(upper)->modified);
}

// A file in the private folder that no open document owns (a copy an earlier
// session left) is never deleted by an open: the new copy takes the next name.
TEST_F(DocumentFlows, AnOpenNeverDeletesACopyLeftByAnEarlierSession) {
  std::filesystem::create_directories(PrivateFolder());
  std::filesystem::permissions(PrivateFolder(), std::filesystem::perms::owner_all);
  const std::string leftover = PrivateFolder() + "Report.pdf";
  { std::ofstream(leftover, std::ios::binary) << "changes of an earlier session"; }
  OpenFromBrowseDialog(fileId_);
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_EQ(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath), PrivateFolder() + "Report(1).pdf");
  EXPECT_EQ(ReadWholeFile(leftover), "changes of an earlier session");
}

// The host's own Save As moved the document to a local path: it is a local
// file now, and later saves upload nothing over the Drive file.
TEST_F(DocumentFlows, ADocumentSavedElsewhereByTheHostIsNoLongerUploaded) {
  OpenFromBrowseDialog(fileId_);
  PhDocument document = OpenedDocuments()[0]->document;
  const std::u16string copy = OpenedDocuments()[0]->localPath;
  // What the host's Save As leaves: the document at the new path.
  const std::string local = std::string(getenv("XDG_RUNTIME_DIR")) + "/Mine.pdf";
  host_->Documents().Find(document)->path = local;
  Edit(*host_, document, "saved as a local file");
  emu_->ClearRequests();
  ASSERT_TRUE(host_->SaveDocument(document));
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/upload/"), std::string::npos) << r.path;
  EXPECT_EQ(emu_->FileContent(fileId_), pdf_);
  EXPECT_TRUE(OpenedDocuments().empty());
  EXPECT_FALSE(Exists(copy)) << "the old copy holds nothing the new file lacks";
  host_->CloseDocument(document);
  EXPECT_EQ(SubjectOf(ReadWholeFile(local)), "saved as a local file");
  EXPECT_TRUE(host_->Boxes().Shown().empty());
}

// At the next start each kept copy is offered: Yes uploads it, No opens it
// (as the Drive document: a save uploads it), Cancel discards it once the
// user confirms. Whatever does not reach Drive and is not discarded stays.
struct OfferAnswer {
  const char* name;
  std::vector<int> answers;
  bool keptAfterwards;
  bool driveHasChanges;
  bool opened;
};

class UnsentOffer : public DocumentFlows, public ::testing::WithParamInterface<OfferAnswer> {
 protected:
  // The user's changes are saved, but the upload fails; the document is closed.
  void LeaveAKeptCopy() {
    OpenFromBrowseDialog(fileId_);
    PhDocument document = OpenedDocuments()[0]->document;
    Edit(*host_, document, "kept for later");
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(503).Count(20)));
    ASSERT_TRUE(host_->SaveDocument(document));
    ASSERT_TRUE(emu_->ClearFaults());
    host_->CloseDocument(document);
    ASSERT_TRUE(Exists(KeptFolderPath() + "Report.pdf"));
  }
  // The plug-in starts again in this host, with the same settings and folders.
  void Restart(const std::vector<int>& answers) {
    host_->UnloadPlugin();
    host_->Boxes().Clear();
    for (int answer : answers) host_->Boxes().QueueAnswer(answer);
    ASSERT_TRUE(host_->LoadPluginFromEntry(&PluginEntry, "linked plug-in, again"));
  }
};

TEST_P(UnsentOffer, EachAnswerDoesWhatItSays) {
  const OfferAnswer& answer = GetParam();
  LeaveAKeptCopy();
  const std::string kept = KeptFolderPath() + "Report.pdf";
  Restart(answer.answers);

  const auto& boxes = host_->Boxes().Shown();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Documents not uploaded to Google Drive\r\n\r\n"
                           u"Report.pdf was saved on this computer but not uploaded to Google Drive: "
                           u"Google Drive answered with status 503.\r\nIt is kept in\r\n" +
                               unicode::Utf8ToUtf16(kept) +
                               u"\r\n\r\nYes: upload it to Google Drive now.\r\nNo: open it.\r\nCancel: discard it.");
  EXPECT_EQ(boxes[0].style, 0x33);
  EXPECT_EQ(boxes.size(), answer.answers.size()) << "one question per answer given, nothing else";

  EXPECT_EQ(SubjectOf(emu_->FileContent(fileId_)), answer.driveHasChanges ? "kept for later" : "");
  EXPECT_EQ(Exists(kept), answer.keptAfterwards);
  EXPECT_EQ(Exists(kept + ".unsent"), answer.keptAfterwards);
  auto recent = host_->RenderRecentList();
  const bool listed = std::find(recent.begin(), recent.end(),
                                "Not uploaded to Google Drive: Report.pdf - " + KeptFolderPath()) != recent.end();
  EXPECT_EQ(listed, answer.keptAfterwards) << ::testing::PrintToString(recent);
  ASSERT_EQ(OpenedDocuments().size(), answer.opened ? 1u : 0u);
  if (!answer.opened) return;

  // Opened again as the Drive document: its save goes up, and then the kept copy goes.
  PhDocument document = OpenedDocuments()[0]->document;
  EXPECT_EQ(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath), kept);
  ASSERT_TRUE(host_->SaveDocument(document));
  EXPECT_EQ(SubjectOf(emu_->FileContent(fileId_)), "kept for later");
  host_->CloseDocument(document);
  EXPECT_FALSE(Exists(kept));
  EXPECT_TRUE(FilesIn(KeptFolderPath()).empty());
  recent = host_->RenderRecentList();
  for (const std::string& line : recent) EXPECT_EQ(line.find("Not uploaded"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnsentOffer,
    ::testing::Values(OfferAnswer{"UploadNow", {kIdYes}, false, true, false},
                      OfferAnswer{"OpenIt", {kIdNo}, true, false, true},
                      OfferAnswer{"DiscardConfirmed", {kIdCancel, kIdYes}, false, false, false},
                      OfferAnswer{"DiscardNotConfirmed", {kIdCancel, kIdNo}, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
