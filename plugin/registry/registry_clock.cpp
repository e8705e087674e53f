/*
 * Supplies the seconds used as stamps from one replaceable clock function shared by the process;
 * while it is empty, the system clock answers. CurrentStamp writes that count in decimal and gives
 * nothing for a negative sum.
 */
#include "registry/registry_clock.h"

#include <chrono>

namespace {

std::function<int64_t()>& Clock() {
  static std::function<int64_t()> clock;
  return clock;
}

}  // namespace

int64_t RegistryClockNow() {
  if (Clock()) return Clock()();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetRegistryClock(std::function<int64_t()> clock) { Clock() = std::move(clock); }

std::optional<std::u16string> CurrentStamp(int64_t addSeconds) {
  int64_t seconds = RegistryClockNow() + addSeconds;
  if (seconds < 0) return std::nullopt;
  std::string digits = std::to_string(seconds);
  return std::u16string(digits.begin(), digits.end());
}
