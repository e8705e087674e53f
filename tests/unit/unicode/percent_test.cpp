/*
 * Runs each table row through encoding and back with the same plus flag, then decodes malformed
 * escapes, which have no encoded counterpart.
 */
#include <gtest/gtest.h>

#include "unicode/percent.h"

namespace {

TEST(Percent, EncodesAllButTheUnreservedAndDecodesBack) {
  struct Case {
    std::string bytes;
    bool plus;
    std::string encoded;
  } cases[] = {
      {"4/0Ab-c_d.e~f", false, "4%2F0Ab-c_d.e~f"},
      {"a b&c=d+e", false, "a%20b%26c%3Dd%2Be"},
      {"a b", true, "a+b"},
      {"caf\xC3\xA9", false, "caf%C3%A9"},
      {std::string("\0\r\n", 3), false, "%00%0D%0A"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::PercentEncode(c.bytes, c.plus), c.encoded);
    EXPECT_EQ(unicode::PercentDecode(c.encoded, c.plus), c.bytes);
  }
  EXPECT_EQ(unicode::PercentDecode("100%"), "100%") << "a broken escape stands as it is";
  EXPECT_EQ(unicode::PercentDecode("%4"), "%4");
  // A bad escape does not stop the decoding: %zz is copied as it is, and the following %41 still
  // becomes A.
  EXPECT_EQ(unicode::PercentDecode("%zz%41"), "%zzA");
  EXPECT_EQ(unicode::PercentDecode("a+b"), "a+b");
}

}  // namespace
