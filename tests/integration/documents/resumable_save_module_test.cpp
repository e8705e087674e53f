// A large document saved back through the built module, as a user meets it:
// the save goes through a resumable session (the thresholds taken down to
// 1 MiB and chunks of 256 KiB for the test), survives a connection cut at
// half and sends only the rest, starts over once when Drive forgot the
// session, and still asks the user when Drive holds another version.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "module_document_fixture.h"

namespace {

using drivetest::Edit;
using drivetest::kOwner;
using drivetest::kPluginPath;
using drivetest::ReadWholeFile;
using drivetest::SubjectOf;

constexpr long long kChunk = 256 * 1024;

// Read by the module when it first needs them, after the test set them.
const bool kSmallSessions = setenv("DRIVE_RESUMABLE_THRESHOLD", "1048576", 1) == 0 &&
                            setenv("DRIVE_UPLOAD_CHUNK", "262144", 1) == 0;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

class ResumableSaveThroughTheModule : public drivetest::CModuleDocumentTest {
 protected:
  std::string DocumentBytes() override {
    return drivetest::LargePdf(ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf"), 3 << 20);
  }

  std::string CurrentEtag() {
    cJSON* json = cJSON_Parse(emu_->Get("/_emulator/files/" + fileId_).body.c_str());
    const char* etag = cJSON_GetStringValue(cJSON_GetObjectItem(json, "etag"));
    std::string text = etag ? etag : "";
    cJSON_Delete(json);
    return text;
  }
};

struct SaveCase {
  const char* what;
  std::vector<std::string> faults;
  bool otherClientUploads;
  int initiations;          // sessions opened
  const char16_t* question;  // part of the one message shown (answered Cancel); null: none
};

TEST_F(ResumableSaveThroughTheModule, ALargeSaveBackResumesAndStillAsksAboutAnotherVersion) {
  ASSERT_TRUE(kSmallSessions);
  ASSERT_GT(static_cast<long long>(pdf_.size()), 1 << 20);
  const std::string half = std::to_string(pdf_.size() / 2);
  const std::vector<SaveCase> cases = {
      // Twice at the same offset: libcurl resends once by itself on a
      // connection it reused; the second cut is the session's to recover from.
      {"the connection is cut at half",
       {R"({"method":"PUT","path":"/upload/*","count":2,"cut_request_after":)" + half + "}"},
       false,
       1,
       nullptr},
      {"Drive forgot the session", {R"({"method":"PUT","path":"/upload/*","expire_session":true})"}, false, 2, nullptr},
      {"another client saved meanwhile", {}, true, 0, u"was changed since you opened it"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OtherClientUploads(pdf_)) << "each case starts from the version the user opens";
    Host host(options_);
    PhDocument document = OpenAndEdit(host, c.what);
    ASSERT_NE(document, nullptr);
    const std::string others = pdf_ + "\n% another client's version\n";
    if (c.otherClientUploads) {
      ASSERT_TRUE(OtherClientUploads(others));
    }
    const std::string etag = CurrentEtag();
    for (const std::string& fault : c.faults) ASSERT_TRUE(emu_->InjectFault(fault)) << fault;
    if (c.question) host.Boxes().QueueAnswer(kIdCancel);
    emu_->ClearRequests();
    ASSERT_TRUE(host.SaveDocument(document));
    ASSERT_TRUE(emu_->ClearFaults());

    const std::string saved = ReadWholeFile(host.Documents().All().front()->path);
    ASSERT_EQ(SubjectOf(saved), c.what);
    EXPECT_TRUE(emu_->FileContent(fileId_) == (c.question ? others : saved)) << "Drive holds the right version";
    EXPECT_EQ(host.Documents().All().front()->modified, c.question != nullptr);
    const auto& boxes = host.Boxes().Shown();
    ASSERT_EQ(boxes.size(), c.question ? 1u : 0u);
    if (c.question) {
      EXPECT_NE(boxes[0].text.find(c.question), std::u16string::npos) << unicode::Utf16ToUtf8(boxes[0].text);
    }
    int initiations = 0;
    long long chunkBytes = 0;
    for (const auto& r : emu_->Requests()) {
      if (r.path.rfind("/upload/", 0) != 0) continue;
      if (r.query.find("upload_id=") == std::string::npos) {
        ++initiations;
        EXPECT_NE(r.query.find("uploadType=resumable"), std::string::npos);
        auto ifMatch = r.headers.find("If-Match");
        EXPECT_EQ(ifMatch == r.headers.end() ? "" : ifMatch->second, etag) << "the save stays conditional";
      } else {
        chunkBytes += r.bodySize;
      }
    }
    EXPECT_EQ(initiations, c.initiations);
    // Only the rest after a cut: at most one chunk goes twice per session.
    EXPECT_LE(chunkBytes, static_cast<long long>(saved.size() + kChunk) * c.initiations);
    host.CloseDocument(document);
  }
}

}  // namespace
