/*
 * Decides whether a failed request is worth sending again and how long to wait first. A caller
 * turns the failure into a RetryFailure, asks IsTransientFailure, and then asks one CRetrySchedule
 * per run for the next wait, passing the server's Retry-After once RetryAfterMs has converted it.
 * The schedule only computes waits; sleeping is left to the caller through RetryClock(). The
 * replaceable clock and random source are process-wide and set without locking.
 */
#include "http/retry_policy.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "net/net_errors.h"

namespace {

class CSystemRetryClock : public CRetryClock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Not owned: a clock set here must outlive its use. Null selects the system clock.
CRetryClock* g_clock = nullptr;

RetryRandom& Random() {
  static RetryRandom random;
  return random;
}

bool IsRateLimitReason(const std::string& reason) {
  return reason == "rateLimitExceeded" || reason == "userRateLimitExceeded";
}

// Whole seconds: digits only, as RFC 9110 writes delta-seconds.
std::optional<uint64_t> DeltaSeconds(std::string_view value) {
  // Nine digits at most keep the sum, and its later product with a 32-bit unit, within 64 bits.
  if (value.empty() || value.size() > 9) return std::nullopt;
  uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
  }
  return seconds;
}

}  // namespace

void SetRetryClock(CRetryClock* clock) { g_clock = clock; }

CRetryClock& RetryClock() {
  static CSystemRetryClock system;
  return g_clock ? *g_clock : system;
}

void SetRetryRandom(RetryRandom random) { Random() = std::move(random); }

double RetryRandomValue() {
  if (Random()) return std::clamp(Random()(), 0.0, 1.0);
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

bool IsTransientFailure(const RetryFailure& failure) {
  switch (failure.httpStatus) {
    case 0:
      // No answer: only a connection that never came up or broke before the
      // answer; a time-out may have done the work and is not repeated.
      return failure.networkErrorCode == static_cast<int32_t>(net::kNetErrorCannotConnect) ||
             failure.networkErrorCode == static_cast<int32_t>(net::kNetErrorConnectionError);
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    // A 403 is normally a lasting refusal, so only the reason in the body can make it transient.
    case 403:
      return IsRateLimitReason(failure.googleReason);
    default:
      return false;
  }
}

std::string GoogleErrorReason(std::string_view body) {
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(body.data(), body.size()),
                                                        &cJSON_Delete);
  // cJSON lookups accept null and return null, so a body that does not parse or lacks a level
  // falls through to "".
  const cJSON* error = cJSON_GetObjectItemCaseSensitive(root.get(), "error");
  const cJSON* errors = cJSON_GetObjectItemCaseSensitive(error, "errors");
  const cJSON* first = cJSON_IsArray(errors) ? cJSON_GetArrayItem(errors, 0) : nullptr;
  const cJSON* reason = cJSON_GetObjectItemCaseSensitive(first, "reason");
  return cJSON_IsString(reason) && reason->valuestring ? reason->valuestring : "";
}

std::optional<uint64_t> RetryAfterMs(std::string_view value, std::time_t now, uint32_t unitMs) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (std::optional<uint64_t> seconds = DeltaSeconds(value)) return *seconds * unitMs;
  // curl_getdate reads the three date forms HTTP allows, in any locale.
  std::string text(value);
  std::time_t at = text.empty() ? -1 : curl_getdate(text.c_str(), nullptr);
  if (at < 0) return std::nullopt;
  // The comparison comes first because a past date would wrap in the unsigned cast. With now 1000,
  // at 1030 and a unit of 1000, the result is 30000.
  return at <= now ? 0 : static_cast<uint64_t>(at - now) * unitMs;
}

std::optional<uint64_t> CRetrySchedule::NextWait(std::optional<uint64_t> retryAfterMs) {
  // tries_ starts at 1 for the first sending, so a run gets at most four waits.
  if (tries_ >= kMaxRetryTries) return std::nullopt;
  // Cannot wrap, since no wait granted below exceeds what was left.
  const uint64_t left = kMaxRetryWaitUnits * unitMs_ - waitedMs_;
  uint64_t wait = 0;
  if (retryAfterMs) {
    // Sent again before the server's time, the request would only be refused again.
    if (*retryAfterMs > left) return std::nullopt;
    wait = *retryAfterMs;
  } else {
    if (left == 0) return std::nullopt;
    // For a 1000 ms unit the caps are 1000, 2000, 4000 and 8000 as tries_ goes from 1 to 4.
    const uint64_t cap = (uint64_t{1} << (tries_ - 1)) * unitMs_;
    wait = std::min<uint64_t>(static_cast<uint64_t>(RetryRandomValue() * static_cast<double>(cap)), left);
  }
  ++tries_;
  waitedMs_ += wait;
  return wait;
}
