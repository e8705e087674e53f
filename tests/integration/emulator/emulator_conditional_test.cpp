// Versions as a client that guards its saves meets them: every change gives
// a file a new etag and a record whose md5Checksum and fileSize describe the
// stored bytes; If-Match on a content or metadata update is honoured as
// Google does (412 conditionNotMet, nothing changed); and the wrong_md5 /
// wrong_size faults misstate only the answer, never the stored content.
#include "emulator_test_fixture.h"

#include <openssl/evp.h>

#include <set>

namespace drivetest {
namespace {

// Drives content uploads and metadata updates over HTTP and compares three views of a file: the
// answer to the change, the record read afterwards, and the stored bytes from emu_->FileContent.
// Tests seed a file with PutFile, change it through Upload or UpdateMetadata, then read it back
// through Record. Both change helpers take an optional If-Match, and that header decides whether a
// change goes through or gets 412. The order of calls matters: an etag is current only until the
// next accepted change, and an injected fault is used up by the first request that matches it.
class ConditionalTest : public SignedInEmulatorTest {
 protected:
  // The status check does not stop the test, so after a failed read the caller still gets whatever
  // the body parsed to. Callers that use the result inline rely on the temporary JsonPtr living
  // until the end of the full expression.
  JsonPtr Record(const std::string& id) {
    CHttpReply r = DriveGet("/drive/v2/files/" + id, token_);
    EXPECT_EQ(r.status, 200) << r.body;
    return ParseJson(r.body);
  }

  // An empty ifMatch sends no If-Match header at all, which makes the update unconditional.
  // Otherwise the text goes out as given, so a caller passes an etag with its quotes, or a bare
  // asterisk.
  CHttpReply Upload(const std::string& id, const std::string& body, const std::string& ifMatch = {}) {
    std::vector<std::string> headers{"Authorization: Bearer " + token_, "Content-Type: application/pdf"};
    if (!ifMatch.empty()) headers.push_back("If-Match: " + ifMatch);
    return Send("PUT", "/upload/drive/v2/files/" + id + "?uploadType=media", headers, body);
  }

  // The verb is a parameter because PUT and PATCH on the same path are both metadata updates and
  // must treat If-Match alike.
  CHttpReply UpdateMetadata(const std::string& verb, const std::string& id, const std::string& json,
                            const std::string& ifMatch = {}) {
    std::vector<std::string> headers{"Authorization: Bearer " + token_, "Content-Type: application/json"};
    if (!ifMatch.empty()) headers.push_back("If-Match: " + ifMatch);
    return Send(verb, "/drive/v2/files/" + id, headers, json);
  }
};

TEST_F(ConditionalTest, EveryVersionHasItsOwnEtagAndAChecksumOfItsBytes) {
  std::string id = emu_->PutFile(kEmail, "v.pdf", "%PDF-1.4\nfirst\n");
  // The set collects the etags met so far. A later insert that reports false means a repeat of any
  // earlier etag, not just of the one before it.
  std::set<std::string> etags{JsonAt(Record(id).get(), "etag")};
  // The stored size goes from 15 bytes to 24, then 70000, then 0. The empty body checks that an
  // upload of nothing still counts as a version, with a fileSize of "0" and the checksum of no
  // bytes.
  const std::string bodies[] = {"%PDF-1.4\nsecond version\n", std::string(70000, 'x'), ""};
  // This is read before the first upload. The pre-increment in the loop then demands that each
  // upload raises the version by exactly one, with no gaps.
  long long version = std::stoll(JsonAt(Record(id).get(), "version"));
  for (const std::string& body : bodies) {
    CHttpReply r = Upload(id, body);
    ASSERT_EQ(r.status, 200) << r.body;
    JsonPtr answer = ParseJson(r.body);
    EXPECT_EQ(JsonAt(answer.get(), "md5Checksum"), Md5Hex(body));
    EXPECT_EQ(JsonAt(answer.get(), "fileSize"), std::to_string(body.size()));
    EXPECT_EQ(r.Header("ETag"), JsonAt(answer.get(), "etag"));
    EXPECT_TRUE(etags.insert(JsonAt(answer.get(), "etag")).second) << "an etag was given twice";
    EXPECT_EQ(std::stoll(JsonAt(answer.get(), "version")), ++version);
    // The record read afterwards states the same version.
    JsonPtr record = Record(id);
    EXPECT_EQ(JsonAt(record.get(), "etag"), JsonAt(answer.get(), "etag"));
    EXPECT_EQ(JsonAt(record.get(), "md5Checksum"), Md5Hex(body));
    EXPECT_EQ(JsonAt(record.get(), "fileSize"), std::to_string(body.size()));
    EXPECT_EQ(emu_->FileContent(id), body);
  }
  CHttpReply renamed = UpdateMetadata("PATCH", id, R"({"title":"renamed.pdf"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_TRUE(etags.insert(JsonAt(ParseJson(renamed.body).get(), "etag")).second)
      << "a metadata change makes a new etag too";
  EXPECT_EQ(JsonAt(Record(id).get(), "title"), "renamed.pdf");
  // The last upload was the empty body, so the rename must still report the checksum of zero
  // bytes.
  EXPECT_EQ(JsonAt(Record(id).get(), "md5Checksum"), Md5Hex(bodies[2])) << "the content stays";
}

// Each kind of change, with the current etag, with "*", and with the etag of
// an older version.
TEST_F(ConditionalTest, IfMatchDecidesEveryChange) {
  enum Kind { kUpload, kPut, kPatch };
  const char* names[] = {"media upload", "files.update", "files.patch"};
  // Compared below with cJSON_Compare, which ignores the order of object members but fails on a
  // missing, extra or different one. A changed message or location therefore breaks the test.
  const JsonPtr expected412 = ParseJson(
      R"({"error":{"errors":[{"domain":"global","reason":"conditionNotMet","message":"Precondition Failed",)"
      R"("locationType":"header","location":"If-Match"}],"code":412,"message":"Precondition Failed"}})");
  for (Kind kind : {kUpload, kPut, kPatch}) {
    SCOPED_TRACE(names[kind]);
    std::string id = emu_->PutFile(kEmail, "doc.pdf", "original");
    std::string first = JsonAt(Record(id).get(), "etag");
    int step = 0;
    // The step number makes every attempted change carry a new text, such as "content 3" or "title
    // 3.pdf". If a refused change were applied after all, the comparison with the earlier state
    // would show it.
    auto change = [&](const std::string& ifMatch) {
      ++step;
      if (kind == kUpload) return Upload(id, "content " + std::to_string(step), ifMatch);
      std::string json = R"({"title":"title )" + std::to_string(step) + R"(.pdf"})";
      return UpdateMetadata(kind == kPut ? "PUT" : "PATCH", id, json, ifMatch);
    };
    CHttpReply current = change(first);
    ASSERT_EQ(current.status, 200) << current.body;
    std::string second = JsonAt(ParseJson(current.body).get(), "etag");
    EXPECT_NE(second, first);
    // An asterisk matches whatever version exists, so this must succeed without knowing the
    // current etag. It also makes a third version, which turns the second etag stale for the loop
    // below.
    CHttpReply any = change("*");
    ASSERT_EQ(any.status, 200) << any.body;
    std::string third = JsonAt(ParseJson(any.body).get(), "etag");

    std::string contentBefore = emu_->FileContent(id);
    JsonPtr before = Record(id);
    // Two etags that were once valid, and one that is well formed but was never given out. The
    // explicit std::string is needed because a braced list in a range-for must hold a single type.
    for (const std::string& stale : {first, second, std::string("\"not-an-etag\"")}) {
      CHttpReply refused = change(stale);
      EXPECT_EQ(refused.status, 412) << stale;
      JsonPtr body = ParseJson(refused.body);
      ASSERT_TRUE(body) << refused.body;
      EXPECT_TRUE(cJSON_Compare(body.get(), expected412.get(), true)) << refused.body;
    }
    JsonPtr after = Record(id);
    // Comparing with third, the etag from the last accepted answer, shows that none of the three
    // refusals replaced the version.
    EXPECT_EQ(JsonAt(after.get(), "etag"), third) << "a refused change makes no version";
    EXPECT_EQ(JsonAt(after.get(), "version"), JsonAt(before.get(), "version"));
    EXPECT_EQ(JsonAt(after.get(), "title"), JsonAt(before.get(), "title"));
    EXPECT_EQ(emu_->FileContent(id), contentBefore);
  }
}

TEST_F(ConditionalTest, MetadataUpdateChangesOnlyWhatItNames) {
  std::string id = emu_->PutFile(kEmail, "keep.pdf", "bytes");
  // PUT is used on purpose: even files.update must leave the title alone when the body does not
  // name it.
  CHttpReply starred = UpdateMetadata("PUT", id, R"({"labels":{"starred":true}})");
  ASSERT_EQ(starred.status, 200) << starred.body;
  JsonPtr record = Record(id);
  EXPECT_EQ(JsonAt(record.get(), "labels.starred"), "true");
  EXPECT_EQ(JsonAt(record.get(), "title"), "keep.pdf");
  struct Case {
    const char* body;
    const char* type;
    long status;
    const char* reason;
  } cases[] = {
      {R"({"title":7})", "application/json", 400, "invalid"},
      {R"({"labels":{"trashed":"yes"}})", "application/json", 400, "invalid"},
      {"{not json", "application/json", 400, "parseError"},
      {R"({"title":"x"})", "text/plain", 400, "badRequest"},
  };
  for (const auto& c : cases) {
    // Send is called directly because UpdateMetadata fixes the content type to JSON, and the last
    // case needs text/plain.
    CHttpReply r = Send("PATCH", "/drive/v2/files/" + id,
                        {"Authorization: Bearer " + token_, std::string("Content-Type: ") + c.type}, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    JsonPtr error = ParseJson(r.body);
    const cJSON* errors = cJSON_GetObjectItem(cJSON_GetObjectItem(error.get(), "error"), "errors");
    EXPECT_EQ(JsonAt(cJSON_GetArrayItem(errors, 0), "reason"), c.reason) << c.body;
  }
  // One check after the loop covers all four refusals, since an applied title from any of them
  // would show here.
  EXPECT_EQ(JsonAt(Record(id).get(), "title"), "keep.pdf");
  EXPECT_EQ(UpdateMetadata("PATCH", "1doesNotExist", R"({"title":"x"})").status, 404);
}

TEST_F(ConditionalTest, WrongChecksumFaultsMisstateOnlyTheAnswer) {
  struct Case {
    const char* what;
    CEmuFault fault;
    bool md5Wrong;
    bool sizeWrong;
  } cases[] = {
      {"wrong md5", CEmuFault::On("PUT", "/upload/drive/v2/files/*").WrongMd5(), true, false},
      {"wrong size", CEmuFault::On("PUT", "/upload/drive/v2/files/*").WrongSize(), false, true},
      {"both", CEmuFault::On("PUT", "/upload/drive/v2/files/*").WrongMd5().WrongSize(), true, true},
  };
  std::string id = emu_->PutFile(kEmail, "f.pdf", "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = std::string("new content ") + c.what;
    ASSERT_TRUE(emu_->InjectFault(c.fault));
    CHttpReply r = Upload(id, body);
    ASSERT_EQ(r.status, 200) << r.body;
    JsonPtr answer = ParseJson(r.body);
    std::string md5 = JsonAt(answer.get(), "md5Checksum");
    // Comparing the two booleans checks both directions at once: the checksum must be wrong when
    // the fault asks for it and right when only the size is misstated.
    EXPECT_EQ(md5 != Md5Hex(body), c.md5Wrong) << md5;
    EXPECT_EQ(md5.size(), 32u) << "still shaped like a checksum";
    EXPECT_EQ(JsonAt(answer.get(), "fileSize") != std::to_string(body.size()), c.sizeWrong);
    // The content and the next answer are right: the fault was one answer's.
    EXPECT_EQ(emu_->FileContent(id), body);
    JsonPtr record = Record(id);
    EXPECT_EQ(JsonAt(record.get(), "md5Checksum"), Md5Hex(body));
    EXPECT_EQ(JsonAt(record.get(), "fileSize"), std::to_string(body.size()));
  }
  // The same faults apply to a file record read with GET.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("GET", "/drive/v2/files/*").WrongMd5()));
  // The first read takes the fault and the second must be right again, so these two lines cannot
  // be swapped.
  EXPECT_NE(JsonAt(Record(id).get(), "md5Checksum"), Md5Hex(emu_->FileContent(id)));
  EXPECT_EQ(JsonAt(Record(id).get(), "md5Checksum"), Md5Hex(emu_->FileContent(id)));
}

}  // namespace
}  // namespace drivetest
