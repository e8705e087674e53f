// The host's string services as a plug-in calls them: through the lookup of
// the HostCore, with the arguments the plug-in passes.
#include <gtest/gtest.h>

#include "core/host.h"

namespace {

// Finds the entry by its two numbers and casts it unchecked. The signature given as Fn must be the
// one for that category and selector, as PhSvc_18_42 is for 18 and 42.
template <typename Fn>
Fn Service(Host& host, int category, int selector) {
  return reinterpret_cast<Fn>(host.Services().Find(category, selector));
}

// Thin wrapper for wide strings on a borrowed host. Whoever calls NewWide also calls Release, or
// the string stays in the host's live count.
struct Strings {
  Host& host;
  PhWideString NewWide() { return Service<PhSvc_18_0>(host, 18, 0)(); }
  std::u16string Text(PhWideString w) { return Service<PhSvc_18_42>(host, 18, 42)(w); }
  void Release(PhWideString w) { Service<PhSvc_18_3>(host, 18, 3)(w); }
};

// There is one integer to spend, and the first integer conversion takes it. In "%d then %d" the
// second stays as written, and "%s" is left alone without using the value up.
TEST(HostStrings, FormatsWithOneIntegerAndNeverReadsAMissingArgument) {
  Host host;
  Strings s{host};
  auto format = Service<PhSvc_18_19>(host, 18, 19);
  struct Case {
    const char16_t* format;
    int value;
    const char16_t* expected;
  } cases[] = {
      {u"The status code is %d.", 404, u"The status code is 404."},
      {u"[%5d]", 42, u"[   42]"},
      {u"[%-4d]", 42, u"[42  ]"},
      {u"[%04x] [%X]", 42, u"[002a] [%X]"},
      {u"100%% of %d", 3, u"100% of 3"},
      {u"%s and %d", 7, u"%s and 7"},
      {u"%d then %d", 1, u"1 then %d"},
      {u"%ld long", -5, u"-5 long"},
      {u"cut %", 1, u"cut %"},
      {u"", 1, u""},
  };
  for (const Case& c : cases) {
    PhWideString out = s.NewWide();
    format(out, c.format, c.value);
    EXPECT_EQ(s.Text(out), c.expected);
    s.Release(out);
  }
  PhWideString out = s.NewWide();
  // The argument holds a percent sign of its own, which must come through as text and not be read
  // as another conversion.
  Service<PhSvc_18_20>(host, 18, 20)(out, u"Loading '%s'", u"50% done.pdf");
  EXPECT_EQ(s.Text(out), u"Loading '50% done.pdf'");
  s.Release(out);
  // Ten cases and the string above made eleven strings, and each was released.
  EXPECT_EQ(host.Objects().LiveCount(), 0u);
}

TEST(HostStrings, ComparesOrdinallyAndIgnoringCase) {
  Host host;
  auto fromChars = Service<PhSvc_17_2>(host, 17, 2);
  auto compare = Service<PhSvc_17_9>(host, 17, 9);
  // The first two are separate strings with equal text, so a result of 0 shows that contents are
  // compared and not handles.
  PhByteString a = fromChars("Zelto Quorvel", -1), b = fromChars("Zelto Quorvel", -1), c = fromChars("zelto", -1);
  EXPECT_EQ(compare(a, b), 0);
  EXPECT_NE(compare(a, c), 0);

  auto wide = Service<PhSvc_18_2>(host, 18, 2);
  auto compareNoCase = Service<PhSvc_18_46>(host, 18, 46);
  // The accented letters are folded as well as the ASCII ones. An unaccented "ete" and a text that
  // is only a prefix must still differ.
  PhWideString w = wide(u"Ann@Example.COM/\u00C9t\u00E9.pdf", -1);
  EXPECT_EQ(compareNoCase(w, u"ann@example.com/\u00E9T\u00C9.PDF"), 0);
  EXPECT_NE(compareNoCase(w, u"ann@example.com/ete.pdf"), 0);
  EXPECT_NE(compareNoCase(w, u"ann@example.com"), 0);
}

TEST(HostStrings, ConvertsBetweenUtf8AndUtf16IntoTheCallersString) {
  Host host;
  Strings s{host};
  auto fromChars = Service<PhSvc_17_2>(host, 17, 2);
  auto decode = Service<PhSvc_17_43>(host, 17, 43);
  auto encode = Service<PhSvc_18_40>(host, 18, 40);
  auto chars = Service<PhSvc_17_42>(host, 17, 42);
  auto length = Service<PhSvc_17_7>(host, 17, 7);
  auto append = Service<PhSvc_17_14>(host, 17, 14);

  PhByteString bytes = fromChars("caf\xC3\xA9 \xF0\x9F\x93\x84 \xFF!", -1);  // a stray byte at the end
  PhWideString w = s.NewWide();
  ASSERT_EQ(decode(bytes, w), 1);
  EXPECT_EQ(s.Text(w), u"caf\u00E9 \U0001F4C4 \uFFFD!");

  PhByteString back = Service<PhSvc_17_0>(host, 17, 0)();
  encode(w, back);
  // This comparison stops at the first NUL, so it has to come before the append that adds one.
  EXPECT_STREQ(chars(back), "caf\xC3\xA9 \xF0\x9F\x93\x84 \xEF\xBF\xBD!");

  // The length is passed because the first byte is a NUL. The 13 original bytes became 15 when the
  // stray byte turned into the three of U+FFFD, and these two make 17.
  append(back, "\0z", 2);
  EXPECT_EQ(length(back), 17u) << "appended bytes keep their NUL";
}

// Three calls use a handle the host does not hold: length after the release, the second release,
// and length on the address of a local int. Each is answered harmlessly and counted in badHandles.
TEST(HostStrings, RefusesHandlesItDidNotMake) {
  Host host;
  auto release = Service<PhSvc_17_6>(host, 17, 6);
  auto length = Service<PhSvc_17_7>(host, 17, 7);
  PhByteString s = Service<PhSvc_17_0>(host, 17, 0)();
  release(s);
  EXPECT_EQ(length(s), 0u);
  release(s);  // twice: refused, not freed again
  int bogus = 0;
  EXPECT_EQ(length(reinterpret_cast<PhByteString>(&bogus)), 0u);
  EXPECT_EQ(host.Objects().badHandles, 3);
  EXPECT_EQ(host.Objects().LiveCount(), 0u);
}

}  // namespace
