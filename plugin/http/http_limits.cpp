#include "http/http_limits.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// A transfer that moves less than this in a stall window counts as stalled:
// a peer dripping a byte now and then must not hold the UI thread.
constexpr uint32_t kTransferStallBytes = 1024;

template <class T>
void OverrideFromEnvironment(const char* variable, T& value) {
  const char* text = std::getenv(variable);
  if (!text || *text < '0' || *text > '9') return;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed == 0 || parsed > std::numeric_limits<T>::max()) return;
  value = static_cast<T>(parsed);
}

HttpLimits LoadLimits() {
  HttpLimits limits;
  OverrideFromEnvironment("DRIVE_MAX_ANSWER_BYTES", limits.maxAnswerBytes);
  OverrideFromEnvironment("DRIVE_METADATA_TIMEOUT_SECONDS", limits.metadataSeconds);
  OverrideFromEnvironment("DRIVE_TRANSFER_STALL_SECONDS", limits.transferStallSeconds);
  // The transport counts in 32-bit milliseconds.
  constexpr uint32_t kMaxSeconds = std::numeric_limits<uint32_t>::max() / 1000;
  if (limits.metadataSeconds > kMaxSeconds) limits.metadataSeconds = kMaxSeconds;
  if (limits.transferStallSeconds > kMaxSeconds) limits.transferStallSeconds = kMaxSeconds;
  return limits;
}

}  // namespace

const HttpLimits& GetHttpLimits() {
  static const HttpLimits limits = LoadLimits();
  return limits;
}

net::CNetTimeLimits MetadataTimeLimits() {
  net::CNetTimeLimits limits;
  limits.overallMs = GetHttpLimits().metadataSeconds * 1000;
  return limits;
}

net::CNetTimeLimits TransferTimeLimits() {
  net::CNetTimeLimits limits;
  limits.stallMs = GetHttpLimits().transferStallSeconds * 1000;
  limits.stallBytes = kTransferStallBytes;
  return limits;
}
