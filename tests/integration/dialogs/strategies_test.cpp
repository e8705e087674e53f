// The browse dialog's Open and Save As carried through to the end, as a user
// does them: a document picked in Open mode opens in the host from Drive; the
// active document saved in Save As mode becomes a new Drive file and is
// reopened from there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs_support.h"
#include "plugin_emulator_environment.h"
#include "registry/doc_store_site_info_registry.h"
#include "ui/browse_strategies.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;

constexpr const char* kEmail = "ann@example.com";

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The host's save-a-copy service, watched: the copy Save As has it write
// for the upload must stay locked while it exists, so that another host of
// this user cannot take its name meanwhile.
using SaveCopyFn = int (*)(PhDocument, const PhWChar*, int, int, int, int);
SaveCopyFn g_hostSaveCopy = nullptr;
int g_copiesSeen = 0, g_copiesLocked = 0;

int SaveCopyAndProbeTheLock(PhDocument document, const PhWChar* path, int f1, int f2, int overwrite, int f4) {
  int saved = g_hostSaveCopy(document, path, f1, f2, overwrite, f4);
  int fd = ::open(unicode::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  ++g_copiesSeen;
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ++g_copiesLocked;
  if (fd >= 0) ::close(fd);
  return saved;
}

class Strategies : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    session_ = std::make_unique<dialogstest::CDialogsSession>(*emu_);
    ASSERT_TRUE(session_->Ready());
    ASSERT_FALSE(session_->AddAccount(kEmail, "Ann", &rootId_).empty());
    CGoogleDriveSiteBrowseDlg::SetStrategyFactory(nullptr);
    OpenedDocuments().clear();
    pdf_ = ReadFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf");
  }
  void TearDown() override {
    Host& host = session_->HostApp();
    while (!host.Documents().All().empty())
      host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().All().front().get()));
    session_.reset();
  }
  std::u16string RootText() {
    return session_->FileLink("root") + u" " + GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail));
  }
  WindowHandle List(CUserDriver& d) { return d.FindById(d.ModalWindow(), kBrowseListId); }
  int Row(CUserDriver& d, const std::string& title) {
    std::vector<std::string> names = dialogstest::ColumnTexts(List(d), 0);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == title) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << title;
    return -1;
  }

  drivetest::CPrivateRuntimeFolder runtime_;
  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<dialogstest::CDialogsSession> session_;
  CUserDriver driver_;
  std::string rootId_, pdf_;
};

TEST_F(Strategies, OpenModeOpensThePickedDocumentFromDrive) {
  std::string id = emu_->PutFile(kEmail, "Report.pdf", pdf_);
  driver_.Then([&](CUserDriver& d) { d.DoubleClickItem(List(d), Row(d, "Report.pdf")); });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_EQ(unicode::Utf16ToUtf8(OpenedDocuments()[0]->fileRecord.id), id);
  EXPECT_EQ(ReadFile(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath)), pdf_);
  EXPECT_EQ(session_->HostApp().Documents().All().size(), 1u);

  // Picking it again brings it forward: no second copy, the File page closes.
  session_->HostApp().FilePageModel().Show("File_Main_FilePageOpen");
  driver_.Then([&](CUserDriver& d) { d.DoubleClickItem(List(d), Row(d, "Report.pdf")); });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  EXPECT_EQ(session_->HostApp().Documents().All().size(), 1u);
  EXPECT_FALSE(session_->HostApp().FilePageModel().IsOpen());
  EXPECT_TRUE(driver_.Failures().empty()) << driver_.FailureText();
}

TEST_F(Strategies, SaveAsMakesANewDriveFileAndReopensTheDocumentFromIt) {
  std::filesystem::path local = std::filesystem::temp_directory_path() / ("strategies-" + std::to_string(getpid()));
  std::filesystem::create_directories(local);
  std::ofstream(local / "Plan.pdf", std::ios::binary) << pdf_;
  PhDocument original = session_->HostApp().OpenDocument((local / "Plan.pdf").string());
  ASSERT_NE(original, nullptr);
  g_hostSaveCopy = reinterpret_cast<SaveCopyFn>(session_->HostApp().Services().Find(26, 69));
  ASSERT_NE(g_hostSaveCopy, nullptr);
  session_->HostApp().Services().Add<PhSvc_26_69>(26, 69, &SaveCopyAndProbeTheLock);

  driver_.Then([&](CUserDriver& d) {
    WindowHandle name = d.FindById(d.ModalWindow(), kBrowseNameBoxId);
    EXPECT_EQ(windowing::GetWindowText(name), u"Plan.pdf") << "the active document's name is offered";
    windowing::SetWindowText(name, u"");
    d.TypeText(name, u"Copy");
    d.Click(d.FindById(d.ModalWindow(), windowing::kIdOk));
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseSaveAs));

  // Drive holds a new Copy.pdf in the root, with the document's content.
  std::string newId;
  for (const auto& r : emu_->Requests())
    if (r.method == "PUT" && r.path.rfind("/upload/drive/v2/files/", 0) == 0) newId = r.path.substr(23);
  ASSERT_FALSE(newId.empty());
  std::string onDrive = emu_->FileContent(newId);
  EXPECT_EQ(onDrive.rfind("%PDF-", 0), 0u);

  // The local document was closed and reopened from the new Drive file.
  ASSERT_EQ(OpenedDocuments().size(), 1u);
  EXPECT_EQ(unicode::Utf16ToUtf8(OpenedDocuments()[0]->fileRecord.id), newId);
  EXPECT_EQ(unicode::Utf16ToUtf8(OpenedDocuments()[0]->fileRecord.title), "Copy.pdf");
  // By path: the reopened document may well take the closed one's memory.
  ASSERT_EQ(session_->HostApp().Documents().All().size(), 1u);
  EXPECT_NE(session_->HostApp().Documents().All()[0]->path, (local / "Plan.pdf").string());
  EXPECT_EQ(ReadFile(unicode::Utf16ToUtf8(OpenedDocuments()[0]->localPath)), onDrive);
  EXPECT_TRUE(session_->HostApp().Boxes().Shown().empty());
  EXPECT_EQ(g_copiesSeen, 1);
  EXPECT_EQ(g_copiesLocked, 1) << "the copy for the upload was not held locked";
  std::filesystem::remove_all(local);
}

// A create sent twice would make two files: a 503 to it is final and told once.
TEST_F(Strategies, SaveAsSendsTheCreateOnceWhenDriveAnswers503) {
  std::filesystem::path local = std::filesystem::temp_directory_path() / ("strategies-503-" + std::to_string(getpid()));
  std::filesystem::create_directories(local);
  std::ofstream(local / "Plan.pdf", std::ios::binary) << pdf_;
  ASSERT_NE(session_->HostApp().OpenDocument((local / "Plan.pdf").string()), nullptr);
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("POST", "/drive/v2/files").Status(503)));
  emu_->ClearRequests();
  driver_.Then([&](CUserDriver& d) {
    WindowHandle name = d.FindById(d.ModalWindow(), kBrowseNameBoxId);
    windowing::SetWindowText(name, u"Copy");
    d.Click(d.FindById(d.ModalWindow(), windowing::kIdOk));
  });
  driver_.Then([&](CUserDriver& d) {
    if (d.ModalWindow() != windowing::kNoWindow) d.PressEscape();
  });
  OpenFolderBrowser(RootText(), kBrowseSaveAs);
  int creates = 0, uploads = 0;
  for (const auto& r : emu_->Requests()) {
    creates += r.method == "POST" && r.path == "/drive/v2/files";
    uploads += r.path.rfind("/upload/", 0) == 0;
  }
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(uploads, 0);
  const auto& boxes = session_->HostApp().Boxes().Shown();
  ASSERT_EQ(boxes.size(), 1u);
  // The create has no message of its own: the generic one.
  EXPECT_EQ(boxes[0].text.substr(0, 32), u"Could not connect to the server.") << unicode::Utf16ToUtf8(boxes[0].text);
  std::filesystem::remove_all(local);
}

}  // namespace
