// Service time stamps, date texts and the date ordering, in several time zones
// and locales.
#include "unicode/utf.h"
#include "util/date_value.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <limits>
#include <string>

#include "locale/locale.h"
#include "util_test_env.h"

namespace {

// The automation date of a day number (days since 1899-12-30) and a time.
double Ole(double days, int h, int m, int s) { return days + (h * 3600 + m * 60 + s) / 86400.0; }

// The day number of 2013-03-15. The other day numbers in the stamp table count from the same
// origin, so 41364, 16 days later, is 31 March.
constexpr double kMar15_2013 = 41348;
constexpr double kSecond = 1.0 / 86400;

// Standard narrow streams do not print UTF-16 text, so stamps and results pass through here for
// case names and readable failure messages.
std::string Narrow(const std::u16string& s) { return unicode::Utf16ToUtf8(s); }

// A test name made of the case's printed form, e.g. "2013_03_15T10_20_30Z_in_UTC_3".
template <class Info>
std::string CaseName(const Info& info) {
  std::string name;
  // PrintToString reaches the PrintTo overload of the case type, so the printed form decides the
  // name.
  for (char c : ::testing::PrintToString(info.param)) {
    // The ranges are spelled out because test names may hold only ASCII letters, digits and
    // underscores. Bytes of non-ASCII digits in a stamp therefore count as separators, whatever
    // the locale.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // A run of other characters becomes one underscore, and none is written at the start. The
    // first stamp, printed in quotes with its zone, ends up as 2013_03_15T10_20_30_000Z_in_UTC_0.
    if (plain) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  if (!name.empty() && name.back() != '_') name += '_';
  // The index keeps names unique, which the framework demands, even where two cases differ only in
  // punctuation.
  return name + std::to_string(info.index);
}

struct StampCase {
  const char* zone;
  const char16_t* stamp;
  bool valid;
  double expected;  // when valid
};

// Found by argument-dependent lookup, so it has to stay in the namespace of StampCase. Without it
// the framework would print the raw bytes, pointers included, and the test names could change
// between runs.
void PrintTo(const StampCase& c, std::ostream* os) {
  *os << '"' << Narrow(c.stamp) << "\" in " << c.zone;
}

class ServiceTimeTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(ServiceTimeTest, ParsesToLocalTime) {
  const StampCase& c = GetParam();
  CScopedEnv env;
  // The zone must be in place before the parse, because the result is local time. The old value
  // returns when env goes out of scope.
  env.Set("TZ", c.zone);
  const DateValue d = ParseServiceTime(c.stamp);
  // For a stamp that must fail only the status counts; the 0 given as expected in those rows is
  // not compared.
  if (!c.valid) {
    EXPECT_EQ(d.status, DateValue::invalid);
    return;
  }
  ASSERT_EQ(d.status, DateValue::valid);
  // The tolerance is a tenth of a second, since most times of day are not exact binary fractions.
  // It is still tight enough to show that fractions of a second are dropped: keeping the .5 of the
  // 2000-02-29 stamp would fail.
  EXPECT_NEAR(d.value, c.expected, kSecond / 10);
}

// The two Berlin stamps of 31 March lie one second apart in UTC but straddle the start of summer
// time, so local time jumps from 01:59:59 to 03:00:00. The time before the epoch is written out as
// -1.25, because Ole adds the time to the day and would give -0.75 for day -1 at 06:00.
INSTANTIATE_TEST_SUITE_P(
    Stamps, ServiceTimeTest,
    ::testing::Values(
        // The three shapes name the same instant.
        StampCase{"UTC", u"2013-03-15T10:20:30.000Z", true, Ole(kMar15_2013, 10, 20, 30)},
        StampCase{"UTC", u"2013-03-15T10:20:30Z", true, Ole(kMar15_2013, 10, 20, 30)},
        StampCase{"UTC", u"2013-03-15T10:20:30.999999Z", true, Ole(kMar15_2013, 10, 20, 30)},
        StampCase{"UTC", u"2013-03-15T10:20:30+0000", true, Ole(kMar15_2013, 10, 20, 30)},
        StampCase{"UTC", u"Fri, 15 Mar 2013 10:20:30 GMT", true, Ole(kMar15_2013, 10, 20, 30)},
        // The epoch, and a time before it (whole days backwards, time forwards).
        StampCase{"UTC", u"1899-12-30T00:00:00Z", true, 0.0},
        StampCase{"UTC", u"1899-12-29T06:00:00Z", true, -1.25},
        // Leap days.
        StampCase{"UTC", u"2012-02-29T23:59:59Z", true, Ole(40968, 23, 59, 59)},
        StampCase{"UTC", u"2000-02-29T12:00:00.5Z", true, Ole(36585, 12, 0, 0)},
        StampCase{"UTC", u"2013-02-29T00:00:00Z", false, 0},
        StampCase{"UTC", u"1900-02-29T00:00:00Z", false, 0},
        // Local time: the zone in force on that date, summer time included.
        StampCase{"Europe/Berlin", u"2013-03-15T10:20:30Z", true, Ole(kMar15_2013, 11, 20, 30)},
        StampCase{"Europe/Berlin", u"2013-07-15T10:20:30Z", true, Ole(41470, 12, 20, 30)},
        StampCase{"Europe/Berlin", u"2013-03-31T00:59:59Z", true, Ole(41364, 1, 59, 59)},
        StampCase{"Europe/Berlin", u"2013-03-31T01:00:00Z", true, Ole(41364, 3, 0, 0)},
        StampCase{"America/New_York", u"2013-03-15T10:20:30+0000", true, Ole(kMar15_2013, 6, 20, 30)},
        StampCase{"America/New_York", u"Tue, 15 Jan 2013 10:20:30 GMT", true, Ole(41289, 5, 20, 30)},
        // Across midnight into a leap day.
        StampCase{"America/New_York", u"2012-03-01T03:00:00Z", true, Ole(40968, 22, 0, 0)},
        // A rule written out instead of a database name.
        StampCase{"EST5EDT,M3.2.0,M11.1.0", u"2013-03-15T10:20:30Z", true, Ole(kMar15_2013, 6, 20, 30)},
        // Lower-case z and other offsets take the HTTP shape and lose five
        // characters, which leaves nothing readable.
        StampCase{"UTC", u"2013-03-15T10:20:30z", false, 0},
        StampCase{"UTC", u"2013-03-15T10:20:30+0800", false, 0},
        StampCase{"UTC", u"2013-03-15T10:20:30+08:00", false, 0},
        StampCase{"UTC", u"2013-03-15T10:20:30", false, 0},
        // Garbage.
        StampCase{"UTC", u"", false, 0},
        StampCase{"UTC", u"Z", false, 0},
        StampCase{"UTC", u"+0000", false, 0},
        StampCase{"UTC", u"yesterday", false, 0},
        StampCase{"UTC", u"2013-13-01T00:00:00Z", false, 0},
        StampCase{"UTC", u"2013-03-15T24:00:00Z", false, 0},
        StampCase{"UTC", u"2013-03-15T10:60:00Z", false, 0},
        StampCase{"UTC", u"2013-03-15T10:20:30ZZ", true, Ole(kMar15_2013, 10, 20, 30)},
        StampCase{"UTC", u"Fri, 32 Mar 2013 10:20:30 GMT", false, 0},
        StampCase{"UTC", u"Fri, 15 Mxr 2013 10:20:30 GMT", false, 0},
        StampCase{"UTC", u"Fri, 15 Mar 2013 10:20:30 GMT trailing", false, 0},
        StampCase{"UTC", u"0099-12-31T00:00:00Z", false, 0},
        StampCase{"UTC", u"\u0662\u0660\u0661\u0663-03-15T10:20:30Z", false, 0}),
    CaseName<::testing::TestParamInfo<StampCase>>);

// Ending the year 9999 in a zone east of UTC leaves the automation range.
TEST(ServiceTime, ShiftPastTheLastYearIsInvalid) {
  // Tokyo is nine hours ahead, so 20:00 UTC on the last day of 9999 becomes 05:00 on the first day
  // of the year 10000. The same stamp stays within 9999 in UTC.
  CScopedEnv env;
  env.Set("TZ", "Asia/Tokyo");
  EXPECT_EQ(ParseServiceTime(u"9999-12-31T20:00:00Z").status, DateValue::invalid);
  // Setting the same variable twice is fine: CScopedEnv restores in reverse order, so the value
  // from before the test is put back last.
  env.Set("TZ", "UTC");
  EXPECT_EQ(ParseServiceTime(u"9999-12-31T20:00:00Z").status, DateValue::valid);
}

struct DateTextCase {
  const char* locale;
  const char* zone;
  const char16_t* stamp;
  const char* expected;
};

// Adds the locale to the printed form, so that the generated case names show it as well.
void PrintTo(const DateTextCase& c, std::ostream* os) {
  *os << '"' << Narrow(c.stamp) << "\" in " << c.zone << ", " << c.locale;
}

class DateTextTest : public ::testing::TestWithParam<DateTextCase> {};

// The whole way from a service stamp to the browse list's text.
TEST_P(DateTextTest, ShowsStampInUserLocaleAndZone) {
  const DateTextCase& c = GetParam();
  // newlocale gives a null handle for a locale that is not installed. Without this check the
  // formatter would fall back to its POSIX form and the test would fail on a puzzling text
  // difference instead.
  locale_t probe = newlocale(LC_TIME_MASK, c.locale, locale_t{});
  ASSERT_NE(probe, locale_t{}) << c.locale << " is not installed; run ./run setup";
  freelocale(probe);
  CScopedEnv env;
  // LC_ALL outranks LC_TIME and LANG, so the settings of the machine running the test cannot
  // interfere.
  env.Set("LC_ALL", c.locale);
  env.Set("TZ", c.zone);
  EXPECT_EQ(Narrow(FormatDateText(ParseServiceTime(c.stamp))), c.expected);
}

// A time of exactly midnight is left out of the text, and local time decides that: 04:00 UTC on 15
// March is midnight in New York, so only the date appears. A stamp that fails to parse carries its
// invalid status through to the fixed text.
INSTANTIATE_TEST_SUITE_P(
    LocalesAndZones, DateTextTest,
    ::testing::Values(
        DateTextCase{"en_US.UTF-8", "UTC", u"2013-03-15T10:20:30Z", "03/15/2013 10:20:30 AM"},
        DateTextCase{"en_US.UTF-8", "UTC", u"2013-03-15T14:05:09Z", "03/15/2013 02:05:09 PM"},
        DateTextCase{"en_US.UTF-8", "UTC", u"2013-03-15T00:00:00Z", "03/15/2013"},
        DateTextCase{"en_US.UTF-8", "America/New_York", u"2013-03-15T10:20:30Z", "03/15/2013 06:20:30 AM"},
        DateTextCase{"en_US.UTF-8", "America/New_York", u"2013-03-01T02:00:00Z", "02/28/2013 09:00:00 PM"},
        DateTextCase{"en_US.UTF-8", "America/New_York", u"2013-03-15T04:00:00Z", "03/15/2013"},
        DateTextCase{"de_DE.UTF-8", "UTC", u"2013-03-15T10:20:30Z", "15.03.2013 10:20:30"},
        DateTextCase{"de_DE.UTF-8", "UTC", u"2013-03-15T14:05:09Z", "15.03.2013 14:05:09"},
        DateTextCase{"de_DE.UTF-8", "Europe/Berlin", u"2013-07-15T22:30:00Z", "16.07.2013 00:30:00"},
        DateTextCase{"de_DE.UTF-8", "Europe/Berlin", u"2013-03-14T23:00:00Z", "15.03.2013"},
        DateTextCase{"de_DE.UTF-8", "Europe/Berlin", u"2013-03-15T10:20:30z", "Invalid DateTime"},
        DateTextCase{"en_US.UTF-8", "UTC", u"", "Invalid DateTime"}),
    CaseName<::testing::TestParamInfo<DateTextCase>>);

TEST(DateText, FixedTextsForNullAndInvalid) {
  // The number would format well as a valid date, so an empty text can only come from the status.
  EXPECT_EQ(FormatDateText(DateValue{41348.5, DateValue::null}), u"");
  EXPECT_EQ(FormatDateText(DateValue{41348.5, DateValue::invalid}), u"Invalid DateTime");
  // A status nobody defined is not taken as valid.
  EXPECT_EQ(FormatDateText(DateValue{41348.5, 7}), u"Invalid DateTime");
}

// The range runs from the year 100 to the year 9999. 2958465 is 9999-12-31 and -657434 is
// 0100-01-01, so the two finite values near the limits each lie one day outside.
TEST(DateText, ValidStatusOutsideTheRangeIsInvalidDateTime) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   2958466.0, -657435.0, 1e300}) {
    EXPECT_EQ(FormatDateText(DateValue{v, DateValue::valid}), u"Invalid DateTime") << v;
  }
}

TEST(DateText, DefaultValueIsTheEpochInThePosixLocale) {
  CScopedEnv env;
  // All three variables have to go, because each is consulted when the one before it is unset.
  env.Set("LC_ALL", std::nullopt);
  env.Set("LC_TIME", std::nullopt);
  env.Set("LANG", std::nullopt);
  // A default DateValue counts as valid with value 0, so it shows the epoch, and without a time
  // because it is midnight.
  EXPECT_EQ(FormatDateText(DateValue{}), u"1899-12-30");
  EXPECT_EQ(FormatDateText(DateValue{0.75, DateValue::valid}), u"1899-12-30 18:00:00");
  // A locale that is not installed falls back the same way.
  env.Set("LC_ALL", "xx_YY.UTF-8");
  // The whole part of -1.25 goes back one day to 29 December, while the fraction counts forward
  // from midnight: 0.25 of a day is 06:00.
  EXPECT_EQ(FormatDateText(DateValue{-1.25, DateValue::valid}), u"1899-12-29 06:00:00");
}

TEST(DateText, LocaleIsReadAtEveryCall) {
  CScopedEnv env;
  const DateValue d{Ole(kMar15_2013, 10, 20, 30), DateValue::valid};
  env.Set("LC_ALL", "en_US.UTF-8");
  // Both texts are made in one process with only LC_ALL changed between them. A locale remembered
  // from the first call would give the German text in the US form.
  const std::u16string us = FormatDateText(d);
  env.Set("LC_ALL", "de_DE.UTF-8");
  const std::u16string de = FormatDateText(d);
  EXPECT_EQ(Narrow(us), "03/15/2013 10:20:30 AM");
  EXPECT_EQ(Narrow(de), "15.03.2013 10:20:30");
}

// The field aFirst is the expected result of IsEarlier(a, b). False covers equal and incomparable
// operands as well as b being earlier.
struct OrderCase {
  DateValue a;
  DateValue b;
  bool aFirst;
};

// Comparing the raw numbers would be wrong before the epoch, where a larger fraction means a later
// time on the same day. So -2.0 (28 December, 00:00) precedes -1.99 (28 December, 23:45:36),
// although -1.0 also precedes -1.5.
TEST(IsEarlier, OrdersValidValuesOnly) {
  const DateValue v1{41348.25, DateValue::valid};
  const DateValue v2{41348.75, DateValue::valid};
  const OrderCase cases[] = {
      {v1, v2, true},
      {v2, v1, false},
      {v1, v1, false},
      // Before the epoch: -1.25 (29 Dec, 06:00) comes before -1.75 (29 Dec,
      // 18:00), which comes before -0.5 (30 Dec, 12:00).
      {{-1.25, DateValue::valid}, {-1.75, DateValue::valid}, true},
      {{-1.75, DateValue::valid}, {-1.25, DateValue::valid}, false},
      {{-1.75, DateValue::valid}, {0.5, DateValue::valid}, true},
      {{-2.0, DateValue::valid}, {-1.99, DateValue::valid}, true},
      {{-1.0, DateValue::valid}, {-1.5, DateValue::valid}, true},
      // Within half a second before zero the value counts as it is.
      {{-0.000001, DateValue::valid}, {0.0, DateValue::valid}, true},
      // An invalid or null operand: false in both orders.
      {v1, {99999.0, DateValue::invalid}, false},
      {{0.0, DateValue::invalid}, v1, false},
      {v1, {99999.0, DateValue::null}, false},
      {{0.0, DateValue::null}, v1, false},
      {{0.0, DateValue::invalid}, {1.0, DateValue::invalid}, false},
  };
  for (const OrderCase& c : cases) {
    // The status is printed beside the value because it alone can decide the result.
    EXPECT_EQ(IsEarlier(c.a, c.b), c.aFirst) << c.a.value << " (" << c.a.status << ") vs " << c.b.value << " ("
                                             << c.b.status << ")";
  }
}

}  // namespace
