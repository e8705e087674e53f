// Injected faults: each applies to the next N matching requests and then the
// service answers normally again.
#include "emulator_test_fixture.h"

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace drivetest {
namespace {

// Arms a fault through emu_->InjectFault, sends requests that match it or do not, and checks what
// the client sees down to the curl result code. A fault is picked by method and path pattern and
// wears off after its count, so tests often end with a plain call that must succeed. About is the
// usual probe because it needs no file. Where curl may retry by itself the count is 2 and the test
// calls ClearFaults, since a leftover fault would spoil the next call.
class FaultTest : public SignedInEmulatorTest {
 protected:
  CHttpReply About() { return DriveGet("/drive/v2/about", token_); }
};

TEST_F(FaultTest, StatusFaultsUseGoogleShapesForTheirCountOnly) {
  struct Case {
    int status;
    std::string reason;
  } cases[] = {{401, "authError"}, {403, "rateLimitExceeded"}, {404, "notFound"},
               {500, "backendError"}, {503, "backendError"}};
  // For each status the fault is armed for two requests, both of which must fail alike, and the
  // third must be normal. Since nothing is cleared in between, a count that ran on would spoil the
  // next case too.
  for (const auto& c : cases) {
    ASSERT_TRUE(emu_->InjectFault(c.status == 503 ? CEmuFault::On("GET", "/drive/v2/about").Count(2).Status(503).RetryAfter(7)
                                                  : CEmuFault::On("GET", "/drive/v2/about").Count(2).Status(c.status)));
    for (int i = 0; i < 2; ++i) {
      CHttpReply r = About();
      EXPECT_EQ(r.status, c.status);
      JsonPtr j = ParseJson(r.body);
      ASSERT_TRUE(j);
      const cJSON* errors = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "error"), "errors");
      EXPECT_EQ(JsonAt(cJSON_GetArrayItem(errors, 0), "reason"), c.reason);
      if (c.status == 503) {
        EXPECT_EQ(r.Header("Retry-After"), "7");
      }
      // An injected 401 must carry the same kind of challenge as a real one, or client code that
      // looks for it would behave differently under the fault.
      if (c.status == 401) {
        EXPECT_EQ(r.Header("WWW-Authenticate").rfind("Bearer", 0), 0u);
      }
    }
    EXPECT_EQ(About().status, 200) << "fault outlived its count: " << c.status;
  }
}

TEST_F(FaultTest, FaultsMatchMethodAndPathPattern) {
  std::string id = emu_->PutFile(kEmail, "a.pdf", "abc");
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(500)));
  // These two GETs must not match the armed PUT fault and must not use it up either, as the PUT
  // below still has to fail.
  EXPECT_EQ(DriveGet("/drive/v2/files/" + id + "?alt=media", token_).status, 200);
  EXPECT_EQ(About().status, 200);
  CHttpReply put = Send("PUT", "/upload/drive/v2/files/" + id + "?uploadType=media",
                        {"Authorization: Bearer " + token_}, "new");
  EXPECT_EQ(put.status, 500);
  // The fault answers in place of the upload, so the new content must not be stored behind the
  // 500.
  EXPECT_EQ(emu_->FileContent(id), "abc");
}

TEST_F(FaultTest, TruncationClosesTheConnectionShortOfContentLength) {
  std::string bytes(100000, 'p');
  std::string id = emu_->PutFile(kEmail, "big.pdf", bytes);
  // The method is a wildcard, but the path is exact. The pattern has no query, and the download
  // with alt=media still matches.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/files/" + id).TruncateAfter(1000)));
  CHttpReply cut = DriveGet("/drive/v2/files/" + id + "?alt=media", token_);
  EXPECT_EQ(cut.status, 200);
  // The header keeps the full length although only 1000 bytes follow. That gap is what lets curl
  // report a partial file rather than a short success.
  EXPECT_EQ(cut.Header("Content-Length"), "100000");
  EXPECT_EQ(cut.body.size(), 1000u);
  EXPECT_EQ(cut.curlCode, CURLE_PARTIAL_FILE);
  // JSON answers are cut the same way.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").TruncateAfter(10)));
  CHttpReply json = About();
  EXPECT_EQ(json.body.size(), 10u);
  EXPECT_EQ(json.curlCode, CURLE_PARTIAL_FILE);
  EXPECT_EQ(DriveGet("/drive/v2/files/" + id + "?alt=media", token_).body, bytes);
}

TEST_F(FaultTest, NotJsonAndReplacedStatus) {
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").NotJson()));
  CHttpReply html = About();
  // The status stays 200, so a client can notice the trouble only when it parses the body.
  EXPECT_EQ(html.status, 200);
  EXPECT_FALSE(ParseJson(html.body));
  for (int status : {202, 206}) {
    ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").ReplaceStatus(status)));
    CHttpReply r = About();
    EXPECT_EQ(r.status, status);
    // Only the status line is replaced; the JSON underneath must still be the normal about answer.
    EXPECT_EQ(JsonAt(ParseJson(r.body).get(), "user.emailAddress"), kEmail);
  }
  EXPECT_EQ(About().status, 200);
}

TEST_F(FaultTest, WrongTypesMistypeEveryMemberOfOneAnswer) {
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("GET", "/drive/v2/about").WrongTypes()));
  CHttpReply r = About();
  EXPECT_EQ(r.status, 200);
  JsonPtr j = ParseJson(r.body);
  ASSERT_TRUE(j) << r.body;
  // The kind member is normally a string and user normally an object. Here they turn into a number
  // and a string, while the document as a whole stays valid JSON.
  EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(j.get(), "kind"))) << r.body;
  EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(j.get(), "user"))) << r.body;
  EXPECT_EQ(JsonAt(ParseJson(About().body).get(), "user.emailAddress"), kEmail) << "one answer only";
}

TEST_F(FaultTest, ADroppedAnswerClosesTheConnectionWithoutAByte) {
  // Two: curl tries once more on a new connection when a kept one closes unanswered.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("GET", "/drive/v2/about").Drop().Count(2)));
  CHttpReply dropped = About();
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(dropped.curlCode, CURLE_GOT_NOTHING) << dropped.curlError;
  // If curl did not retry, one of the two drops is still armed and would hit the next call, so it
  // is removed first.
  ASSERT_TRUE(emu_->ClearFaults());
  EXPECT_EQ(About().status, 200);
}

TEST_F(FaultTest, DelayHoldsTheAnswerBack) {
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").DelayMs(300)));
  // The steady clock is used because a change of the system time during the wait must not affect
  // the measured span.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(About().status, 200);
  // A lower bound only: the answer cannot come before the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // A client that gives up sooner sees a timeout.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").DelayMs(1000)));
  CHttpCall call;
  call.url = "/drive/v2/about";
  call.headers = {"Authorization: Bearer " + token_};
  // The client gives up after 100 ms while the answer is held for 1000 ms, so the timeout comes
  // well before any reply.
  call.timeoutMs = 100;
  EXPECT_EQ(emu_->Call(call).curlCode, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(FaultTest, ReasonsAndRetryAfterInBothForms) {
  struct Case {
    drivetest::CEmuFault fault;
    int status;
    const char* reason;
    bool dated;
  } cases[] = {
      {CEmuFault::On("*", "/drive/v2/about").Status(403).Reason("userRateLimitExceeded").RetryAfter(5).RetryAfterAsDate(),
       403, "userRateLimitExceeded", true},
      {CEmuFault::On("*", "/drive/v2/about").Status(403).Reason("storageQuotaExceeded"), 403, "storageQuotaExceeded",
       false},
      {CEmuFault::On("*", "/drive/v2/about").Status(429).RetryAfter(5), 429, "rateLimitExceeded", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(emu_->InjectFault(c.fault));
    // Taken before the request, so it cannot be later than the moment the server computes its
    // date.
    const std::time_t before = std::time(nullptr);
    CHttpReply r = About();
    EXPECT_EQ(r.status, c.status);
    JsonPtr j = ParseJson(r.body);
    ASSERT_TRUE(j);
    const cJSON* errors = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "error"), "errors");
    EXPECT_EQ(JsonAt(cJSON_GetArrayItem(errors, 0), "reason"), c.reason);
    EXPECT_EQ(JsonAt(cJSON_GetArrayItem(errors, 0), "domain"), "usageLimits") << c.reason;
    const std::string retryAfter = r.Header("Retry-After");
    if (c.dated) {
      std::time_t at = curl_getdate(retryAfter.c_str(), nullptr);
      // The dated form counts whole seconds, so with a delay of 5 the lower bound allows one
      // second for rounding. An unreadable date makes curl_getdate return -1, which fails here as
      // well.
      EXPECT_GE(at, before + 4) << retryAfter;
      EXPECT_LE(at, std::time(nullptr) + 5) << retryAfter;
    } else {
      // Only the 429 case asks for the plain form, in seconds. For the quota case no delay was
      // set, and a header that is absent reads as an empty string.
      EXPECT_EQ(retryAfter, c.status == 429 ? "5" : "");
    }
  }
}

TEST_F(FaultTest, AResetFaultBreaksTheConnectionBeforeTheAnswer) {
  // Twice: libcurl sends once more by itself when a reused connection dies.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").Reset().Count(2)));
  CHttpReply reset = About();
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(reset.curlCode, CURLE_RECV_ERROR) << reset.curlError;
  std::vector<int> logged;
  for (const auto& r : emu_->Requests()) logged.push_back(r.status);
  ASSERT_FALSE(logged.empty());
  // The log records the request even though it was never answered, and 0 stands for the missing
  // status.
  EXPECT_EQ(logged.back(), 0) << "no status went out";
  ASSERT_TRUE(emu_->ClearFaults());
  EXPECT_EQ(About().status, 200);
}

TEST_F(FaultTest, ALatencyPeriodDelaysEveryRequest) {
  EXPECT_FALSE(emu_->InjectFault(CEmuFault().Member("for_ms", 1000))) << "a period needs its delay";
  // Each answer is delayed by 200 ms for a period of 60 seconds. The fault names no method or
  // path, so it covers the file read as well as about.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault().LatencyFor(200, 60000)));
  std::string id = emu_->PutFile(kEmail, "a.pdf", "abc");
  // Lower bounds only: no answer comes before its delay, whatever the path.
  for (const std::string& path : {std::string("/drive/v2/about"), "/drive/v2/files/" + id, std::string("/drive/v2/about")}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DriveGet(path, token_).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << path;
  }
  // The period is far longer than the three calls, so it has to be ended by hand.
  ASSERT_TRUE(emu_->ClearFaults());
}

TEST_F(FaultTest, RefusedConnectionsThenServiceAgain) {
  // Long enough that a loaded machine still makes the next call inside it.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::RefuseFor(1500)));
  CHttpReply refused = About();
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.curlCode, CURLE_COULDNT_CONNECT) << refused.curlError;
  // Bounded wait for the listener to come back.
  long status = 0;
  // At most 1000 tries with 20 ms between them, about 20 seconds of waiting plus the calls. The
  // loop ends at the first 200, so a normal run takes little longer than the refusal.
  for (int i = 0; i < 1000 && status != 200; ++i) {
    status = About().status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

TEST_F(FaultTest, BadFaultSpecsAreRefusedAndClearWorks) {
  // A fault that selects requests but says nothing about what to do with them is refused.
  EXPECT_FALSE(emu_->InjectFault(CEmuFault::OnAny()));
  EXPECT_FALSE(emu_->InjectFault(CEmuFault::OnAny().Status(42)));
  // The replacement statuses 202 and 206 are accepted in an earlier test, so 201 shows that the
  // choice is restricted.
  EXPECT_FALSE(emu_->InjectFault(CEmuFault::OnAny().ReplaceStatus(201)));
  EXPECT_FALSE(emu_->InjectFault("not json"));
  // The number is valid JSON but far outside any integer range, so it must be rejected, not
  // converted. The clock call below checks the same for seconds.
  EXPECT_FALSE(emu_->InjectFault("{\"path\":\"*\",\"status\":1e300}"));
  EXPECT_EQ(emu_->PostJson("/_emulator/clock", "{\"advance_seconds\":1e300}").status, 400);
  // Only one of the hundred uses is spent before the clear, so the final 200 can come only from
  // ClearFaults and not from the count running out.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::OnAny().Status(500).Count(100)));
  EXPECT_EQ(About().status, 500);
  // The control API is never faulted, so it can always clear.
  ASSERT_TRUE(emu_->ClearFaults());
  EXPECT_EQ(About().status, 200);
}

}  // namespace
}  // namespace drivetest
