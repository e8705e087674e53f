// The clock the registry and the recent-files list take their stamps from:
// whole seconds since 1970-01-01 00:00 UTC. Tests set it, so two stamps in
// one second are shown without sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The current time in seconds; the system clock unless a test set another.
int64_t RegistryClockNow();

// Replaces the clock; an empty function puts the system clock back.
void SetRegistryClock(std::function<int64_t()> clock);

// The stamp text of now plus `addSeconds`: decimal, no sign, no leading
// zeros. None when the clock gives a time before 1970.
std::optional<std::u16string> CurrentStamp(int64_t addSeconds = 0);

// Orders stamp texts by the times they stand for (shorter decimal text
// first, then ordinal), so the order holds beyond a change of digit count.
struct StampLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};
