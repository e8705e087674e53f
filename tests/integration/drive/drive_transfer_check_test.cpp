// Verified transfers against cloud-emulator: a download is checked against
// the md5Checksum and fileSize of the file record, an upload against those
// of Drive's answer, and an upload made on condition of a version (If-Match)
// reports Drive's refusal as a conflict the caller can act on, silently.
// The emulator's wrong_md5 / wrong_size faults stand for a damaged transfer.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>

#include "http/http_request.h"
#include "http/http_url.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_drive_app.h"
#include "signed_in_plugin_fixture.h"
#include "unicode/utf.h"

namespace {

using drivetest::Md5Hex;

constexpr const char* kEmail = drivetest::kSignedInEmail;

// Initializing this namespace-scope pointer registers the environment before main runs any test.
// GoogleTest then owns the object, so nothing here may delete it. The fixture's SetUp takes its
// emulator from it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

// The members of a file record these tests look at.
struct Record {
  // All are kept as text, fileSize too. A member that is absent or not a JSON string stays empty.
  std::string etag, md5Checksum, fileSize, modifiedDate;
};

// Text that does not parse gives a null root. cJSON's lookup, type check and delete all accept
// null, so the result is then a Record of empty strings and no error.
Record ReadRecord(const std::string& json) {
  Record r;
  cJSON* root = cJSON_Parse(json.c_str());
  auto text = [root](const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
  };
  r.etag = text("etag");
  r.md5Checksum = text("md5Checksum");
  r.fileSize = text("fileSize");
  r.modifiedDate = text("modifiedDate");
  // Must come after the last text() call: valuestring points into the tree, and the record keeps
  // copies.
  cJSON_Delete(root);
  return r;
}

// Any stat failure counts as absent, and a directory would count as present.
bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

class TransferCheck : public drivetest::CSignedInPluginTest {
 protected:
  // The file record as a client reads it (with whatever fault is armed).
  Record FileRecord(const std::string& id) {
    // This GET can itself use up a fault armed for the same path, which is how the download test
    // makes a record lie. A wrong status is only a non-fatal failure, so the caller goes on with
    // whatever the body held.
    drivetest::CHttpReply r = emu_->Get("/drive/v2/files/" + id, {"Authorization: Bearer " + token_});
    EXPECT_EQ(r.status, 200) << r.body;
    return ReadRecord(r.body);
  }

  // Arms an emulator fault for the next matching request; nothing for an empty one.
  void Arm(const std::string& method, const std::string& path, drivetest::CEmuFault fault) {
    // The table rows use {} for no fault. The parameter is a copy, so adding the method and path
    // leaves the row itself unchanged.
    if (fault.Empty()) return;
    EXPECT_TRUE(emu_->InjectFault(fault.Method(method).Path(path)));
  }

  static bool Shows(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
  }
};

// Each row reads the record, hands its values to the download as the expectation, and checks the
// outcome flags, the local file and the messages. The stored bytes stay the same throughout; in
// the damaged rows it is the record that differs.
TEST_F(TransferCheck, ADownloadMustMatchItsFileRecord) {
  // 9 + 200000 + 7 = 200016 bytes.
  const std::string content = "%PDF-1.4\n" + std::string(200000, 'd') + "\n%%EOF\n";
  struct Case {
    const char* what;
    drivetest::CEmuFault recordFault;  // armed for the record's GET; empty: none
    bool stateExpected;       // the record's md5Checksum and fileSize are given to the command
    bool damaged;
  } cases[] = {
      {"record and copy agree", {}, true, false},
      {"record states another md5Checksum", drivetest::CEmuFault().WrongMd5(), true, true},
      {"record states another fileSize", drivetest::CEmuFault().WrongSize(), true, true},
      {"nothing expected: nothing checked", {}, false, false},
  };
  std::string id = emu_->PutFile(kEmail, "Report.pdf", content);
  // Messages() returns all boxes since SetUp, so the expected total is carried over the rows: 0,
  // 1, 2, 2.
  size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Arm first, then read the record, then download. The download GETs the same path with
    // alt=media, so the record request has to come first to take the fault.
    Arm("GET", "/drive/v2/files/" + id, c.recordFault);
    Record record = FileRecord(id);
    std::string local = dir_ + "/Report.pdf";
    HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/drive/v2/files/" + id + "?alt=media")));
    CDownloadFileCmd download(&link);
    download.localPath = unicode::Utf8ToUtf16(local);
    download.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    if (c.stateExpected) {
      download.expected.md5Checksum = unicode::Utf8ToUtf16(record.md5Checksum);
      // std::stoll throws on empty text, so a record without a fileSize string ends the test here.
      download.expected.fileSize = std::stoll(record.fileSize);
    }
    download.Execute();
    EXPECT_EQ(download.failed, c.damaged);
    EXPECT_EQ(download.mismatch, c.damaged);
    // Not the same as "did not fail": in the last row nothing is expected, so the file is kept but
    // verified stays false.
    EXPECT_EQ(download.verified, c.stateExpected && !c.damaged);
    EXPECT_EQ(Exists(local), !c.damaged) << "a copy that does not match is not kept";
    if (!c.damaged) {
      EXPECT_EQ(drivetest::ReadWholeFile(local), content);
      // Runs for the last row too: the received digest and size are filled in even when there is
      // nothing to compare them with.
      EXPECT_EQ(unicode::Utf16ToUtf8(download.received.md5Checksum), Md5Hex(content));
      EXPECT_EQ(download.received.fileSize, static_cast<int64_t>(content.size()));
      EXPECT_EQ(unicode::Utf16ToUtf8(download.received.etag), record.etag);
      ASSERT_EQ(Messages().size(), shown);
    } else {
      auto texts = Messages();
      ASSERT_EQ(texts.size(), ++shown);
      EXPECT_TRUE(Shows(texts.back(), u"could not be downloaded due to a network error")) << unicode::Utf16ToUtf8(texts.back());
      EXPECT_TRUE(Shows(texts.back(), u"The error code is 12152.")) << unicode::Utf16ToUtf8(texts.back());
    }
    // Every row uses the same path, so a copy left by one row would blur the next row's Exists
    // check. Removing a file that is already gone is not an error.
    std::filesystem::remove(local);
  }
}

// The digest of what was sent must be right in every row, since it comes from the local bytes.
// Only the answer is altered, so a damaged row shows up as a mismatch and never as a conflict.
TEST_F(TransferCheck, AnUploadMustMatchDrivesAnswer) {
  struct Case {
    const char* what;
    drivetest::CEmuFault answerFault;
    bool damaged;
  } cases[] = {
      {"answer confirms the bytes", {}, false},
      {"answer states another md5Checksum", drivetest::CEmuFault().WrongMd5(), true},
      {"answer states another fileSize", drivetest::CEmuFault().WrongSize(), true},
  };
  std::string id = emu_->PutFile(kEmail, "Report.pdf", "old");
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + id + "?uploadType=media")));
  size_t shown = 0;
  int n = 0;
  for (const auto& c : cases) {
    // The count grows by one each round, giving 150010, 150011 and 150012 bytes, so values left
    // over from an earlier round cannot pass for this one's.
    SCOPED_TRACE(c.what);
    // Larger than one piece of the streamed body, so the digest spans several reads.
    std::string bytes = "%PDF-1.4\n" + std::string(150000 + ++n, 'u');
    std::string local = Write("Report.pdf", bytes);
    // Matches PUTs on the upload path only, so the GET in FileRecord below still sees the true
    // record.
    Arm("PUT", "/upload/drive/v2/files/*", c.answerFault);
    CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(local));
    upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    upload.Execute();
    EXPECT_EQ(upload.failed, c.damaged);
    EXPECT_EQ(upload.mismatch, c.damaged);
    EXPECT_EQ(upload.verified, !c.damaged);
    EXPECT_FALSE(upload.conflict);
    EXPECT_EQ(unicode::Utf16ToUtf8(upload.sent.md5Checksum), Md5Hex(bytes));
    EXPECT_EQ(upload.sent.fileSize, static_cast<int64_t>(bytes.size()));
    // Read after the upload, because the etag and modifiedDate in the answer are compared with the
    // record as it now stands.
    Record record = FileRecord(id);
    if (!c.damaged) {
      EXPECT_EQ(unicode::Utf16ToUtf8(upload.stored.etag), record.etag);
      EXPECT_EQ(unicode::Utf16ToUtf8(upload.stored.md5Checksum), Md5Hex(bytes));
      EXPECT_EQ(upload.stored.fileSize, static_cast<int64_t>(bytes.size()));
      EXPECT_EQ(unicode::Utf16ToUtf8(upload.stored.modifiedDate), record.modifiedDate);
      EXPECT_EQ(Messages().size(), shown);
    } else {
      auto texts = Messages();
      ASSERT_EQ(texts.size(), ++shown);
      EXPECT_EQ(texts.back(), u"The document could not be uploaded due to an unknown error.");
    }
  }
}

// The row order matters. The first three uploads fail and leave the other client's content in
// place, so `theirs` is still the current etag when the fourth row needs it. That row then stores
// a new version, and the last one uses "*", which does not depend on a particular etag.
TEST_F(TransferCheck, AConditionalUploadReportsAnotherVersionAsAConflict) {
  std::string id = emu_->PutFile(kEmail, "Report.pdf", "opened version");
  // Taken before the other client's upload, so it is stale by the time the rows run; `theirs` is
  // read after it.
  std::string opened = FileRecord(id).etag;
  // Another client saves a newer version meanwhile.
  ASSERT_EQ(UploadAsAnotherClient(id, "their version"), 200);
  std::string theirs = FileRecord(id).etag;
  std::string local = Write("Report.pdf", "my version");
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + id + "?uploadType=media")));

  struct Case {
    const char* what;
    std::string ifMatch;
    drivetest::CEmuFault fault;  // armed for this upload; empty: none
    bool failed;
    bool conflict;
    // A conflict row has null here: the command sets its flag and shows no box.
    const char16_t* message;  // part of the one message shown; null: none
  } cases[] = {
      {"the version opened is no longer Drive's", opened, {}, true, true, nullptr},
      {"unconditional upload refused with 412", "", drivetest::CEmuFault().Status(412), true, false,
       u"The status code is 412."},
      {"conditional upload meets a server error", theirs, drivetest::CEmuFault().Status(503).Count(5), true, false,
       u"The status code is 503."},
      {"the current version", theirs, {}, false, false, nullptr},
      {"any version", "*", {}, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm("PUT", "/upload/drive/v2/files/*", c.fault);
    // Counted afresh per row, so only boxes from this upload are judged.
    size_t before = Messages().size();
    std::string contentBefore = emu_->FileContent(id);
    // The log must hold this upload alone. PUTs of the other client or of earlier rows carry a
    // different If-Match, or none, and would fail the header check below.
    emu_->ClearRequests();
    CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(local));
    upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    upload.ifMatch = unicode::Utf8ToUtf16(c.ifMatch);
    upload.Execute();
    EXPECT_EQ(upload.failed, c.failed);
    EXPECT_EQ(upload.conflict, c.conflict);
    EXPECT_EQ(upload.verified, !c.failed);
    auto texts = Messages();
    ASSERT_EQ(texts.size(), before + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_TRUE(Shows(texts.back(), c.message)) << unicode::Utf16ToUtf8(texts.back());
    }
    // A refused upload must leave the stored content exactly as it was.
    EXPECT_EQ(emu_->FileContent(id), c.failed ? contentBefore : "my version");
    // What went out: the If-Match exactly as given, or none.
    bool sawUpload = false;
    // Checks every PUT in the log, so a repeated request must carry the same condition. A missing
    // header compares as empty text, which matches the row with an empty ifMatch.
    for (const auto& r : emu_->Requests()) {
      if (r.method != "PUT") continue;
      sawUpload = true;
      auto header = r.headers.find("If-Match");
      EXPECT_EQ(header == r.headers.end() ? "" : header->second, c.ifMatch);
    }
    // Without this, a log with no PUT would pass the loop unchecked.
    EXPECT_TRUE(sawUpload);
  }
}

}  // namespace
