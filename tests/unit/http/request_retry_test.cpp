// The retry rule inside the request run, over the scripted transport: what
// the server sees for each kind of failure, what the user is told, how long
// the run waited, and that Cancel during a wait sends nothing more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "http/http_command.h"
#include "http/http_package.h"
#include "http/run_http_command.h"
#include "base/host_api.h"
#include "unicode/utf.h"

namespace {

constexpr const char* kRateLimited =
    R"({"error":{"errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded","message":"User Rate Limit Exceeded"}],)"
    R"("code":403,"message":"User Rate Limit Exceeded"}})";
constexpr const char* kForbidden =
    R"({"error":{"errors":[{"domain":"global","reason":"insufficientFilePermissions","message":"no"}],"code":403,"message":"no"}})";
constexpr const char* kDriveFull =
    R"({"error":{"errors":[{"domain":"usageLimits","reason":"storageQuotaExceeded","message":"The user's Drive storage quota has been exceeded."}],)"
    R"("code":403,"message":"The user's Drive storage quota has been exceeded."}})";

// One request of the given kind, with a file body when `path` is set; whether
// it may go out again is the command's default unless `repeatable` says.
class CProbeCmd : public CHttpCommand {
 public:
  CProbeCmd(HttpUrl* site, int type, std::u16string path = {}) : CHttpCommand(site), type(type), path(std::move(path)) {
    PresetMessageIds(1033, 1034, 1035);
  }
  void Execute() override {
    CRPCpkgHeadHelper head(type);
    if (path.empty()) {
      CRPCpkgBuilder body;
      failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
    } else {
      CUploadFilePkgBuilder body(path);
      failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
    }
  }
  bool MaySendAgain(const std::u16string& verb) override {
    return repeatable == -1 ? CHttpCommand::MaySendAgain(verb) : repeatable == 1;
  }
  int type;
  std::u16string path;
  int repeatable = -1;
};

using RetryTest = EngineTest;

TEST_F(RetryTest, TransientFailuresOfAGetAreSentAgainAfterTheirWait) {
  const std::vector<net::CNetHeader> none;
  struct Case {
    const char* name;
    std::vector<CFakeNetStep> steps;
    size_t sends;
    bool ok;
    uint64_t sleptMs;          // with the chance fixed at 0.5
    const char16_t* message;   // part of the one message shown, or null for none
  } cases[] = {
      {"503 then ok", {Answer(503), Answer(200)}, 2, true, 500, nullptr},
      {"500, 502, 504 then ok", {Answer(500), Answer(502), Answer(504), Answer(200)}, 4, true, 500 + 1000 + 2000,
       nullptr},
      {"429 with Retry-After in seconds", {Answer(429, {}, {{"Retry-After", "3"}}), Answer(200)}, 2, true, 3000,
       nullptr},
      {"503 with Retry-After as a date",
       {Answer(503, {}, {{"Retry-After", "Thu, 01 Jan 2026 00:00:20 GMT"}}), Answer(200)}, 2, true, 20000, nullptr},
      {"403 rate limit", {Answer(403, {kRateLimited}), Answer(200)}, 2, true, 500, nullptr},
      {"connection refused", {Failing(net::kNetErrorCannotConnect), Answer(200)}, 2, true, 500, nullptr},
      {"503 every time", {Answer(503), Answer(503), Answer(503), Answer(503), Answer(503), Answer(200)}, 5, false,
       500 + 1000 + 2000 + 4000, u"The status code is 503."},
      {"Retry-After past the bound", {Answer(429, {}, {{"Retry-After", "61"}}), Answer(200)}, 1, false, 0,
       u"The status code is 429."},
      {"403 refusal", {Answer(403, {kForbidden}), Answer(200)}, 1, false, 0, u"The status code is 403."},
      {"404", {Answer(404), Answer(200)}, 1, false, 0, u"The status code is 404."},
      {"a time-out", {Failing(net::kNetErrorTimeout), Answer(200)}, 1, false, 0, u"The error code is 12002."},
  };
  for (Case& c : cases) {
    net::CFakeNetTransport fake;
    SetHttpTransport(&fake);
    fake.AddSteps(c.steps);
    clock_.sleptMs = 0;
    host_->Boxes().Clear();
    CProbeCmd cmd(&site_, kRpcGetPathQuery);
    cmd.Execute();
    EXPECT_EQ(fake.Sent().size(), c.sends) << c.name;
    EXPECT_EQ(!cmd.failed, c.ok) << c.name;
    EXPECT_EQ(clock_.sleptMs, c.sleptMs) << c.name;
    auto texts = Messages();
    if (!c.message) {
      EXPECT_TRUE(texts.empty()) << c.name;
    } else {
      ASSERT_EQ(texts.size(), 1u) << c.name;
      EXPECT_NE(texts[0].find(c.message), std::u16string::npos) << c.name;
    }
  }
  SetHttpTransport(&fake_);
}

// A create sent twice makes two files; a plain PUT without If-Match could
// overwrite a change made in between.
TEST_F(RetryTest, OnlyRequestsThatMaySendAgainAreRepeated) {
  struct Case {
    int type;
    int repeatable;
    size_t sends;
  } cases[] = {
      {kRpcPostPathQuery, -1, 1},
      {kRpcPutPathQuery, -1, 1},
      {kRpcDeletePathQuery, -1, 1},
      {kRpcGetPathQuery, 0, 1},
      {kRpcPostPathQuery, 1, 2},
  };
  for (const Case& c : cases) {
    net::CFakeNetTransport fake;
    SetHttpTransport(&fake);
    fake.AddSteps({Answer(503), Answer(200)});
    CProbeCmd cmd(&site_, c.type);
    cmd.repeatable = c.repeatable;
    cmd.messagesEnabled = false;
    cmd.Execute();
    EXPECT_EQ(fake.Sent().size(), c.sends) << c.type << " " << c.repeatable;
  }
  SetHttpTransport(&fake_);
}

TEST_F(RetryTest, AFileBodyIsSentAgainWholeAfterAConnectionReset) {
  char name[] = "/tmp/retry-upload-XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string content(20000, 'x');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  CFakeNetStep reset;
  reset.writeError = net::kNetErrorConnectionError;
  fake_.AddSteps({reset, Answer(503), Answer(200)});
  CProbeCmd cmd(&site_, kRpcPutPathQuery, unicode::Utf8ToUtf16(name));
  cmd.repeatable = 1;
  cmd.Execute();
  std::remove(name);
  EXPECT_FALSE(cmd.failed);
  ASSERT_EQ(fake_.Sent().size(), 3u);
  EXPECT_EQ(fake_.Sent()[1].body, content);
  EXPECT_EQ(fake_.Sent()[2].body, content);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RetryTest, CancelDuringAWaitEndsTheRunWithNothingMoreSent) {
  fake_.AddSteps({Answer(503, {}, {{"Retry-After", "30"}}), Answer(200)});
  int hookCalls = 0;
  // The dialog's pump: the user presses Cancel once the wait has begun.
  net::NetWaitHook outer = net::SetNetWaitHook([&] { return ++hookCalls < 3; });
  CProbeCmd cmd(&site_, kRpcGetPathQuery);
  cmd.Execute();
  net::SetNetWaitHook(std::move(outer));
  EXPECT_TRUE(cmd.failed);
  EXPECT_EQ(fake_.Sent().size(), 1u);
  EXPECT_EQ(hookCalls, 3);
  EXPECT_EQ(clock_.sleptMs, 2 * net::kNetWaitHookIntervalMs) << "the wait stopped at the Cancel";
  EXPECT_TRUE(Messages().empty()) << "the user asked for it";
  EXPECT_EQ(host_->Ui().currentCursorId, PH_CURSOR_ARROW);
}

TEST_F(RetryTest, AFullDriveHasItsOwnMessageAndIsNotRetried) {
  fake_.AddSteps({Answer(403, {kDriveFull}), Answer(200)});
  CProbeCmd cmd(&site_, kRpcGetPathQuery);
  cmd.Execute();
  EXPECT_TRUE(cmd.failed);
  EXPECT_EQ(fake_.Sent().size(), 1u);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].substr(0, 22), u"Google Drive is full.\r");
  EXPECT_EQ(cmd.errorRecordPtr()->httpStatus, 403);
}

}  // namespace
