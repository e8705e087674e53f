// Reading the two date shapes and writing dates in the user's locale.
#include "locale/locale.h"

#include <locale.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace locale {
namespace {

// A cursor over the text being read.
class CReader {
 public:
  explicit CReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Reads minDigits..maxDigits decimal digits.
  bool Number(size_t minDigits, size_t maxDigits, int& out) {
    // A failed read still writes out and leaves the cursor behind the digits it took, so callers
    // give up instead of trying again from there. The callers here ask for at most four digits,
    // which keeps v far from overflow.
    size_t n = 0;
    int v = 0;
    while (pos_ < text_.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    out = v;
    return n >= minDigits;
  }

  bool Char(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view Letters() {
    const size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// 1..12 for an English month name or its three-letter abbreviation, else 0.
int MonthFromName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    // "mar" and "MARCH" both give 3; "Sept" matches neither form and gives 0, as does an empty
    // name.
    if (SameIgnoringCase(name, kNames[i]) || SameIgnoringCase(name, kNames[i].substr(0, 3)))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// " HH:MM[:SS]" or nothing, then the end of the text.
bool ReadTimeOfDay(CReader& r, CalendarFields& f) {
  r.SkipBlanks();
  // Without a time the three fields keep what the caller put in them; ParseDateText sets them to 0
  // beforehand.
  if (r.AtEnd()) return true;
  if (!r.Number(1, 2, f.hour) || !r.Char(':') || !r.Number(2, 2, f.minute)) return false;
  if (r.Char(':') && !r.Number(2, 2, f.second)) return false;
  r.SkipBlanks();
  return r.AtEnd();
}

bool ReadIsoDate(CReader& r, CalendarFields& f) {
  return r.Number(4, 4, f.year) && r.Char('-') && r.Number(1, 2, f.month) && r.Char('-') &&
         r.Number(1, 2, f.day);
}

bool ReadDayMonthYear(CReader& r, CalendarFields& f) {
  if (!r.Number(1, 2, f.day)) return false;
  r.SkipBlanks();
  f.month = MonthFromName(r.Letters());
  if (f.month == 0) return false;
  r.SkipBlanks();
  return r.Number(4, 4, f.year);
}

// The name of the user's time locale as the C library would resolve it.
std::string UserTimeLocaleName() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    // A variable set to an empty text counts as unset, so an empty LC_ALL lets LC_TIME decide.
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

// RAII for a locale_t.
class CLocale {
 public:
  // newlocale gives a zero handle when it cannot load the name. The object then stays usable:
  // get() returns that zero, which FormatOleDate tests, and the destructor skips it.
  explicit CLocale(const std::string& name) : loc_(newlocale(LC_TIME_MASK, name.c_str(), locale_t{})) {}
  ~CLocale() {
    if (loc_ != locale_t{}) freelocale(loc_);
  }
  // The handle has one owner; a copy would free it a second time.
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
};

}  // namespace

std::optional<CalendarFields> ParseDateText(std::string_view text) {
  CalendarFields f;
  f.hour = f.minute = f.second = 0;
  CReader iso(text);
  iso.SkipBlanks();
  if (ReadIsoDate(iso, f) && ReadTimeOfDay(iso, f) && IsValidCalendar(f)) return f;

  // The failed ISO attempt may have written fields: for "15 Mar 2013" it stores year 15 before it
  // gives up. The second attempt therefore starts from fresh fields and a new reader at the start
  // of the text.
  f = CalendarFields{};
  f.hour = f.minute = f.second = 0;
  CReader dmy(text);
  dmy.SkipBlanks();
  if (ReadDayMonthYear(dmy, f) && ReadTimeOfDay(dmy, f) && IsValidCalendar(f)) return f;
  return std::nullopt;
}

std::optional<std::string> FormatOleDate(double value) {
  const std::optional<CalendarFields> f = OleDateToFields(value);
  if (!f) return std::nullopt;

  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2013 becomes 113 and 2.
  tm.tm_year = f->year - 1900;
  tm.tm_mon = f->month - 1;
  tm.tm_mday = f->day;
  tm.tm_hour = f->hour;
  tm.tm_min = f->minute;
  tm.tm_sec = f->second;
  const std::chrono::year_month_day ymd{std::chrono::year{f->year},
                                        std::chrono::month{static_cast<unsigned>(f->month)},
                                        std::chrono::day{static_cast<unsigned>(f->day)}};
  // strftime does not derive the weekday from the date, and a locale's %x may print its name, so
  // it is worked out here.
  tm.tm_wday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding());
  // A negative value says that it is not known whether daylight saving time applies.
  tm.tm_isdst = -1;

  const bool hasTime = f->hour != 0 || f->minute != 0 || f->second != 0;
  const std::string name = UserTimeLocaleName();
  const bool posixName = name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
  // For a POSIX name this handle goes unused; the name test alone already selects the ISO pattern
  // below.
  CLocale user(posixName ? "C" : name);
  // The POSIX locale's short date has a two-digit year, and a locale that is
  // not installed gives nothing: both show ISO dates.
  const bool iso = posixName || user.get() == locale_t{};
  // loc only borrows a handle from user or posix, so both objects must live until strftime_l is
  // done.
  std::optional<CLocale> posix;
  if (iso) posix.emplace("C");
  const locale_t loc = iso ? posix->get() : user.get();
  if (loc == locale_t{}) return std::nullopt;
  const char* pattern = iso ? (hasTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d") : (hasTime ? "%x %X" : "%x");

  char buf[256];
  const size_t n = strftime_l(buf, sizeof buf, pattern, &tm, loc);
  // strftime_l returns 0 when the text does not fit into buf, whose content is then unspecified;
  // otherwise n leaves out the closing null.
  if (n == 0) return std::nullopt;
  return std::string(buf, n);
}

}  // namespace locale
