// The host's File > Save As to a local path: the document, changed with
// qpdf, is written to the new file, becomes that file's (path and lock move
// with it), and the registered document events hear the old file close, the
// move and the save, in that order. A Save As that cannot be done changes
// nothing and fires nothing.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host.h"
#include "unicode/utf.h"

namespace {

namespace fs = std::filesystem;

// What the listeners heard, one line per event.
std::vector<std::string> heard;

void OnClosing(uintptr_t, PhDocument, int value) { heard.push_back("closing " + std::to_string(value)); }
void OnSaved(uintptr_t, PhDocument, int value) { heard.push_back("saved " + std::to_string(value)); }
void OnMoved(uintptr_t, PhDocument, const PhWChar* oldPath, const PhWChar* newPath) {
  heard.push_back("moved " + unicode::Utf16ToUtf8(oldPath) + " -> " + unicode::Utf16ToUtf8(newPath));
}
void OnFileClosed(uintptr_t, const PhWChar* path) { heard.push_back("file closed " + unicode::Utf16ToUtf8(path)); }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The /Title of a PDF file's document information, read with qpdf.
std::string TitleOf(const std::string& path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(path.c_str());
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary() || !info.hasKey("/Title")) return {};
  return info.getKey("/Title").getUTF8Value();
}

// Whether another open file description could take the file for itself,
// i.e. nobody holds a lock on it.
bool Unlocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class DocumentSaveAs : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("save-as-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    HostOptions options;
    options.configFolder = (folder_ / "config").string();
    host_ = std::make_unique<Host>(options);
    record_.size = PH_DOCUMENT_EVENT_RECORD_SIZE;
    record_.documentClosing = &OnClosing;
    record_.documentSaved = &OnSaved;
    record_.documentMoved = &OnMoved;
    record_.fileClosed = &OnFileClosed;
    host_->Registrations().documentEvents.push_back(&record_);
    original_ = (folder_ / "Welcome.pdf").string();
    fs::copy_file(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf", original_);
    document_ = host_->OpenDocument(original_);
    ASSERT_NE(document_, nullptr);
    heard.clear();
  }
  void TearDown() override {
    host_->Registrations().documentEvents.clear();
    host_.reset();
    fs::remove_all(folder_);
  }

  HostDocument* Doc() { return host_->Documents().Find(document_); }

  // A real change: a new document title, made with qpdf on the open document.
  void Change(const std::string& title) {
    QPDF& pdf = *Doc()->pdf;
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    pdf.getTrailer().replaceKey("/Info", info);
    Doc()->modified = true;
  }

  fs::path folder_;
  std::unique_ptr<Host> host_;
  PhDocumentEventRecord record_{};
  std::string original_;
  PhDocument document_ = nullptr;
};

TEST_F(DocumentSaveAs, MovesTheDocumentToTheNewFileAndTellsTheListenersInOrder) {
  std::string before = ReadWhole(original_);
  std::string target = (folder_ / "Kept here.pdf").string();
  Change("edited");
  ASSERT_TRUE(host_->SaveDocumentAs(document_, target, false));

  EXPECT_EQ(heard, (std::vector<std::string>{"file closed " + original_, "moved " + original_ + " -> " + target,
                                             "saved 0"}));
  EXPECT_EQ(Doc()->path, target);
  EXPECT_FALSE(Doc()->modified);
  EXPECT_EQ(TitleOf(target), "edited") << "the new file holds the changed document";
  EXPECT_EQ(ReadWhole(original_), before) << "the old file is left as it was";
  EXPECT_TRUE(Unlocked(original_)) << "the old file is no longer the document's";
  EXPECT_FALSE(Unlocked(target)) << "the host holds the new file";
  EXPECT_FALSE(fs::exists(target + ".saving"));

  // The document lives on in its new file: a later Save writes there.
  heard.clear();
  Change("edited again");
  ASSERT_TRUE(host_->SaveDocument(document_));
  EXPECT_EQ(heard, (std::vector<std::string>{"saved 0"}));
  EXPECT_EQ(TitleOf(target), "edited again");
  EXPECT_EQ(ReadWhole(original_), before);
}

TEST_F(DocumentSaveAs, ASaveAsThatCannotBeDoneChangesNothing) {
  std::string taken = (folder_ / "taken.pdf").string();
  std::ofstream(taken) << "someone else's file";
  std::string otherOpen = (folder_ / "other.pdf").string();
  fs::copy_file(original_, otherOpen);
  ASSERT_NE(host_->OpenDocument(otherOpen), nullptr);
  host_->Documents().Activate(Doc());
  heard.clear();
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a file is there and may not be replaced", taken},
      {"the folder does not exist", (folder_ / "no such folder" / "x.pdf").string()},
      {"another open document's file", otherOpen},
      {"no path", ""},
  };
  Change("edited");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(host_->SaveDocumentAs(document_, c.path, false));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(Doc()->path, original_);
    EXPECT_TRUE(Doc()->modified);
    EXPECT_FALSE(Unlocked(original_));
  }
  EXPECT_EQ(ReadWhole(taken), "someone else's file");
  // Replacing is the user's choice.
  ASSERT_TRUE(host_->SaveDocumentAs(document_, taken, true));
  EXPECT_EQ(TitleOf(taken), "edited");
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DocumentSaveAs, ASaveAsOntoItsOwnFileIsASave) {
  Change("same place");
  ASSERT_TRUE(host_->SaveDocumentAs(document_, original_, false));
  EXPECT_EQ(heard, (std::vector<std::string>{"saved 0"}));
  EXPECT_EQ(TitleOf(original_), "same place");
  EXPECT_EQ(Doc()->path, original_);
}

}  // namespace
