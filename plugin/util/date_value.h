// Points in time as the browse list shows and sorts them.
//
// A DateValue is an automation date (days since 1899-12-30 00:00:00, the
// fraction being the time of day) with a status. Only a valid value carries a
// time; an invalid or null one compares false with everything and formats to
// a fixed text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DateValue {
  enum Status : int32_t { valid = 0, invalid = 1, null = 2 };

  double value = 0.0;
  int32_t status = valid;
};

// A service time stamp ("2013-03-15T10:20:30.123Z", "...+0000" or an HTTP
// date) as a local point in time; status invalid when it does not read.
DateValue ParseServiceTime(std::u16string_view text);

// The "Date modified" text: empty for null, "Invalid DateTime" for invalid,
// else the user's short date and time (the date alone at midnight).
std::u16string FormatDateText(const DateValue& date);

// The ordering of the date sort: false when either value is not valid.
bool IsEarlier(const DateValue& a, const DateValue& b);
