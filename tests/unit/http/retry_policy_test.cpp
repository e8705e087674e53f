// The retry rule on its own: which failures are tried again, how long each
// wait is for a given chance, Retry-After in both forms, and the bounds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/retry_policy.h"
#include "net/net_errors.h"

namespace {

class RetryPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRetryRandom([this] { return chance; });
  }
  void TearDown() override { SetRetryRandom({}); }
  double chance = 1.0;
};

TEST(RetryPolicy, OnlyTransientFailuresAreTriedAgain) {
  struct Case {
    int32_t status;
    int32_t code;
    const char* reason;
    bool transient;
  } cases[] = {
      {429, 0, "rateLimitExceeded", true},
      {500, 0, "backendError", true},
      {502, 0, "", true},
      {503, 0, "backendError", true},
      {504, 0, "", true},
      {501, 0, "", false},
      {400, 0, "badRequest", false},
      {401, 0, "authError", false},
      {404, 0, "notFound", false},
      {412, 0, "conditionNotMet", false},
      {403, 0, "rateLimitExceeded", true},
      {403, 0, "userRateLimitExceeded", true},
      {403, 0, "quotaExceeded", false},
      {403, 0, "storageQuotaExceeded", false},
      {403, 0, "dailyLimitExceeded", false},
      {403, 0, "", false},
      {0, static_cast<int32_t>(net::kNetErrorCannotConnect), "", true},
      {0, static_cast<int32_t>(net::kNetErrorConnectionError), "", true},
      {0, static_cast<int32_t>(net::kNetErrorTimeout), "", false},
      {0, static_cast<int32_t>(net::kNetErrorNameNotResolved), "", false},
      {0, static_cast<int32_t>(net::kNetErrorSecureFailure), "", false},
      {0, 0, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsTransientFailure({c.status, c.code, c.reason}), c.transient)
        << c.status << " " << c.code << " " << c.reason;
}

TEST_F(RetryPolicyTest, WaitsGrowWithFullJitterForFiveTriesAtMost) {
  struct Case {
    double chance;
    uint32_t unitMs;
    std::vector<uint64_t> waits;
  } cases[] = {
      {1.0, 1000, {1000, 2000, 4000, 8000}},
      {0.25, 1000, {250, 500, 1000, 2000}},
      {0.0, 1000, {0, 0, 0, 0}},
      {1.0, 1, {1, 2, 4, 8}},
  };
  for (const Case& c : cases) {
    chance = c.chance;
    CRetrySchedule schedule(c.unitMs);
    std::vector<uint64_t> waits;
    while (std::optional<uint64_t> wait = schedule.NextWait(std::nullopt)) waits.push_back(*wait);
    EXPECT_EQ(waits, c.waits) << c.chance << " " << c.unitMs;
    EXPECT_EQ(schedule.Tries(), kMaxRetryTries);
  }
}

TEST(RetryPolicy, RetryAfterInSecondsOrAsADate) {
  const std::time_t now = 1767225600;  // Thu, 01 Jan 2026 00:00:00 GMT
  struct Case {
    const char* value;
    uint32_t unitMs;
    std::optional<uint64_t> ms;
  } cases[] = {
      {"7", 1000, 7000},
      {" 3 ", 1000, 3000},
      {"0", 1000, 0},
      {"7", 1, 7},
      {"Thu, 01 Jan 2026 00:00:30 GMT", 1000, 30000},
      {"Thu, 01 Jan 2026 00:00:30 GMT", 1, 30},
      {"Thursday, 01-Jan-26 00:00:05 GMT", 1000, 5000},
      {"Wed, 31 Dec 2025 23:59:00 GMT", 1000, 0},
      {"soon", 1000, std::nullopt},
      {"-1", 1000, std::nullopt},
      {"1.5", 1000, std::nullopt},
      {"", 1000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RetryAfterMs(c.value, now, c.unitMs), c.ms) << c.value;
}

TEST_F(RetryPolicyTest, RetryAfterReplacesTheJitterWithinTheSixtySecondBound) {
  struct Case {
    const char* name;
    std::vector<std::optional<uint64_t>> asked;  // Retry-After of each failure
    std::vector<std::optional<uint64_t>> waits;  // what the schedule answers
  } cases[] = {
      {"honoured", {3000, 3000}, {3000, 3000}},
      {"past the bound at once", {61000}, {std::nullopt}},
      {"the bound used up", {30000, 30000, 1}, {30000, 30000, std::nullopt}},
      {"jitter cut to what is left", {59500, std::nullopt, std::nullopt}, {59500, 500, std::nullopt}},
      {"five tries even with Retry-After", {0, 0, 0, 0, 0}, {0, 0, 0, 0, std::nullopt}},
  };
  for (const Case& c : cases) {
    CRetrySchedule schedule(1000);
    std::vector<std::optional<uint64_t>> waits;
    for (const auto& asked : c.asked) waits.push_back(schedule.NextWait(asked));
    EXPECT_EQ(waits, c.waits) << c.name;
    EXPECT_LE(schedule.WaitedMs(), kMaxRetryWaitUnits * 1000) << c.name;
  }
}

TEST(RetryPolicy, ReadsTheReasonOfGoogleErrorBodies) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"({"error":{"errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded","message":"x"}],)"
       R"("code":403,"message":"User Rate Limit Exceeded"}})",
       "userRateLimitExceeded"},
      {R"({"error":{"errors":[{"reason":"storageQuotaExceeded"},{"reason":"other"}],"code":403}})",
       "storageQuotaExceeded"},
      {R"({"error":{"code":403,"message":"no list"}})", ""},
      {R"({"error":"invalid_grant"})", ""},
      {R"({"error":{"errors":[{"reason":7}]}})", ""},
      {"<html>Forbidden</html>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GoogleErrorReason(c.body), c.reason) << c.body;
}

}  // namespace
