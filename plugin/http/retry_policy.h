// When a failed request is sent again, and how long the run waits first.
//
// Only transient failures are tried again: 429, 500, 502, 503, 504, a 403
// whose Google reason is a rate limit, and a connection refused or reset
// before any byte of the answer arrived. The waits grow exponentially with
// full jitter (a random wait up to 1, 2, 4, then 8 units), a server's
// Retry-After (seconds or an HTTP date) replaces the jitter, and a request is
// tried at most kMaxRetryTries times and waits at most kMaxRetryWaitUnits in
// all. One unit is a second, scaled by DRIVE_RETRY_BASE_MS (tests make it a
// millisecond). Whether a request may go out again at all is the command's
// to say (CHttpCommand::MaySendAgain): a create never does.
//
// Time and chance come from a clock and a random source that tests replace.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr int kMaxRetryTries = 5;
constexpr uint64_t kMaxRetryWaitUnits = 60;

// The clock the waits are measured and spent on.
class CRetryClock {
 public:
  virtual ~CRetryClock() = default;
  // Wall time, for Retry-After dates.
  virtual std::time_t Now() = 0;
  // Blocks for `ms` milliseconds (a fake only counts them).
  virtual void Sleep(uint32_t ms) = 0;
};
// null: back to the system clock.
void SetRetryClock(CRetryClock* clock);
CRetryClock& RetryClock();

// A number in [0, 1); empty: back to the system's random source.
using RetryRandom = std::function<double()>;
void SetRetryRandom(RetryRandom random);
double RetryRandomValue();

// What ended one sending of a request.
struct RetryFailure {
  int32_t httpStatus = 0;        // 0: no answer
  int32_t networkErrorCode = 0;  // the transport's code when there was no answer
  std::string googleReason;      // errors[0].reason of a Google error body, or ""
};

// True for a failure that may pass if the request is sent again.
bool IsTransientFailure(const RetryFailure& failure);

// The reason of a Google error body ({"error":{"errors":[{"reason":...}]}}),
// or "" when the body is not one.
std::string GoogleErrorReason(std::string_view body);

// A Retry-After value in milliseconds of waiting, with `unitMs` per second:
// delta-seconds, or an HTTP date measured from `now` (a date past is 0).
// Nothing for a value that is neither.
std::optional<uint64_t> RetryAfterMs(std::string_view value, std::time_t now, uint32_t unitMs);

// The waits of one run of a command: asked after each failed try.
class CRetrySchedule {
 public:
  explicit CRetrySchedule(uint32_t unitMs) : unitMs_(unitMs) {}
  // The wait before the next try, or nothing when the run ends here (tries
  // used up, or the wait would pass what is left of the bound). `retryAfterMs`
  // is the server's wish, when it stated one.
  std::optional<uint64_t> NextWait(std::optional<uint64_t> retryAfterMs);
  int Tries() const { return tries_; }
  uint64_t WaitedMs() const { return waitedMs_; }

 private:
  uint32_t unitMs_;
  int tries_ = 1;
  uint64_t waitedMs_ = 0;
};
