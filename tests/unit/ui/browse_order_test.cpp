// The browse list's sort orders as comparisons: the parent row on top,
// folders against files, and ties broken by title so every order is total.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/browse_strategies.h"
#include "ui/google_drive_site_browse_dlg.h"

namespace {

// The link is built from f.title because the parameter has already been moved from. Only
// modified.value is set, so the status keeps its default.
DocStoreFileInfo File(std::u16string title, double size, double day) {
  DocStoreFileInfo f;
  f.title = std::move(title);
  f.selfLink = u"https://api/drive/v2/files/" + f.title;
  f.size = size;
  f.modified.value = day;
  return f;
}

// Folders all get size 0, so under CompareBySize they tie with each other and only the title
// separates them.
DocStoreFileInfo Folder(std::u16string title, double day) {
  DocStoreFileInfo f = File(std::move(title), 0, day);
  f.isFolder = true;
  return f;
}

using Compare = int (*)(const DocStoreFileInfo&, const DocStoreFileInfo&, bool);

// A negative result puts a before b. The sort is stable, so items that compare as 0 would stay in
// input order.
std::vector<std::u16string> Sorted(std::vector<DocStoreFileInfo> items, Compare compare, bool flag) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const DocStoreFileInfo& a, const DocStoreFileInfo& b) { return compare(a, b, flag) < 0; });
  std::vector<std::u16string> titles;
  for (const auto& i : items) titles.push_back(i.title);
  return titles;
}

TEST(BrowseOrder, EachOrderKeepsTheParentRowOnTopAndGroupsFolders) {
  // Day 1 is the oldest date here, so newest-first order alone would put this row last among the
  // folders. Its noParent mark has to win in both directions.
  DocStoreFileInfo parent = Folder(u"..parent folder", 1);
  parent.noParent = true;
  std::vector<DocStoreFileInfo> items = {File(u"b.pdf", 300, 5), Folder(u"Zeta", 2), parent, File(u"A.pdf", 100, 7),
                                         Folder(u"alpha", 9)};
  // With flag true, folders come first, names and sizes ascend and dates run newest first: alpha
  // (9), Zeta (2), then A.pdf (7), b.pdf (5). False turns this round, except that the size tie
  // between alpha and Zeta is still broken by ascending title.
  struct Case {
    Compare compare;
    bool flag;
    std::vector<std::u16string> expected;
  } cases[] = {
      {&CompareByName, true, {u"..parent folder", u"alpha", u"Zeta", u"A.pdf", u"b.pdf"}},
      {&CompareByName, false, {u"..parent folder", u"b.pdf", u"A.pdf", u"Zeta", u"alpha"}},
      {&CompareByDate, true, {u"..parent folder", u"alpha", u"Zeta", u"A.pdf", u"b.pdf"}},
      {&CompareByDate, false, {u"..parent folder", u"b.pdf", u"A.pdf", u"Zeta", u"alpha"}},
      {&CompareBySize, true, {u"..parent folder", u"alpha", u"Zeta", u"A.pdf", u"b.pdf"}},
      {&CompareBySize, false, {u"..parent folder", u"b.pdf", u"A.pdf", u"alpha", u"Zeta"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(items, c.compare, c.flag), c.expected);
}

TEST(BrowseOrder, EqualDatesAndSizesFallBackToTheTitleBothWays) {
  DocStoreFileInfo a = File(u"apple.pdf", 100, 3), b = File(u"Berry.pdf", 100, 3);
  DocStoreFileInfo invalid = File(u"cherry.pdf", 100, 3);
  invalid.modified.status = DateValue::invalid;
  for (Compare compare : {&CompareByDate, &CompareBySize}) {
    for (bool flag : {true, false}) {
      // Consistent: a before b exactly when b is not before a.
      EXPECT_EQ(compare(a, b, flag), -compare(b, a, flag));
      EXPECT_NE(compare(a, b, flag), 0);
      EXPECT_EQ(compare(a, a, flag), 0);
      // Only the antisymmetry is required here; which side an invalid date sorts to is left open.
      EXPECT_EQ(compare(a, invalid, flag), -compare(invalid, a, flag));
    }
  }
}

// Blanks around the name are trimmed and the extension is matched without regard to case. A name
// of blanks alone gives an empty result rather than a bare ".pdf", and percent escapes stay
// undecoded.
TEST(SaveAsName, TheExtensionIsAddedUnlessTheNameHasOne) {
  struct Case {
    std::u16string typed, extension, expected;
  } cases[] = {
      {u"Report", u".pdf", u"Report.pdf"},     {u"  Report.PDF \t", u".pdf", u"Report.PDF"},
      {u"deck.ppdf", u".pdf", u"deck.ppdf"},   {u"Report", u"", u"Report"},
      {u"   ", u".pdf", u""},                  {u"50%3F.pdf", u".pdf", u"50%3F.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteSaveAsName(c.typed, c.extension), c.expected);
}

TEST(FileIcons, TheKeyRunsFromTheFirstDot) {
  EXPECT_EQ(FileIconCache::KeyOf(u"a.tar.pdf"), u".tar.pdf");
  EXPECT_EQ(FileIconCache::KeyOf(u"Report.pdf"), u".pdf");
  EXPECT_EQ(FileIconCache::KeyOf(u"README"), u"file");
}

}  // namespace
