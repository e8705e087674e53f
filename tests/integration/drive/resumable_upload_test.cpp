// Large uploads through resumable sessions against cloud-emulator, with the
// session thresholds taken down to a size tests can afford (1 MiB, chunks of
// 256 KiB): the file goes up in chunks and is verified by Drive's answer;
// after a cut connection or a server error only the rest is sent; a session
// Drive forgot is started over once; If-Match still makes a conflict; Save
// As goes as one session with the metadata, or tells its caller to fall
// back when Drive refuses to open one.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "http/http_request.h"
#include "http/http_url.h"
#include "pdf_edits.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "base/deployment_settings.h"
#include "services/oauth_token.h"
#include "signed_in_plugin_fixture.h"
#include "services/google_drive_app.h"
#include "ui/browse_strategies.h"
#include "unicode/utf.h"

namespace {

using drivetest::Md5Hex;

constexpr const char* kEmail = drivetest::kSignedInEmail;
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kSize = 12 * kChunk + 1000;  // 12 whole chunks and a short last one

// Set before the deployment settings are first read (they are read once).
const bool kSmallSessions = setenv("DRIVE_RESUMABLE_THRESHOLD", "1048576", 1) == 0 &&
                            setenv("DRIVE_UPLOAD_CHUNK", "300000", 1) == 0;  // rounded down to 256 KiB

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

// A PDF header over bytes that differ at every offset, so that a part sent
// twice or left out shows in the stored file.
std::string Document(size_t size, int seed) {
  std::string bytes = "%PDF-1.4\n";
  bytes.reserve(size);
  while (bytes.size() < size) bytes += static_cast<char>((bytes.size() * 31 + bytes.size() / 509 + seed) & 0xff);
  return bytes;
}

// The host's progress service, watched: the positions the upload moved it to.
PhSvc_22_3 g_hostProgress = nullptr;
std::vector<int64_t> g_positions;
void RecordProgress(PhProgress progress, int64_t position) {
  g_positions.push_back(position);
  g_hostProgress(progress, position);
}

class ResumableUpload : public drivetest::CSignedInPluginTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSmallSessions);
    ASSERT_EQ(GetDeploymentSettings().uploadChunkBytes, kChunk);
    CSignedInPluginTest::SetUp();
    if (HasFatalFailure()) return;
    fileId_ = emu_->PutFile(kEmail, "Report.pdf", "%PDF-1.4\nold\n");
    ASSERT_FALSE(fileId_.empty());
  }

  // The user's copy of the document, holding `bytes`.
  std::string Write(const std::string& bytes) { return CSignedInPluginTest::Write("Report.pdf", bytes); }

  std::string Etag() {
    drivetest::CHttpReply r = emu_->Get("/drive/v2/files/" + fileId_, {"Authorization: Bearer " + token_});
    cJSON* root = cJSON_Parse(r.body.c_str());
    const cJSON* etag = cJSON_GetObjectItemCaseSensitive(root, "etag");
    std::string text = cJSON_IsString(etag) ? etag->valuestring : "";
    cJSON_Delete(root);
    return text;
  }

  // What went to the upload endpoints: initiations, chunk bytes, status queries.
  struct Sent {
    int initiations = 0;
    int queries = 0;
    long long chunkBytes = 0;
    size_t largestChunk = 0;
  };
  Sent SentToDrive() {
    Sent sent;
    for (const auto& r : emu_->Requests()) {
      if (r.path.rfind("/upload/", 0) != 0) continue;
      auto range = r.headers.find("Content-Range");
      if (r.query.find("upload_id=") == std::string::npos) {
        ++sent.initiations;
        EXPECT_NE(r.query.find("uploadType=resumable"), std::string::npos) << r.query;
      } else if (range != r.headers.end() && range->second.rfind("bytes */", 0) == 0) {
        ++sent.queries;
      } else {
        sent.chunkBytes += r.bodySize;
        sent.largestChunk = std::max(sent.largestChunk, static_cast<size_t>(r.bodySize));
      }
    }
    return sent;
  }

  std::string fileId_;
};

// A save-back's upload and what the network does to it on the way.
struct SessionCase {
  const char* what;
  std::vector<std::string> faults;  // armed before the upload
  bool stored;
  int initiations;
  int minQueries;           // status queries the recovery needed at least
  long long maxChunkBytes;  // bytes of chunks sent at most
  const char16_t* message;  // part of the one message shown; null: none
};

TEST_F(ResumableUpload, ASaveBackGoesInChunksAndSendsOnlyTheRestAfterAFault) {
  const long long size = static_cast<long long>(kSize);
  // Twice at the same offset: libcurl resends once by itself on a connection
  // it reused, so the second cut is the one the session has to recover from.
  const std::string cutAtHalf =
      R"({"method":"PUT","path":"/upload/*","count":2,"cut_request_after":)" + std::to_string(kSize / 2) + "}";
  const std::string expire = R"({"method":"PUT","path":"/upload/*","expire_session":true})";
  const std::vector<SessionCase> cases = {
      {"nothing goes wrong", {}, true, 1, 0, size, nullptr},
      {"the connection is cut at half", {cutAtHalf}, true, 1, 1, size + static_cast<long long>(kChunk), nullptr},
      {"Drive forgets the session", {expire}, true, 2, 0, size, nullptr},
      {"Drive forgets the session again", {expire, expire}, false, 2, 0, size,
       u"The status code is 404."},
  };
  size_t shown = 0;
  int seed = 0;
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = emu_->FileContent(fileId_);
    const std::string bytes = Document(kSize, ++seed);
    const std::string local = Write(bytes);
    for (const std::string& fault : c.faults) ASSERT_TRUE(emu_->InjectFault(fault)) << fault;
    emu_->ClearRequests();
    HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + fileId_ + "?uploadType=media")));
    CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(local));
    upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    upload.Execute();
    ASSERT_TRUE(emu_->ClearFaults());

    EXPECT_EQ(upload.failed, !c.stored);
    EXPECT_EQ(upload.verified, c.stored);
    EXPECT_TRUE(emu_->FileContent(fileId_) == (c.stored ? bytes : before));
    if (c.stored) {
      EXPECT_EQ(unicode::Utf16ToUtf8(upload.sent.md5Checksum), Md5Hex(bytes));
      EXPECT_EQ(upload.sent.fileSize, size);
      EXPECT_EQ(unicode::Utf16ToUtf8(upload.stored.md5Checksum), Md5Hex(bytes));
    }
    Sent sent = SentToDrive();
    EXPECT_EQ(sent.initiations, c.initiations);
    EXPECT_GE(sent.queries, c.minQueries);
    EXPECT_LE(sent.chunkBytes, c.maxChunkBytes * c.initiations);
    EXPECT_LE(sent.largestChunk, kChunk);
    auto texts = Messages();
    ASSERT_EQ(texts.size(), shown + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_NE(texts.back().find(c.message), std::u16string::npos) << unicode::Utf16ToUtf8(texts.back());
      ++shown;
    }
  }
}

TEST_F(ResumableUpload, TheProgressMovesOncePerChunkDriveConfirmed) {
  g_hostProgress = reinterpret_cast<PhSvc_22_3>((*host_)->Services().Find(22, 3));
  ASSERT_NE(g_hostProgress, nullptr);
  (*host_)->Services().Add<PhSvc_22_3>(22, 3, &RecordProgress);
  g_positions.clear();
  const std::string bytes = Document(kSize, 8);
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + fileId_ + "?uploadType=media")));
  CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(Write(bytes)));
  upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
  upload.Execute();
  ASSERT_FALSE(upload.failed);
  std::vector<int64_t> expected;
  for (size_t at = kChunk; at < kSize; at += kChunk) expected.push_back(static_cast<int64_t>(at));
  expected.push_back(static_cast<int64_t>(kSize));
  EXPECT_EQ(g_positions, expected);
  EXPECT_EQ((*host_)->Ui().progressHigh, static_cast<int64_t>(kSize)) << "one range over the whole file";
  EXPECT_FALSE((*host_)->Ui().progressOpen);
}

TEST_F(ResumableUpload, AServerErrorDuringAChunkIsAskedAboutAndResumed) {
  const std::string bytes = Document(kSize, 7);
  const std::string local = Write(bytes);
  // Save As: the session opens with a POST, so the 503 meets a chunk.
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/*").Status(503)));
  HttpUrl link(GoogleApiUrl(u"/upload/drive/v2/files?uploadType=resumable"));
  CGoogleDocsUploadNewFileCmd upload(&link, unicode::Utf8ToUtf16(local));
  upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
  upload.title = u"Big.pdf";
  upload.parentId = unicode::Utf8ToUtf16(rootId_);
  upload.Execute();
  ASSERT_FALSE(upload.failed);
  EXPECT_TRUE(upload.verified);
  EXPECT_TRUE(emu_->FileContent(unicode::Utf16ToUtf8(upload.createdId)) == bytes);
  Sent sent = SentToDrive();
  EXPECT_EQ(sent.initiations, 1);
  EXPECT_EQ(sent.queries, 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ResumableUpload, AConditionalSessionThatMeetsAnotherVersionIsAConflict) {
  const std::string opened = Etag();
  ASSERT_EQ(UploadAsAnotherClient(fileId_, "their version"), 200);

  struct Case {
    const char* what;
    std::string ifMatch;
    bool conflict;
  } cases[] = {
      {"the version opened is no longer Drive's", opened, true},
      {"the current version", Etag(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = Document(kSize, c.conflict ? 1 : 2);
    HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + fileId_ + "?uploadType=media")));
    CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(Write(bytes)));
    upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    upload.ifMatch = unicode::Utf8ToUtf16(c.ifMatch);
    upload.Execute();
    EXPECT_EQ(upload.failed, c.conflict);
    EXPECT_EQ(upload.conflict, c.conflict);
    EXPECT_TRUE(emu_->FileContent(fileId_) == (c.conflict ? std::string("their version") : bytes));
    EXPECT_TRUE(Messages().empty()) << "a conflict is the caller's to ask about";
  }
}

TEST_F(ResumableUpload, SaveAsIsOneSessionWithTheMetadataUnlessDriveRefusesIt) {
  const std::string folder = emu_->PutFolder(kEmail, "Work");
  const std::string bytes = Document(kSize, 3);
  const std::string local = Write(bytes);
  struct Case {
    const char* what;
    const char* fault;  // on the initiation
    bool refused;
  } cases[] = {
      {"Drive opens the session", "", false},
      {"Drive does not take resumable uploads", R"({"method":"POST","path":"/upload/*","status":501})", true},
      {"the scope does not allow it", R"({"method":"POST","path":"/upload/*","status":403})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.fault) {
      ASSERT_TRUE(emu_->InjectFault(c.fault));
    }
    emu_->ClearRequests();
    HttpUrl link(GoogleApiUrl(u"/upload/drive/v2/files?uploadType=resumable"));
    CGoogleDocsUploadNewFileCmd upload(&link, unicode::Utf8ToUtf16(local));
    upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
    upload.title = u"Plan.pdf";
    upload.parentId = unicode::Utf8ToUtf16(folder);
    upload.Execute();
    EXPECT_EQ(upload.failed, c.refused);
    EXPECT_EQ(upload.refused, c.refused);
    EXPECT_TRUE(Messages().empty()) << "a refusal is the caller's to handle";
    int posts = 0;
    for (const auto& r : emu_->Requests()) posts += r.method == "POST";
    EXPECT_EQ(posts, 1) << "no separate create";
    if (!c.refused) {
      drivetest::CHttpReply record = emu_->Get("/drive/v2/files/" + unicode::Utf16ToUtf8(upload.createdId),
                                               {"Authorization: Bearer " + token_});
      EXPECT_NE(record.body.find("\"title\":\t\"Plan.pdf\""), std::string::npos) << record.body;
      EXPECT_NE(record.body.find("\"id\":\t\"" + folder + "\""), std::string::npos) << "in the folder";
      EXPECT_TRUE(emu_->FileContent(unicode::Utf16ToUtf8(upload.createdId)) == bytes);
      EXPECT_TRUE(upload.verified);
    }
  }
}

TEST_F(ResumableUpload, SaveAsOfALargeDocumentFallsBackToCreateThenUploadWhenDriveRefusesTheSession) {
  const std::string local = Write(
      drivetest::LargePdf(drivetest::ReadWholeFile(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf"), kSize));
  PhDocument document = (*host_)->OpenDocument(local);
  ASSERT_NE(document, nullptr);
  struct Case {
    const char* what;
    const char* fault;  // on the session's initiation
    int creates;        // POST /drive/v2/files: the file made empty first
    int initiations;    // POST /upload/drive/v2/files?uploadType=resumable
    int mediaUploads;   // PUT ...?uploadType=media: the whole copy in one request
  } cases[] = {
      {"one session with the metadata", "", 0, 1, 0},
      {"Drive takes no resumable uploads", R"({"method":"POST","path":"/upload/*","status":501})", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.fault) {
      ASSERT_TRUE(emu_->InjectFault(c.fault));
    }
    emu_->ClearRequests();
    std::u16string id = UploadDocumentAsNewFile(document, unicode::Utf8ToUtf16(rootId_), u"Big.pdf");
    ASSERT_FALSE(id.empty());
    int creates = 0, initiations = 0, mediaUploads = 0;
    for (const auto& r : emu_->Requests()) {
      creates += r.method == "POST" && r.path == "/drive/v2/files";
      initiations += r.method == "POST" && r.path == "/upload/drive/v2/files";
      mediaUploads += r.method == "PUT" && r.query == "uploadType=media";
    }
    EXPECT_EQ(creates, c.creates);
    EXPECT_EQ(initiations, c.initiations);
    EXPECT_EQ(mediaUploads, c.mediaUploads);
    const std::string stored = emu_->FileContent(unicode::Utf16ToUtf8(id));
    EXPECT_GT(stored.size(), kSize);
    EXPECT_EQ(drivetest::SubjectOf(stored), "") << "a PDF as the host wrote it";
    EXPECT_TRUE(Messages().empty());
  }
}

TEST_F(ResumableUpload, AnAccessTokenThatRanOutIsRenewedOnceForTheSession) {
  drivetest::CMintedToken minted = emu_->MintToken(kEmail, clientId_, 3600);
  OAuthToken& current = GetGoogleDriveApp().currentToken;
  current.access_token = unicode::Utf8ToUtf16(minted.accessToken);
  current.refresh_token = unicode::Utf8ToUtf16(minted.refreshToken);
  // The access token has run out when the session opens: the initiation is
  // answered 401 and sent again with a renewed token; the session's address
  // needs no token of its own.
  ASSERT_EQ(emu_->PostJson("/_emulator/clock", R"({"advance_seconds":7200})").status, 200);
  const std::string bytes = Document(kSize, 5);
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + fileId_ + "?uploadType=media")));
  CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(Write(bytes)));
  upload.headerText = BearerHeader(current.access_token);
  emu_->ClearRequests();
  upload.Execute();
  EXPECT_FALSE(upload.failed);
  EXPECT_TRUE(emu_->FileContent(fileId_) == bytes);
  EXPECT_NE(unicode::Utf16ToUtf8(current.access_token), minted.accessToken) << "renewed";
  int refused = 0;
  for (const auto& r : emu_->Requests()) refused += r.status == 401;
  EXPECT_EQ(refused, 1) << "one renewal for the whole session";
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ResumableUpload, AFileAtTheThresholdGoesInOneRequest) {
  const std::string bytes = Document(GetDeploymentSettings().resumableThreshold, 4);
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/upload/drive/v2/files/" + fileId_ + "?uploadType=media")));
  CUploadFileCmd upload(&link, unicode::Utf8ToUtf16(Write(bytes)));
  upload.headerText = BearerHeader(unicode::Utf8ToUtf16(token_));
  emu_->ClearRequests();
  upload.Execute();
  ASSERT_FALSE(upload.failed);
  auto requests = emu_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "uploadType=media");
  EXPECT_EQ(requests[0].bodySize, static_cast<long long>(bytes.size()));
}

}  // namespace
