// Resumable upload sessions as Google runs them: the initiation answers 200
// with the session address in Location; PUTs of "Content-Range: bytes a-b/N"
// are answered 308 with the Range received so far, the last one 200 with the
// file; "bytes */N" asks where a session stands. Faults cut an upload at a
// byte offset or make Drive forget a session.
#include "emulator_test_fixture.h"

#include <openssl/evp.h>

#include <filesystem>

namespace drivetest {
namespace {

// 256 KiB, or 262144 bytes: each chunk except the last must be a multiple of it, so the tests
// build their sizes from it.
constexpr size_t kGranule = 256 * 1024;

// Bytes that differ at every offset, so a part out of place shows in the result.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The term i * 7 alone would repeat every 256 bytes; i / 251 shifts it as the offset grows.
  // Whole granules differ as well: the byte at offset 0 is 0, while at 262144 the first term gives
  // 0 and the second 1044, which leaves 20 after the mask.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class ResumableTest : public SignedInEmulatorTest {
 protected:
  void SetUp() override {
    SignedInEmulatorTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so without this
    // check the code below would run on a fixture that is not ready.
    if (HasFatalFailure()) return;
    fileId_ = emu_->PutFile(kEmail, "big.pdf", "%PDF-1.4\nold\n");
    ASSERT_FALSE(fileId_.empty());
  }

  // Opens a session over fileId_; its address, or "" (with a test failure).
  std::string OpenSession(size_t total, const std::string& ifMatch = {}) {
    std::vector<std::string> headers = Auth();
    headers.push_back("X-Upload-Content-Type: application/pdf");
    // Announces the full size up front; the session holds later chunks to it.
    headers.push_back("X-Upload-Content-Length: " + std::to_string(total));
    // An empty ifMatch sends no header at all, which makes the upload unconditional.
    if (!ifMatch.empty()) headers.push_back("If-Match: " + ifMatch);
    CHttpReply r = Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=resumable", headers, "");
    EXPECT_EQ(r.status, 200) << r.body;
    std::string location = r.Header("Location");
    EXPECT_NE(QueryValue(location, "upload_id"), "") << location;
    return location;
  }

  // The end of a Content-Range is inclusive, hence the minus one: first 262144 with length 262144
  // gives bytes 262144-524287. The length must be at least 1, or the unsigned end falls below the
  // start or wraps. The bytes argument is the whole upload, from which the part is cut. The total
  // is text passed on unchecked, so a test can state a wrong one.
  CHttpReply Chunk(const std::string& session, const std::string& bytes, size_t first, size_t length,
                   const std::string& total) {
    std::vector<std::string> headers = Auth();
    headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                      "/" + total);
    return Send("PUT", session, headers, bytes.substr(first, length));
  }

  // Sends no bytes, so it leaves the session's progress as it was.
  CHttpReply Query(const std::string& session, const std::string& total) {
    std::vector<std::string> headers = Auth();
    headers.push_back("Content-Range: bytes */" + total);
    return Send("PUT", session, headers, "");
  }

  std::string fileId_;
};

// One request of a session and what Drive answers it.
struct SessionStep {
  bool query;         // a status query; else a chunk [first, first + length)
  size_t first, length;
  long status;        // 308, 200, 400
  std::string range;  // the 308's Range header ("" none)
};

struct SessionCase {
  const char* name;
  std::vector<SessionStep> steps;
  bool stored;  // the last step stored the whole upload
};

TEST_F(ResumableTest, ChunksAndStatusQueriesAreAnsweredAsTheSessionStands) {
  // Three granules and a tail of 100 bytes, 786532 in all, so the last chunk is one that is
  // allowed not to be a multiple. The confirmed ranges are then 0-262143 and 0-786431.
  const size_t total = 3 * kGranule + 100;
  const std::string all = std::to_string(total);
  const std::string confirmed1 = "bytes=0-" + std::to_string(kGranule - 1);
  const std::string confirmed3 = "bytes=0-" + std::to_string(3 * kGranule - 1);
  // A 308 with an empty range means that nothing has been received yet. In the repeated part, the
  // second chunk covers 262144-786431 although 524287 was already reached, and only the new bytes
  // may be added. A refused chunk must leave the session at zero, which the query after it shows.
  // A query after the end is answered with the finished file again.
  const std::vector<SessionCase> cases = {
      {"in order, with queries between",
       {{true, 0, 0, 308, ""},
        {false, 0, kGranule, 308, confirmed1},
        {true, 0, 0, 308, confirmed1},
        {false, kGranule, 2 * kGranule, 308, confirmed3},
        {false, 3 * kGranule, 100, 200, ""},
        {true, 0, 0, 200, ""}},
       true},
      {"a part sent again is taken once",
       {{false, 0, 2 * kGranule, 308, "bytes=0-" + std::to_string(2 * kGranule - 1)},
        {false, kGranule, 2 * kGranule, 308, confirmed3},
        {false, 3 * kGranule, 100, 200, ""}},
       true},
      {"the whole file in one PUT", {{false, 0, total, 200, ""}}, true},
      {"a chunk past the bytes received is refused",
       {{false, kGranule, kGranule, 400, ""}, {true, 0, 0, 308, ""}},
       false},
      {"a chunk that is not a multiple of 256 KiB is refused",
       {{false, 0, kGranule + 1, 400, ""}, {true, 0, 0, 308, ""}},
       false},
  };
  const std::string bytes = Pattern(total);
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file for each case, since an earlier case may have replaced the content. It must be
    // set before OpenSession, which builds its address from fileId_.
    fileId_ = emu_->PutFile(kEmail, std::string(c.name) + ".pdf", "%PDF-1.4\nold\n");
    std::string session = OpenSession(total);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const SessionStep& step = c.steps[i];
      CHttpReply r = step.query ? Query(session, all) : Chunk(session, bytes, step.first, step.length, all);
      EXPECT_EQ(r.status, step.status) << r.body;
      if (step.status == 308) {
        EXPECT_EQ(r.Header("Range"), step.range);
      }
      // Holds for the last chunk and for a query after it alike: both must return the stored
      // file's metadata. The checksum over the whole pattern would expose a part that is lost,
      // doubled or misplaced.
      if (step.status == 200) {
        JsonPtr file = ParseJson(r.body);
        EXPECT_EQ(JsonAt(file.get(), "id"), fileId_);
        EXPECT_EQ(JsonAt(file.get(), "md5Checksum"), Md5Hex(bytes));
        EXPECT_EQ(JsonAt(file.get(), "fileSize"), all);
      }
    }
    // Compared as a bool so that a failure does not print the whole upload. In the refused cases
    // the file must still differ from it.
    EXPECT_EQ(emu_->FileContent(fileId_) == bytes, c.stored);
  }
}

TEST_F(ResumableTest, ALengthOtherThanTheSessionsIsRefused) {
  std::string session = OpenSession(2 * kGranule);
  const std::string bytes = Pattern(2 * kGranule);
  // The chunk claims a total of 786432 in a session opened for 524288. The same chunk with the
  // right total is then accepted, so the refusal does not end the session.
  EXPECT_EQ(Chunk(session, bytes, 0, kGranule, std::to_string(3 * kGranule)).status, 400);
  EXPECT_EQ(Chunk(session, bytes, 0, kGranule, std::to_string(2 * kGranule)).status, 308);
}

TEST_F(ResumableTest, IfMatchOfTheInitiationHoldsUntilTheLastByte) {
  // Read before anything touches the file, so that it is current when the session opens.
  std::string etag = JsonAt(ParseJson(DriveGet("/drive/v2/files/" + fileId_, token_).body).get(), "etag");
  {
    // Sent by hand because OpenSession expects a 200 and an address.
    std::vector<std::string> headers = Auth();
    headers.push_back("If-Match: \"stale\"");
    CHttpReply r = Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=resumable", headers, "");
    EXPECT_EQ(r.status, 412) << r.body;
    EXPECT_EQ(r.Header("Location"), "");
  }
  // Ten bytes over one granule, which forces a second chunk and leaves a gap between the two for
  // the other client's change.
  const std::string bytes = Pattern(kGranule + 10);
  std::string session = OpenSession(bytes.size(), etag);
  ASSERT_EQ(Chunk(session, bytes, 0, kGranule, std::to_string(bytes.size())).status, 308);
  // Another client changes the file while the session runs.
  std::vector<std::string> other = Auth();
  other.push_back("Content-Type: application/pdf");
  ASSERT_EQ(Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=media", other, "other").status, 200);
  // The etag matched at the initiation but no longer does. The condition is tested again when the
  // upload completes, and the other client's content has to survive.
  CHttpReply last = Chunk(session, bytes, kGranule, 10, std::to_string(bytes.size()));
  EXPECT_EQ(last.status, 412) << last.body;
  EXPECT_EQ(emu_->FileContent(fileId_), "other");
}

TEST_F(ResumableTest, ANewFileIsCreatedFromTheMetadataOnlyWhenItsBytesAreIn) {
  // The POST names no file id: the metadata goes in the initiation's body, and the X-Upload
  // headers describe the bytes still to come.
  std::vector<std::string> headers = Auth();
  headers.push_back("Content-Type: application/json; charset=UTF-8");
  headers.push_back("X-Upload-Content-Type: application/pdf");
  headers.push_back("X-Upload-Content-Length: " + std::to_string(kGranule + 5));
  CHttpReply opened = Send("POST", "/upload/drive/v2/files?uploadType=resumable", headers,
                           "{\"title\":\"New.pdf\",\"mimeType\":\"application/pdf\",\"parents\":[{\"id\":\"" +
                               rootId_ + "\"}]}");
  ASSERT_EQ(opened.status, 200) << opened.body;
  std::string session = opened.Header("Location");
  const std::string bytes = Pattern(kGranule + 5);
  ASSERT_EQ(Chunk(session, bytes, 0, kGranule, std::to_string(bytes.size())).status, 308);
  // Asks again at each call, so it shows the state at that moment. The JsonPtr it returns lives to
  // the end of the full expression, which keeps the raw pointers inside the checks valid.
  auto listed = [&] {
    return ParseJson(DriveGet("/drive/v2/files?q=%27" + rootId_ + "%27%20in%20parents", token_).body);
  };
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(listed().get(), "items")), 1);  // big.pdf alone
  CHttpReply done = Chunk(session, bytes, kGranule, 5, std::to_string(bytes.size()));
  ASSERT_EQ(done.status, 200) << done.body;
  JsonPtr file = ParseJson(done.body);
  EXPECT_EQ(JsonAt(file.get(), "title"), "New.pdf");
  EXPECT_EQ(JsonAt(file.get(), "md5Checksum"), Md5Hex(bytes));
  // The new file's id is known only from the final reply.
  EXPECT_EQ(emu_->FileContent(JsonAt(file.get(), "id")), bytes);
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(listed().get(), "items")), 2);
}

TEST_F(ResumableTest, ACutAtAnUploadOffsetDropsTheConnectionAndKeepsWhatArrived) {
  const size_t total = 4 * kGranule;
  const std::string bytes = Pattern(total);
  const std::string all = std::to_string(total);
  struct Case {
    const char* what;
    // An offset in the whole upload, not in one request. The second chunk starts at 524288, so a
    // cut at 525288 lets 1000 bytes of it through.
    size_t cut;
  } cases[] = {
      {"inside the second chunk", 2 * kGranule + 1000},
      {"at the second chunk's end: its answer is lost", 4 * kGranule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fileId_ = emu_->PutFile(kEmail, std::string(c.what) + ".pdf", "%PDF-1.4\nold\n");
    std::string session = OpenSession(total);
    // Twice: libcurl sends a request again by itself when a connection it
    // reused dies before the answer; the second cut reaches the caller.
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/*").Count(2).CutRequestAfter(c.cut)));
    // The first chunk lies before the offset: untouched.
    ASSERT_EQ(Chunk(session, bytes, 0, 2 * kGranule, all).status, 308);
    CHttpReply dropped = Chunk(session, bytes, 2 * kGranule, 2 * kGranule, all);
    // Status 0 stands for no HTTP answer at all.
    EXPECT_EQ(dropped.status, 0) << "an answer came: " << dropped.body;
    // The status query is also a PUT under /upload/, so a fault still armed could hit it too.
    ASSERT_TRUE(emu_->ClearFaults());
    CHttpReply where = Query(session, all);
    // With the cut at the very end the upload is complete and only its answer was lost, so the
    // query must deliver the 200 the client missed.
    if (c.cut == total) {
      EXPECT_EQ(where.status, 200) << "every byte arrived";
    } else {
      EXPECT_EQ(where.status, 308);
      EXPECT_EQ(where.Header("Range"), "bytes=0-" + std::to_string(c.cut - 1));
      // Resumes at 525288, which is no multiple of 256 KiB. That is allowed because the remaining
      // 523288 bytes run to the end of the upload.
      EXPECT_EQ(Chunk(session, bytes, c.cut, total - c.cut, all).status, 200);
    }
    EXPECT_TRUE(emu_->FileContent(fileId_) == bytes);
  }
}

TEST_F(ResumableTest, ACutOfASimpleUploadCountsFromItsFirstByte) {
  // There is no session here, so the 100 bytes are counted in this one request. Two cuts are armed
  // for the same reason as in the test before.
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/*").Count(2).CutRequestAfter(100)));
  std::vector<std::string> headers = Auth();
  headers.push_back("Content-Type: application/pdf");
  CHttpReply r = Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=media", headers, Pattern(5000));
  EXPECT_EQ(r.status, 0);
  // A simple upload cannot be resumed, so the 100 bytes that arrived must not replace any of the
  // old content.
  EXPECT_TRUE(emu_->FileContent(fileId_) == "%PDF-1.4\nold\n");
}

TEST_F(ResumableTest, AForgottenSessionIsNotFound) {
  const std::string bytes = Pattern(2 * kGranule);
  const std::string all = std::to_string(bytes.size());
  // The expiry fault waits for a request of a session: the initiation passes.
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/*").ExpireSession()));
  std::string forgotten = OpenSession(bytes.size());
  EXPECT_EQ(Chunk(forgotten, bytes, 0, kGranule, all).status, 404);
  // The session stays gone for later requests as well; it is not a single failed answer.
  EXPECT_EQ(Query(forgotten, all).status, 404);

  // A week without use ends a session too.
  std::string idle = OpenSession(bytes.size());
  ASSERT_EQ(Chunk(idle, bytes, 0, kGranule, all).status, 308);
  // Moves the emulator's clock by eight days, 691200 seconds, instead of waiting. This also
  // outdates token_, yet the query below must still answer 404.
  ASSERT_EQ(emu_->PostJson("/_emulator/clock", "{\"advance_seconds\":" + std::to_string(8 * 24 * 3600) + "}").status,
            200);
  EXPECT_EQ(Query(idle, all).status, 404);

  // An abandoned session's bytes do not stay on disk once it is gone.
  auto held = [&] {
    size_t n = 0;
    // Counts files directly in the folder, without descending into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(emu_->DataDir() + "/tmp")) n += entry.file_size();
    return n;
  };
  token_ = AccessToken();  // the clock moved past the old one
  std::string abandoned = OpenSession(bytes.size());
  ASSERT_EQ(Chunk(abandoned, bytes, 0, kGranule, all).status, 308);
  // At least one granule, which proves that the bytes were on disk before their removal is tested.
  EXPECT_GE(held(), kGranule);
  ASSERT_EQ(emu_->PostJson("/_emulator/clock", "{\"advance_seconds\":" + std::to_string(8 * 24 * 3600) + "}").status,
            200);
  token_ = AccessToken();
  // The new session has received no bytes, so whatever is still counted afterwards would belong to
  // the sessions that ran out.
  OpenSession(bytes.size());
  EXPECT_EQ(held(), 0u);
}

class ResumableLimitTest : public ResumableTest {
 protected:
  CEmulatorHarness::COptions Options() override {
    CEmulatorHarness::COptions o;
    // Sets the limit to exactly one granule, so the test can step over it by a single byte.
    o.extraArgs = {"--max-upload", std::to_string(kGranule)};
    return o;
  }
};

TEST_F(ResumableLimitTest, AnUploadOverTheLimitIsRefusedAtTheStart) {
  std::vector<std::string> headers = Auth();
  // One byte too many. No chunk is ever sent: the announced length alone must bring the 413, and
  // no session address may come with it.
  headers.push_back("X-Upload-Content-Length: " + std::to_string(kGranule + 1));
  CHttpReply r = Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=resumable", headers, "");
  EXPECT_EQ(r.status, 413) << r.body;
  EXPECT_EQ(r.Header("Location"), "");
  // Replaces the length in place, which works only while that header is the last one pushed. An
  // upload of exactly the limit is still accepted.
  headers.back() = "X-Upload-Content-Length: " + std::to_string(kGranule);
  EXPECT_EQ(Send("PUT", "/upload/drive/v2/files/" + fileId_ + "?uploadType=resumable", headers, "").status, 200);
}

}  // namespace
}  // namespace drivetest
