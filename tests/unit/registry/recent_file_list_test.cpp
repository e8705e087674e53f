// The remembered cloud documents over the host's real settings store and its
// recent-documents list: the 50-entry limit and pins, stamps in one second,
// an account's removal, titles with "/", the provider and open callbacks, and
// what survives a restart.
#include "registry_fixture.h"
#include "unicode/utf.h"

namespace {

// Each test opens documents through the process-wide list, then compares the host's entries with
// the value names kept under Google-Docs\RecentFile and its Pinned key. A document's value is
// named by its stamp, taken from the fixture's clock, which starts at 1700000000; a pin is named
// by the whole entry text. Tests advance now_ when they want stamps a known distance apart.
// Restart() throws away the plug-in's state and the host, so whatever is seen after it was rebuilt
// from the store.
const std::string kGoogle = "Google Drive";

std::u16string Link(int i) { return u"https://www.googleapis.com/drive/v2/files/ID" + unicode::Utf8ToUtf16(std::to_string(i)); }
// The owner comes first, followed by one space. Account removal has to recognise the owner in this
// text.
std::u16string Caller(const std::u16string& owner, int i) { return owner + u" " + Link(i); }
std::u16string Title(int i) { return u"Doc " + unicode::Utf8ToUtf16(std::to_string(i)) + u".pdf"; }
// The key shared by host and store: for document 1 it ends in "ID1/Doc 1.pdf". Tests must build it
// exactly like this to find an entry.
std::u16string Entry(const std::u16string& owner, int i) { return Caller(owner, i) + u"/" + Title(i); }

class RecentFileListTest : public PluginStoreTest {
 protected:
  // Selects Google Drive on every call because the list keeps one current site type, which other
  // calls may change. Fetching the list anew also matters after Restart(), which resets it.
  static RecentFileList& Google() {
    RecentFileList& list = GetRecentFileList();
    list.SetSiteType(kSiteTypeGoogleDrive);
    return list;
  }
  // Opens document i of `owner` at the current second, as the open flow does.
  bool Open(int i, const std::u16string& owner = u"ann@x.com") {
    // The same i and owner give the same entry text, which is how a test opens a document again.
    return Google().AddRecentFile(Caller(owner, i), Title(i), u"", u"", false);
  }
  // Keeps the host's own order, so tests can check that the newest comes first.
  std::vector<std::u16string> HostEntries() {
    std::vector<std::u16string> entries;
    for (const RecentEntryInfo& e : host_->Recent().Entries())
      if (e.provider == kGoogle) entries.push_back(e.entry);
    return entries;
  }
  // A missing entry also gives false, so a false result alone does not show that the entry is
  // listed.
  bool HostPinned(const std::u16string& entry) {
    const RecentEntryInfo* e = host_->Recent().Find(kGoogle, entry);
    return e && e->pinned;
  }
};

TEST_F(RecentFileListTest, TheFiftyFirstDocumentDropsTheOldestUnpinnedOne) {
  // One second per document: 0 gets stamp 1700000000 and 49 gets 1700000049, which makes 0 the
  // oldest without doubt.
  for (int i = 0; i < 50; ++i, ++now_) ASSERT_TRUE(Open(i));
  // Pins the very document that would be dropped next, so the limit has to pass over it and take
  // document 1.
  ASSERT_TRUE(host_->PinRecentEntry(kGoogle, Entry(u"ann@x.com", 0), true));
  ASSERT_TRUE(Open(50));
  std::vector<std::u16string> listed = HostEntries();
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front(), Entry(u"ann@x.com", 50)) << "newest first";
  EXPECT_EQ(host_->Recent().Find(kGoogle, Entry(u"ann@x.com", 1)), nullptr) << "the oldest unpinned one went";
  EXPECT_TRUE(HostPinned(Entry(u"ann@x.com", 0)));
  // The store is trimmed along with the host's list: 51 opened, less document 1.
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile").size(), 50u);
}

TEST_F(RecentFileListTest, WithFiftyPinnedNothingIsDroppedAndTheNewestFiftyAreShown) {
  for (int i = 0; i < 50; ++i, ++now_) {
    ASSERT_TRUE(Open(i));
    // Pins through the plug-in's list this time, not through the host.
    Google().SetPinned(Entry(u"ann@x.com", i), 1);
  }
  ASSERT_TRUE(Open(50));
  // No stored document may be dropped here, so the store grows past 50 while the host's list does
  // not.
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile").size(), 51u);
  std::vector<std::u16string> listed = HostEntries();
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front(), Entry(u"ann@x.com", 50));
  // Document 0 is stored and pinned but falls outside the newest fifty, which run from 50 down to
  // 1.
  EXPECT_EQ(listed.back(), Entry(u"ann@x.com", 1));
}

TEST_F(RecentFileListTest, OpeningADocumentAgainKeepsOneEntryWithTheNewerStamp) {
  ASSERT_TRUE(Open(1));
  now_ += 10;
  ASSERT_TRUE(Open(1));
  // The value under 1700000000 has to go when the new one is written, or the document would be
  // stored twice.
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile"), (std::vector<std::string>{"1700000010"}));
  EXPECT_EQ(HostEntries().size(), 1u);
}

TEST_F(RecentFileListTest, TwoDocumentsInOneSecondAreBothKept) {
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(Open(2));
  ASSERT_TRUE(Open(3));
  // The clock stands still, so a taken stamp is raised by one until a free one is found.
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile"),
            (std::vector<std::string>{"1700000000", "1700000001", "1700000002"}));
  ++now_;  // the clock catches up with a stamp already taken
  // The clock now says 1700000001. Documents 2 and 3 hold that stamp and the next, so document 4
  // gets 1700000003.
  ASSERT_TRUE(Open(4));
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile").back(), "1700000003");
  Restart();
  // The order after a restart comes from the stamps, so the raised ones also preserve the order of
  // opening.
  EXPECT_EQ(HostEntries(), (std::vector<std::u16string>{Entry(u"ann@x.com", 4), Entry(u"ann@x.com", 3),
                                                        Entry(u"ann@x.com", 2), Entry(u"ann@x.com", 1)}));
}

TEST_F(RecentFileListTest, PinsAreWrittenOnceAndKeptAcrossARestart) {
  ASSERT_TRUE(Open(1));
  ++now_;
  ASSERT_TRUE(Open(2));
  const std::u16string entry = Entry(u"ann@x.com", 1);
  ASSERT_TRUE(host_->PinRecentEntry(kGoogle, entry, true));
  // Pinning again must leave a single value, named by the entry text in UTF-8.
  ASSERT_TRUE(host_->PinRecentEntry(kGoogle, entry, true));
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile\\Pinned"), (std::vector<std::string>{unicode::Utf16ToUtf8(entry)}));
  Google().SetPinned(Entry(u"ann@x.com", 2), 0);  // unpinning what is not pinned
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile\\Pinned").size(), 1u);
  // The host's comparison ignores case: the same entry in other letters unpins it.
  std::u16string upper = entry;
  upper[0] = u'A';
  Restart();
  EXPECT_TRUE(HostPinned(entry));
  EXPECT_FALSE(HostPinned(Entry(u"ann@x.com", 2)));
  // The stored name starts with a small "a". Unpinning has to find it despite the capital, and
  // clear the host's flag too.
  Google().SetPinned(upper, 0);
  EXPECT_TRUE(StoredNames("Google-Docs\\RecentFile\\Pinned").empty());
  EXPECT_FALSE(HostPinned(entry));
}

TEST_F(RecentFileListTest, DisplayTextsFollowTheHostsLook) {
  struct Case {
    bool ribbon;
    std::u16string title;
    std::u16string display;
    std::u16string fileId;
  } cases[] = {
      {true, u"Report.pdf", u"Report.pdf\nhttps://www.googleapis.com/drive/v2/files/ID7/", u"ID7"},
      {false, u"Report.pdf", u"1 Report.pdf", u"ID7"},
      {false, u"2024/Q1/Report.pdf", u"1 2024/Q1/Report.pdf", u"ID7"},  // Drive titles may hold "/"
      {true, u"a/b", u"a/b\nhttps://www.googleapis.com/drive/v2/files/ID7/", u"ID7"},
  };
  for (const Case& c : cases) {
    // Options are read when the host is built, so the new look needs the restart below.
    options_.hasRibbon = c.ribbon;
    Restart();
    // The clock never moves in this test. Deleting the previous case's value leaves the new
    // document alone in the store. StoredNames returns a copy, so deleting inside the loop is
    // fine.
    for (const std::string& stamp : StoredNames("Google-Docs\\RecentFile"))
      host_->Settings().DeleteValue("Google-Docs\\RecentFile", stamp);
    ASSERT_TRUE(Google().AddRecentFile(u"ann@x.com " + Link(7), c.title, u"", u"", false));
    const RecentEntryInfo& e = host_->Recent().Entries().at(0);
    EXPECT_EQ(e.display, c.display) << unicode::Utf16ToUtf8(c.title);
    // The short text is the entry without its owner and the space.
    EXPECT_EQ(e.shortText, Link(7) + u"/" + c.title);

    std::u16string openedId;
    SetGoogleRecentOpenHook([&](const std::u16string&, const std::u16string& fileId) { openedId = fileId; });
    // With the title "2024/Q1/Report.pdf" the entry ends in "ID7/2024/Q1/Report.pdf". Cutting at
    // the last slash would give a wrong id; the hook must still receive ID7.
    EXPECT_TRUE(host_->OpenRecentEntry(kGoogle, e.entry));
    EXPECT_EQ(openedId, c.fileId) << unicode::Utf16ToUtf8(c.title);
  }
}

TEST_F(RecentFileListTest, RemovingAnAccountDropsOnlyItsOwnEntries) {
  ASSERT_TRUE(Open(1, u"ann@x.com"));
  // One foreign owner ends with ann's key and the next begins with it, so only a comparison of the
  // whole owner keeps both.
  ASSERT_TRUE(Open(2, u"joann@x.com"));
  ASSERT_TRUE(Open(3, u"ann@x.com.evil"));
  ASSERT_TRUE(Open(4, u"ann@x.com"));
  Google().SetPinned(Entry(u"ann@x.com", 4), 1);
  Google().SetPinned(Entry(u"joann@x.com", 2), 1);
  int redraws = host_->Recent().Redraws();
  // Another type is selected on purpose: the removal has to switch to Google Drive itself, and it
  // leaves that type selected.
  GetRecentFileList().SetSiteType(kSiteTypeOneDrivePersonal);
  GetRecentFileList().RemoveAccountFiles(u"ann@x.com");
  EXPECT_EQ(GetRecentFileList().GetSiteType(), kSiteTypeGoogleDrive);
  EXPECT_EQ(HostEntries(), (std::vector<std::u16string>{Entry(u"ann@x.com.evil", 3), Entry(u"joann@x.com", 2)}));
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile\\Pinned"),
            (std::vector<std::string>{unicode::Utf16ToUtf8(Entry(u"joann@x.com", 2))}));
  // Two entries went, yet the host redraws once.
  EXPECT_EQ(host_->Recent().Redraws(), redraws + 1);
  GetRecentFileList().RemoveAccountFiles(u"");
  EXPECT_EQ(HostEntries().size(), 2u) << "an empty key matches nothing";
}

TEST_F(RecentFileListTest, TheHostsRemovalReachesTheStore) {
  ASSERT_TRUE(Open(1));
  ++now_;
  ASSERT_TRUE(Open(2));
  ASSERT_TRUE(host_->PinRecentEntry(kGoogle, Entry(u"ann@x.com", 1), true));
  // The removal starts in the host and must delete both the document's value and its pin.
  ASSERT_TRUE(host_->RemoveRecentEntry(kGoogle, Entry(u"ann@x.com", 1)));
  EXPECT_EQ(HostEntries(), (std::vector<std::u16string>{Entry(u"ann@x.com", 2)}));
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile"), (std::vector<std::string>{"1700000001"}));
  EXPECT_TRUE(StoredNames("Google-Docs\\RecentFile\\Pinned").empty());
  // The result counts the cleared entries, here only document 2. The restart then shows that the
  // store was emptied too, since start-up would publish anything left.
  EXPECT_EQ(host_->ClearRecentEntries(), 1);
  Restart();
  EXPECT_TRUE(HostEntries().empty());
}

TEST_F(RecentFileListTest, ProviderCallbacksAnswerOnlyForTheirNames) {
  ASSERT_TRUE(Open(1));
  const std::u16string entry = Entry(u"ann@x.com", 1);
  // Zero means the callback accepted the provider name; other results mean it did not.
  EXPECT_EQ(RecentProviderSetPinned(0, "gOOGLE dRIVE", 0, entry.c_str(), 1), 0) << "names compare ignoring case";
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile\\Pinned").size(), 1u);
  EXPECT_NE(RecentProviderSetPinned(0, "Dropbox", 0, entry.c_str(), 0), 0);
  // "Google" is only the beginning of the provider's name, and a partial match must not count.
  EXPECT_NE(RecentProviderEntryRemoved(0, "Google", 0, entry.c_str()), 0);
  EXPECT_NE(RecentProviderEntryRemoved(0, "", 0, entry.c_str()), 0);
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile").size(), 1u);
  EXPECT_EQ(StoredNames("Google-Docs\\RecentFile\\Pinned").size(), 1u) << "other names change nothing";
}

TEST_F(RecentFileListTest, EachServiceRegistersItsOwnProvider) {
  RecentFileList& list = GetRecentFileList();
  list.SetSiteType(kSiteTypeOneDrivePersonal);
  // The caller text is just the link here; account and parent are passed separately and stored
  // under Sites and ParentID, named by the entry.
  ASSERT_TRUE(list.AddRecentFile(u"https://api.onedrive/items/X", u"Notes.pdf", u"bob@live.com", u"PARENT", false));
  EXPECT_TRUE(host_->Recent().IsRegistered("Google Drive"));
  EXPECT_TRUE(host_->Recent().IsRegistered("OneDrive-Personal")) << "the Google flag does not stand for OneDrive";
  const std::u16string entry = u"https://api.onedrive/items/X/Notes.pdf";
  EXPECT_EQ(host_->Settings().Read("OneDrive-Personal\\RecentFile\\Sites", unicode::Utf16ToUtf8(entry)), "bob@live.com");
  EXPECT_EQ(host_->Settings().Read("OneDrive-Personal\\RecentFile\\ParentID", unicode::Utf16ToUtf8(entry)), "PARENT");

  std::u16string account;
  // This hook's second argument is the account looked up under Sites, where the Google hook gets a
  // file id.
  SetOneDriveRecentOpenHook([&](const std::u16string&, const std::u16string& key) { account = key; });
  EXPECT_TRUE(host_->OpenRecentEntry("OneDrive-Personal", entry));
  EXPECT_EQ(account, u"bob@live.com");
  ASSERT_TRUE(host_->RemoveRecentEntry("OneDrive-Personal", entry));
  // The account kept beside the entry must go with it.
  EXPECT_FALSE(host_->Settings().Read("OneDrive-Personal\\RecentFile\\Sites", unicode::Utf16ToUtf8(entry)).has_value());
}

TEST_F(RecentFileListTest, AccountsAndDocumentsSurviveARestart) {
  // The site registry has a current type of its own, separate from the recent list's.
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  ASSERT_TRUE(GetSiteRegistry().AddSite(u"ann@x.com", u"ann-refresh"));
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(host_->PinRecentEntry(kGoogle, Entry(u"ann@x.com", 1), true));
  Restart();
  // Start-up published the remembered documents before anyone asked.
  EXPECT_EQ(HostEntries(), (std::vector<std::u16string>{Entry(u"ann@x.com", 1)}));
  EXPECT_TRUE(HostPinned(Entry(u"ann@x.com", 1)));
  EXPECT_EQ(host_->RenderRecentList(), (std::vector<std::string>{"Google Drive: Doc 1.pdf - "
                                                                 "https://www.googleapis.com/drive/v2/files/ID1/ "
                                                                 "[pinned]"}));
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);  // a new process: a new registry
  EXPECT_EQ(GetSiteRegistry().GetSiteData(u"ann@x.com"), u"ann-refresh");
}

}  // namespace
