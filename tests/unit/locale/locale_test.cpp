// The locale layer: automation dates, time zones, date and number texts,
// text encodings and the private temporary folder.
#include "unicode/utf.h"
#include "locale/locale.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>

#include "../util/util_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace locale;

CalendarFields At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return {y, mo, d, h, mi, s}; }

struct OleCase {
  CalendarFields fields;
  double value;
};

TEST(OleDate, FieldsAndValuesMatchBothWays) {
  const OleCase cases[] = {
      {At(1899, 12, 30), 0.0},
      {At(1899, 12, 30, 12), 0.5},
      {At(1899, 12, 29, 6), -1.25},
      {At(1899, 12, 29, 18), -1.75},
      {At(1899, 12, 28), -2.0},
      {At(1900, 1, 1), 2.0},
      {At(1900, 3, 1), 61.0},
      {At(2000, 2, 29, 23, 59, 59), 36585 + 86399 / 86400.0},
      {At(2013, 3, 15, 10, 20, 30), 41348 + 37230 / 86400.0},
      {At(100, 1, 1), -657434.0},
      {At(9999, 12, 31, 23, 59, 59), 2958465 + 86399 / 86400.0},
  };
  for (const OleCase& c : cases) {
    const std::optional<double> v = OleDateFromFields(c.fields);
    ASSERT_TRUE(v.has_value()) << c.value;
    EXPECT_DOUBLE_EQ(*v, c.value);
    const std::optional<CalendarFields> f = OleDateToFields(c.value);
    ASSERT_TRUE(f.has_value()) << c.value;
    EXPECT_EQ(*f, c.fields) << c.value;
  }
}

TEST(OleDate, RoundsToTheNearestSecondCarryingIntoTheNextDay) {
  const double halfSecond = 0.5 / 86400;
  EXPECT_EQ(OleDateToFields(1.0 - halfSecond / 2), At(1899, 12, 31));
  EXPECT_EQ(OleDateToFields(1.0 + halfSecond * 0.9), At(1899, 12, 31));
  EXPECT_EQ(OleDateToFields(1.0 + halfSecond * 1.1), At(1899, 12, 31, 0, 0, 1));
  // Below zero time still runs forwards: just before midnight of 29 Dec is
  // 30 Dec 00:00.
  EXPECT_EQ(OleDateToFields(-1.0 - (1.0 - halfSecond / 2)), At(1899, 12, 30));
  // -0.25 and 0.25 are the same moment.
  EXPECT_EQ(OleDateToFields(-0.25), At(1899, 12, 30, 6));
}

TEST(OleDate, RefusesWhatIsNoDate) {
  for (const CalendarFields& f : {At(2013, 2, 29), At(1900, 2, 29), At(2100, 2, 29), At(2013, 4, 31), At(2013, 0, 1),
                                  At(2013, 13, 1), At(2013, 1, 0), At(99, 12, 31), At(10000, 1, 1),
                                  At(2013, 1, 1, 24), At(2013, 1, 1, 0, 60), At(2013, 1, 1, 0, 0, 60),
                                  At(2013, 1, 1, -1)}) {
    EXPECT_FALSE(IsValidCalendar(f)) << f.year << "-" << f.month << "-" << f.day;
    EXPECT_FALSE(OleDateFromFields(f).has_value());
  }
  EXPECT_TRUE(IsValidCalendar(At(2000, 2, 29)));
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 2958466.0, -657435.0, 1e18, -1e18}) {
    EXPECT_FALSE(OleDateToFields(v).has_value()) << v;
  }
}

TEST(TimeZone, FollowsTheZoneInForceAndNoticesTzChanges) {
  CScopedEnv env;
  env.Set("TZ", "Europe/Berlin");
  EXPECT_EQ(UtcToLocal(At(2013, 1, 15, 12)), At(2013, 1, 15, 13));
  EXPECT_EQ(UtcToLocal(At(2013, 7, 15, 12)), At(2013, 7, 15, 14));
  // The autumn change: 01:00 UTC is 02:00 CET after 02:59:59 CEST.
  EXPECT_EQ(UtcToLocal(At(2013, 10, 27, 0, 59, 59)), At(2013, 10, 27, 2, 59, 59));
  EXPECT_EQ(UtcToLocal(At(2013, 10, 27, 1)), At(2013, 10, 27, 2));
  env.Set("TZ", "America/New_York");
  EXPECT_EQ(UtcToLocal(At(2013, 1, 1, 3)), At(2012, 12, 31, 22));
  env.Set("TZ", "UTC");
  EXPECT_EQ(UtcToLocal(At(100, 1, 1)), At(100, 1, 1));
  EXPECT_FALSE(UtcToLocal(At(2013, 2, 30)).has_value());
  env.Set("TZ", "Pacific/Kiritimati");  // UTC+14
  EXPECT_FALSE(UtcToLocal(At(9999, 12, 31, 12)).has_value());
}

struct ParseCase {
  const char* text;
  std::optional<CalendarFields> expected;
};

TEST(DateText, ReadsTheTwoShapesOnly) {
  const ParseCase cases[] = {
      {"2013-03-15 10:20:30", At(2013, 3, 15, 10, 20, 30)},
      {"2013-03-15", At(2013, 3, 15)},
      {"2013-3-5 7:08", At(2013, 3, 5, 7, 8)},
      {"  2013-03-15   10:20:30  ", At(2013, 3, 15, 10, 20, 30)},
      {"15 Mar 2013 10:20:30", At(2013, 3, 15, 10, 20, 30)},
      {"15 march 2013", At(2013, 3, 15)},
      {"5 DEC 1899 23:59:59", At(1899, 12, 5, 23, 59, 59)},
      {"29 Feb 2012 00:00:00", At(2012, 2, 29)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"29 Feb 2013 00:00:00", std::nullopt},
      {"2013-03-15 10:20:30.5", std::nullopt},
      {"2013-03-15T10:20:30", std::nullopt},
      {"2013-03-15 10:20:30 PM", std::nullopt},
      {"2013-03-15 10:20:", std::nullopt},
      {"2013-03-15 10", std::nullopt},
      {"13-03-15 10:20:30", std::nullopt},
      {"20130-03-15", std::nullopt},
      {"15 Mars 2013", std::nullopt},
      {"15 Ma 2013", std::nullopt},
      {"Mar 15 2013", std::nullopt},
      {"15/03/2013", std::nullopt},
      {"03-15 10:20:30", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseDateText(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct NumberCase {
  const char* number;
  NumberFormat format;
  std::optional<std::string> expected;
};

NumberFormat Format(int digits, bool leadingZero, int grouping, const char* dec, const char* thousand, int negOrder) {
  return {digits, leadingZero, grouping, dec, thousand, negOrder};
}

TEST(NumberText, LaysOutByTheGivenFormat) {
  const NumberFormat plain = Format(0, true, 3, ".", ",", 0);
  const NumberCase cases[] = {
      {"0", plain, "0"},
      {"999", plain, "999"},
      {"1000", plain, "1,000"},
      {"999999", plain, "999,999"},
      {"1000000", plain, "1,000,000"},
      {"0001234", plain, "1,234"},
      {"-1234", plain, "(1,234)"},
      {"-0", plain, "0"},
      {"1234.5", plain, "1,235"},
      {"1234.4", plain, "1,234"},
      {"999.5", plain, "1,000"},
      {"-999.5", plain, "(1,000)"},
      {"1234", Format(0, true, 0, ".", ",", 1), "1234"},
      {"1234567", Format(2, true, 3, ",", ".", 1), "1.234.567,00"},
      {"-1234.567", Format(2, true, 3, ".", " ", 2), "- 1 234.57"},
      {"-1.5", Format(1, true, 3, ".", ",", 3), "1.5-"},
      {"-1.5", Format(1, true, 3, ".", ",", 4), "1.5 -"},
      {".25", Format(2, false, 3, ".", ",", 1), ".25"},
      {".25", Format(2, true, 3, ".", ",", 1), "0.25"},
      {"9.999", Format(2, true, 3, ".", ",", 1), "10.00"},
      {"12345678", Format(0, true, 4, ".", "'", 1), "1234'5678"},
      {"", plain, std::nullopt},
      {"-", plain, std::nullopt},
      {".", plain, std::nullopt},
      {"nan", plain, std::nullopt},
      {"inf", plain, std::nullopt},
      {"1e5", plain, std::nullopt},
      {"1,000", plain, std::nullopt},
      {"+5", plain, std::nullopt},
      {"1.2.3", plain, std::nullopt},
      {"5", Format(0, true, 3, ".", ",", 5), std::nullopt},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(FormatNumberText(c.number, c.format), c.expected) << '"' << c.number << '"';
  }
}

TEST(Utf, RoundTripsEveryPlane) {
  const std::u16string text = u"A\u00e9\u20ac\U0001F600\uFFFF";
  const std::string utf8 = unicode::Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF");
  EXPECT_EQ(unicode::Utf8ToUtf16(utf8), text);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
  const char16_t loneLow[] = {0xDC00, 0};
  const char16_t highAtEnd[] = {u'a', 0xDBFF, 0};
  EXPECT_EQ(unicode::Utf16ToUtf8(loneHigh), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(unicode::Utf16ToUtf8(loneLow), "\xEF\xBF\xBD");
  EXPECT_EQ(unicode::Utf16ToUtf8(highAtEnd), "a\xEF\xBF\xBD");

  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      // One U+FFFD per maximal ill-formed piece, as the Unicode standard recommends.
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                // cut short at the end
      {"\xE2\x82x", u"\uFFFDx"},              // cut short before a character
      {"\x80z", u"\uFFFDz"},                  // a stray continuation byte
      {"\xFF", u"\uFFFD"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode::Utf8ToUtf16(c.bytes), c.expected);
}

class TempFolderTest : public ::testing::Test {
 protected:
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  CTempDir dir_;
  CScopedEnv env_;
};

TEST_F(TempFolderTest, PrivateFolderIsMadeWithItsParents) {
  const std::string path = dir_ / "a/b/c";
  ASSERT_EQ(EnsurePrivateFolder(path), 0);
  EXPECT_EQ(Mode(path), 0700u);
  EXPECT_EQ(Mode(dir_ / "a"), 0700u);
  // A second call finds it as it should be.
  EXPECT_EQ(EnsurePrivateFolder(path), 0);
}

TEST_F(TempFolderTest, FolderOpenToOthersOrALinkIsRefused) {
  const std::string open = dir_ / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  EXPECT_EQ(EnsurePrivateFolder(open), EPERM);

  const std::string real = dir_ / "real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  fs::create_directory_symlink(real, dir_ / "link");
  EXPECT_EQ(EnsurePrivateFolder(dir_ / "link"), EPERM);

  const std::string file = dir_ / "file";
  ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
  EXPECT_NE(EnsurePrivateFolder(file), 0);
}

TEST_F(TempFolderTest, RuntimeFolderComesFirst) {
  env_.Set("XDG_RUNTIME_DIR", dir_.path());
  const CResult<std::string> folder = UserTempFolder("app");
  ASSERT_TRUE(folder.ok()) << folder.code();
  EXPECT_EQ(folder.value(), dir_ / "app/");
  EXPECT_EQ(Mode(dir_ / "app"), 0700u);
}

TEST_F(TempFolderTest, SharedTemporaryFolderGetsAFolderPerUser) {
  env_.Set("XDG_RUNTIME_DIR", std::nullopt);
  env_.Set("TMPDIR", dir_.path());
  const CResult<std::string> folder = UserTempFolder("app");
  ASSERT_TRUE(folder.ok()) << folder.code();
  const std::string expected = dir_ / ("app-" + std::to_string(geteuid()));
  EXPECT_EQ(folder.value(), expected + "/");
  EXPECT_EQ(Mode(expected), 0700u);
}

TEST_F(TempFolderTest, SquattedNameFallsBackToTheUserCache) {
  env_.Set("XDG_RUNTIME_DIR", std::nullopt);
  env_.Set("TMPDIR", dir_.path());
  env_.Set("XDG_CACHE_HOME", dir_ / "cache");
  const std::string squatted = dir_ / ("app-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0);
  ASSERT_EQ(chmod(squatted.c_str(), 0777), 0);
  const CResult<std::string> folder = UserTempFolder("app");
  ASSERT_TRUE(folder.ok()) << folder.code();
  EXPECT_EQ(folder.value(), dir_ / "cache/app/tmp/");
  EXPECT_EQ(Mode(dir_ / "cache/app/tmp"), 0700u);
}

TEST_F(TempFolderTest, AppNameMustBeOneFolderName) {
  EXPECT_EQ(UserTempFolder("").code(), EINVAL);
  EXPECT_EQ(UserTempFolder("a/b").code(), EINVAL);
}

}  // namespace
