// Automation dates and the local time zone.
#include "locale/locale.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace locale {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
constexpr long long kSecondsPerDay = 86400;

sys_days Epoch() { return sys_days{year{1899} / month{12} / day{30}}; }

}  // namespace

bool IsValidCalendar(const CalendarFields& f) {
  if (f.year < kFirstYear || f.year > kLastYear) return false;
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return false;
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                           day{static_cast<unsigned>(f.day)}};
  if (!ymd.ok()) return false;
  return f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 &&
         f.second <= 59;
}

std::optional<double> OleDateFromFields(const CalendarFields& f) {
  if (!IsValidCalendar(f)) return std::nullopt;
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                           day{static_cast<unsigned>(f.day)}};
  const double wholeDays = static_cast<double>((sys_days{ymd} - Epoch()).count());
  const double timeOfDay = (f.hour * 3600.0 + f.minute * 60.0 + f.second) / kSecondsPerDay;
  // Before the epoch the day counts backwards but the time of day forwards.
  return wholeDays >= 0 ? wholeDays + timeOfDay : wholeDays - timeOfDay;
}

std::optional<CalendarFields> OleDateToFields(double value) {
  // Comfortably beyond both ends of the range; keeps the casts below defined.
  if (!std::isfinite(value) || std::fabs(value) > 4.0e6) return std::nullopt;
  const double whole = std::trunc(value);
  long long wholeDays = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(value - whole) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {
    // Rounded up to midnight: time runs forwards on both sides of the epoch.
    seconds -= kSecondsPerDay;
    ++wholeDays;
  }
  const year_month_day ymd{Epoch() + days{wholeDays}};
  CalendarFields f;
  f.year = static_cast<int>(ymd.year());
  f.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  f.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  f.hour = static_cast<int>(seconds / 3600);
  f.minute = static_cast<int>(seconds / 60 % 60);
  f.second = static_cast<int>(seconds % 60);
  if (!IsValidCalendar(f)) return std::nullopt;
  return f;
}

std::optional<CalendarFields> UtcToLocal(const CalendarFields& utc) {
  if (!IsValidCalendar(utc)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = utc.year - 1900;
  tm.tm_mon = utc.month - 1;
  tm.tm_mday = utc.day;
  tm.tm_hour = utc.hour;
  tm.tm_min = utc.minute;
  tm.tm_sec = utc.second;
  const time_t t = timegm(&tm);
  // localtime_r alone does not notice a changed TZ; tzset reads it again.
  tzset();
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  CalendarFields f;
  f.year = local.tm_year + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  f.second = local.tm_sec;
  // A leap second (tm_sec 60) or a shift past year 9999 has no automation date.
  if (!IsValidCalendar(f)) return std::nullopt;
  return f;
}

}  // namespace locale
