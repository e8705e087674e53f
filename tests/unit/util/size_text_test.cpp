// Kilobyte texts of the browse list.
#include "unicode/utf.h"
#include "util/size_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "locale/locale.h"

namespace {

struct SizeCase {
  double bytes;
  const char* expected;
};

TEST(SizeText, RoundsUpToWholeKilobytesAndGroupsInThrees) {
  const SizeCase cases[] = {
      {0, "0 KB"},
      {1, "1 KB"},
      {1024, "1 KB"},
      {1025, "2 KB"},
      {999 * 1024.0, "999 KB"},
      {999 * 1024.0 + 1, "1,000 KB"},
      {1023 * 1024.0, "1,023 KB"},
      {1048576, "1,024 KB"},
      {10485760, "10,240 KB"},
      {999999 * 1024.0, "999,999 KB"},
      {999999 * 1024.0 + 1, "1,000,000 KB"},
      // Past what 32 bits hold.
      {3221225472.0, "3,145,728 KB"},
      {9007199254740992.0, "8,796,093,022,208 KB"},
      // A fraction of a byte still takes a kilobyte.
      {0.5, "1 KB"},
      // Below zero: nothing is left of a part of a kilobyte, and the
      // format's negative order writes whole ones in brackets.
      {-1, "0 KB"},
      {-2048, "(2) KB"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(unicode::Utf16ToUtf8(FormatSizeText(c.bytes)), c.expected) << c.bytes;
  }
}

TEST(SizeText, NoNumberGivesTheEmptyText) {
  EXPECT_EQ(FormatSizeText(std::numeric_limits<double>::quiet_NaN()), u"");
  EXPECT_EQ(FormatSizeText(std::numeric_limits<double>::infinity()), u"");
  EXPECT_EQ(FormatSizeText(-std::numeric_limits<double>::infinity()), u"");
}

}  // namespace
