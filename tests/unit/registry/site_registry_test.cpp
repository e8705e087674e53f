// The site registry over the host's real settings store: accounts ordered by
// last use and kept to ten, recent folders, sealed tokens, change
// notification, and what survives a restart.
#include <sys/stat.h>

#include <filesystem>

#include "registry/token_protection.h"
#include "registry_fixture.h"
#include "unicode/utf.h"

namespace {

// The tests change accounts through the process-wide registry and compare its answers with the
// stored values, which are named stamp@key under Google-Docs\Sites. A new account is stamped with
// the current second and a touch with the next one, so the stamps give the order of last use.
// Observers learn of a change through Update and ask the registry which account it concerns.
// Restart() empties the registry's memory, so later answers come from the store and depend on the
// sealing key. The final test uses a bare CSubject to check notification while observers are being
// destroyed.
struct Heard {
  std::u16string key;
  bool removed;
};

// Copies the key and the removed flag during the call, because the flag is set only while an
// eviction is being notified and reading it afterwards would miss it.
class RecordingObserver : public CObserver {
 public:
  void Update(CSubject* subject) override {
    // The cast is unchecked, so this observer may be attached only to the site registry.
    auto* registry = static_cast<CDocStoreSiteInfoRegistry*>(subject);
    heard.push_back({registry->GetCurrentSiteKey(), registry->SiteRemoved()});
  }
  std::vector<Heard> heard;
};

// Collects the keys in the iterator's order, from the oldest stamp to the newest.
std::vector<std::u16string> WalkOldestFirst(CDocStoreSiteInfoRegistry& registry) {
  std::vector<std::u16string> keys;
  auto it = registry.Iterator();
  for (it->Reset(); !it->AtEnd(); it->Next()) keys.push_back(it->CurrentKey());
  return keys;
}

std::u16string Account(int i) { return u"user" + unicode::Utf8ToUtf16(std::to_string(i)) + u"@x.com"; }

using SiteRegistryTest = PluginStoreTest;

TEST_F(SiteRegistryTest, AnEleventhAccountEvictsTheOldestWithOneNotification) {
  // user0 to user9 get stamps 1700000000 to 1700000009, which fills the list to its limit of ten.
  for (int i = 0; i < 10; ++i, ++now_) ASSERT_TRUE(Google().AddSite(Account(i), u"token" + Account(i)));
  // Using a folder touches its account: the clock is at 1700000010, so user0 moves to 1700000011.
  // The touch of user1 below gives 1700000012, leaving user2 with the lowest stamp.
  Google().AddRecentFolder(Account(0), u"Old/", u"folder-id");
  ++now_;
  Google().TouchSite(Account(1));  // user1 is now the newest; user0 (touched by its folder) the oldest but one
  RecordingObserver observer;
  // Attached only now, so the one notification heard belongs to the eviction and none to the
  // earlier changes.
  Google().Attach(&observer);
  ASSERT_TRUE(Google().AddSite(u"new@x.com", u"t"));
  Google().Detach(&observer);

  ASSERT_EQ(observer.heard.size(), 1u);
  EXPECT_EQ(observer.heard[0].key, u"user2@x.com") << "the oldest stamp goes";
  EXPECT_TRUE(observer.heard[0].removed);
  EXPECT_FALSE(Google().SiteRemoved()) << "set only while the eviction is notified";
  // The current key still names the evicted account after the call, not the one just added.
  EXPECT_EQ(Google().GetCurrentSiteKey(), u"user2@x.com");
  EXPECT_EQ(Google().Sites()->size(), 10u);
  EXPECT_EQ(StoredNames("Google-Docs\\Sites").size(), 10u);
  // Stored names begin with a stamp, so the evicted account is searched for by its key.
  for (const std::string& name : StoredNames("Google-Docs\\Sites"))
    EXPECT_EQ(name.find("user2@"), std::string::npos) << name;

  Restart();
  std::vector<std::u16string> keys = WalkOldestFirst(Google());
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys.front(), u"user3@x.com");
  EXPECT_EQ(keys.back(), u"user1@x.com") << "a touch writes now + 1";
}

// A user signs in again mostly because the stored token stopped working.
TEST_F(SiteRegistryTest, ReaddingAListedAccountStoresItsNewTokenUnderARenewedStamp) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"first-token"));
  now_ += 5;
  // False means only that no account was added; the token is still replaced and the stamp renewed
  // to 1700000005 + 1.
  EXPECT_FALSE(Google().AddSite(u"ann@x.com", u"second-token")) << "no second account";
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"second-token");
  EXPECT_EQ(Google().Sites()->at(u"ann@x.com").siteData2, u"second-token");
  EXPECT_EQ(Google().Sites()->at(u"ann@x.com").stamp, u"1700000006");
  // The name contains the stamp, so renewing it means writing a new value and deleting the old
  // one.
  EXPECT_EQ(StoredNames("Google-Docs\\Sites"), (std::vector<std::string>{"1700000006@ann@x.com"}));
  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"second-token");
  // Without new site data only the stamp moves.
  now_ += 5;
  // Empty site data must not wipe the token. The stamp becomes 1700000010 + 1.
  EXPECT_FALSE(Google().AddSite(u"ann@x.com", u""));
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"second-token");
  EXPECT_EQ(Google().Sites()->at(u"ann@x.com").stamp, u"1700000011");
}

TEST_F(SiteRegistryTest, StoredNamesSplitAtTheFirstAtAndTheFirstDuplicateWins) {
  CSettingsStore& store = host_->Settings();
  store.Write("Google-Docs\\Sites", "1700000100@ann@corp@x.com", "token-a");
  store.Write("Google-Docs\\Sites", "1700000200@ann@corp@x.com", "token-b");
  store.Write("Google-Docs\\Sites", "no-at-sign", "token-c");
  store.Write("Google-Docs\\Sites", "1700000300@", "token-of-an-empty-key");
  store.Write("Google-Docs\\Sites", "1700000400@bad\\key", "token-d");
  // The values were written behind the registry's back, so the list has to be read again.
  Google().ReloadSites();
  const SiteList& sites = *Google().Sites();
  ASSERT_EQ(sites.size(), 2u) << "an empty key or one with a backslash cannot name an account";
  EXPECT_EQ(sites.at(u"ann@corp@x.com").stamp, u"1700000100");
  EXPECT_EQ(sites.at(u"ann@corp@x.com").siteData, u"token-a") << "a text that does not unseal is the token";
  // Without an "@" the whole name serves as both stamp and key.
  EXPECT_EQ(sites.at(u"no-at-sign").stamp, u"no-at-sign");
}

TEST_F(SiteRegistryTest, TouchingTwiceInOneSecondRewritesTheSameValue) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"t"));
  EXPECT_TRUE(Google().TouchSite(u"ann@x.com"));
  // The second touch computes 1700000001 again, so nothing changes and the result is false.
  EXPECT_FALSE(Google().TouchSite(u"ann@x.com"));
  EXPECT_EQ(StoredNames("Google-Docs\\Sites"), (std::vector<std::string>{"1700000001@ann@x.com"}));
  EXPECT_FALSE(Google().TouchSite(u"nobody@x.com"));
}

TEST_F(SiteRegistryTest, AccountsWithEqualStampsAllComeBackAfterARestart) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"a"));
  // With the clock one second back, the touch writes 1699999999 + 1, the stamp ann already has.
  // bob is then added at that same second.
  now_ -= 1;
  Google().TouchSite(u"ann@x.com");  // written as now + 1
  now_ += 1;
  ASSERT_TRUE(Google().AddSite(u"bob@x.com", u"b"));
  EXPECT_EQ(Google().Sites()->at(u"ann@x.com").stamp, Google().Sites()->at(u"bob@x.com").stamp);
  Restart();
  // The key is part of the stored name, so equal stamps do not overwrite each other.
  EXPECT_EQ(WalkOldestFirst(Google()), (std::vector<std::u16string>{u"ann@x.com", u"bob@x.com"}));
}

TEST_F(SiteRegistryTest, ARecentFolderUsedAgainMovesToTheNewestPlace) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"t"));
  RecordingObserver observer;
  Google().Attach(&observer);
  Google().AddRecentFolder(u"ann@x.com", u"Reports/", u"https://api/files/A");
  ++now_;
  // Slashes, a backslash and ".." are plain text in a folder name and must come back unchanged,
  // never be taken as a path in the store.
  Google().AddRecentFolder(u"ann@x.com", u"Slash/in \\ name/../", u"https://api/files/B");
  ++now_;
  // The same folder as the first call: it must move behind the second one, not become a third
  // entry.
  Google().AddRecentFolder(u"ann@x.com", u"Reports/", u"https://api/files/A");
  // An unlisted account gets no folder and causes no notification, though the current key still
  // changes.
  Google().AddRecentFolder(u"nobody@x.com", u"X/", u"https://api/files/X");
  Google().Detach(&observer);
  EXPECT_EQ(observer.heard.size(), 3u) << "one notification per folder of a listed account";
  EXPECT_EQ(Google().GetCurrentSiteKey(), u"nobody@x.com") << "set whether or not the account exists";

  Restart();
  auto it = Google().Iterator();
  ASSERT_TRUE(it->Seek(u"ann@x.com"));
  ASSERT_EQ(it->FolderCount(), 2u);
  it->ResetFolders();
  // Folders are walked oldest first, so the one used again comes last.
  EXPECT_EQ(it->FolderText(), u"Slash/in \\ name/../");
  EXPECT_EQ(it->FolderId(), u"https://api/files/B");
  it->NextFolder();
  EXPECT_EQ(it->FolderText(), u"Reports/");
  EXPECT_EQ(it->FolderId(), u"https://api/files/A");
  EXPECT_EQ(StoredNames("Google-Docs\\Sites\\ann@x.com").size(), 2u);
  // The last folder was used at 1700000002, and a touch adds one.
  EXPECT_EQ(Google().Sites()->at(u"ann@x.com").stamp, u"1700000003") << "each folder touches the account";
}

TEST_F(SiteRegistryTest, AnEmptyOrBackslashKeyCannotReachOtherAccounts) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"t"));
  Google().AddRecentFolder(u"ann@x.com", u"Docs/", u"id");
  // Account keys become part of a store key whose levels are separated by backslashes. An empty
  // key or one with a backslash could address a level that is not the account's own, so it is
  // refused.
  EXPECT_FALSE(Google().AddSite(u"", u"about answer without an address"));
  EXPECT_FALSE(Google().AddSite(u"a\\b", u"t"));
  Google().RemoveSite(u"");
  Google().RemoveSite(u"ann@x.com\\..");
  Google().AddRecentFolder(u"", u"X/", u"id");
  // Reads everything back from the store, so damage there could not hide behind the list in
  // memory.
  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"t");
  EXPECT_EQ(StoredNames("Google-Docs\\Sites").size(), 1u);
  EXPECT_EQ(StoredNames("Google-Docs\\Sites\\ann@x.com").size(), 1u);
  EXPECT_TRUE(StoredNames("Google-Docs\\Sites\\").empty());

  Google().RemoveSite(u"ann@x.com");
  EXPECT_TRUE(StoredNames("Google-Docs\\Sites").empty());
  EXPECT_TRUE(StoredNames("Google-Docs\\Sites\\ann@x.com").empty()) << "its folders go with it";
}

TEST_F(SiteRegistryTest, AnAccountIsFoundBeforeAnyPageLoadedTheList) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"refresh"));
  Restart();
  // This is the first question after the restart, so the registry has to load the list by itself.
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"refresh");
  EXPECT_EQ(Google().FindSiteKey(u"ann@x.com"), u"ann@x.com");
  // Account keys are compared with case, unlike the host's recent entries.
  EXPECT_EQ(Google().FindSiteKey(u"Ann@x.com"), u"");
  EXPECT_EQ(Google().GetSiteData(u"bob@x.com"), u"");
  GetSiteRegistry().SetSiteType(u"Dropbox");
  // Calls the registry directly because Google() would switch the type back.
  EXPECT_FALSE(GetSiteRegistry().AddSite(u"ann@x.com", u"t")) << "a type without a list keeps nothing";
  EXPECT_EQ(GetSiteRegistry().GetSiteData(u"ann@x.com"), u"");
}

TEST_F(SiteRegistryTest, TokensAreNeverInTheClearOnDisk) {
  // The last character lies outside the basic plane: two units in UTF-16 and four bytes in UTF-8.
  // It must survive sealing and conversion.
  const std::u16string refresh = u"1//0refresh-SECRET-token-\U0001F511";
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", refresh));
  // A touch writes the token again under a new name, and that copy has to be sealed as well.
  Google().TouchSite(u"ann@x.com");
  CDocStoreSiteInfoRegistry& oneDrive = GetSiteRegistry();
  oneDrive.SetSiteType(kSiteTypeOneDrivePersonal);
  // For OneDrive the site data is the account's address; the tokens are saved separately below.
  ASSERT_TRUE(oneDrive.AddSite(u"bob@live.com", u"bob@live.com"));
  OAuthToken token;
  token.access_token = u"EwA-access-SECRET";
  token.refresh_token = u"M.R3-refresh-SECRET";
  ASSERT_TRUE(oneDrive.SaveTokens(u"bob@live.com", token));
  EXPECT_EQ(oneDrive.LoadRefreshToken(u"bob@live.com"), token.refresh_token);

  std::string bytes = StoreBytes();
  // An empty read would let every search below succeed without proving anything.
  ASSERT_FALSE(bytes.empty());
  for (const std::u16string& secret : {refresh, token.access_token, token.refresh_token}) {
    EXPECT_EQ(bytes.find(unicode::Utf16ToUtf8(secret)), std::string::npos);
    std::u16string_view view(secret);
    // Looks for the raw UTF-16 bytes too, two per unit, since a token could be written in either
    // encoding.
    std::string utf16(reinterpret_cast<const char*>(view.data()), view.size() * 2);
    EXPECT_EQ(bytes.find(utf16), std::string::npos);
  }
  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), refresh);
  GetSiteRegistry().SetSiteType(kSiteTypeOneDrivePersonal);
  EXPECT_EQ(GetSiteRegistry().LoadRefreshToken(u"bob@live.com"), token.refresh_token);
}

TEST_F(SiteRegistryTest, ATokenSealedUnderAnotherKeyIsNoToken) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"secret-refresh"));
  CDocStoreSiteInfoRegistry& oneDrive = GetSiteRegistry();
  oneDrive.SetSiteType(kSiteTypeOneDrivePersonal);
  ASSERT_TRUE(oneDrive.AddSite(u"bob@live.com", u"bob@live.com"));
  OAuthToken token;
  token.access_token = u"EwA-access";
  token.refresh_token = u"M.R3-refresh";
  ASSERT_TRUE(oneDrive.SaveTokens(u"bob@live.com", token));
  // A value written without sealing, to be told apart from sealed ones once the key is gone.
  host_->Settings().Write("Google-Docs\\Sites", "1700000005@legacy@x.com", "1//plain-legacy-token");

  // Only the folder of the key changes. The settings store stays where it was, so the sealed
  // values outlive their key.
  env_.Set("XDG_CONFIG_HOME", temp_ / "another-user");  // the key is lost: a new one is made
  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"") << "a sealed text that does not unseal is never the token";
  // Tells a token that cannot be read from an account that has none; both give an empty text.
  EXPECT_TRUE(Google().SignInUnreadable(u"ann@x.com"));
  EXPECT_EQ(Google().FindSiteKey(u"ann@x.com"), u"ann@x.com") << "the account stays";
  EXPECT_EQ(Google().GetSiteData(u"legacy@x.com"), u"1//plain-legacy-token") << "a plain value is the token";
  EXPECT_FALSE(Google().SignInUnreadable(u"legacy@x.com"));
  GetSiteRegistry().SetSiteType(kSiteTypeOneDrivePersonal);
  bool unreadable = false;
  EXPECT_EQ(GetSiteRegistry().LoadRefreshToken(u"bob@live.com", &unreadable), u"");
  EXPECT_TRUE(unreadable);

  // A touch keeps the unreadable text as it is; signing in again replaces it.
  const std::string before = host_->Settings().Read("Google-Docs\\Sites", "1700000000@ann@x.com").value_or("");
  ++now_;
  Google().TouchSite(u"ann@x.com");
  // The clock is at 1700000001, so the touched value is named 1700000002. Its text must be carried
  // over as stored, since it cannot be unsealed and sealed again.
  EXPECT_EQ(host_->Settings().Read("Google-Docs\\Sites", "1700000002@ann@x.com").value_or(""), before);
  EXPECT_FALSE(Google().AddSite(u"ann@x.com", u"new-refresh"));
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"new-refresh");
  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"new-refresh");
  EXPECT_FALSE(Google().SignInUnreadable(u"ann@x.com"));
  // One value for ann and one for the legacy account; the unreadable text was replaced.
  EXPECT_EQ(StoredNames("Google-Docs\\Sites").size(), 2u) << "one value per account";
}

// A touch cut short between its write and its delete leaves two values of
// one account in the store.
TEST_F(SiteRegistryTest, AnAccountStoredTwiceIsTouchedAndRemovedAsOne) {
  CSettingsStore& store = host_->Settings();
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"t-ann"));
  ASSERT_TRUE(Google().AddSite(u"bob@x.com", u"t-bob"));
  std::string sealed = store.Read("Google-Docs\\Sites", "1700000000@ann@x.com").value_or("");
  ASSERT_FALSE(sealed.empty());
  // Copies the sealed text under a second stamp, so both values of the account can be read.
  store.Write("Google-Docs\\Sites", "1700000001@ann@x.com", sealed);
  store.Write("Google-Docs\\Sites", "1700000002@bob@x.com",
              store.Read("Google-Docs\\Sites", "1700000000@bob@x.com").value_or(""));

  Restart();
  EXPECT_EQ(Google().GetSiteData(u"ann@x.com"), u"t-ann");
  now_ += 10;
  // The touch writes 1700000011 and must delete both older values of bob, not just the one the
  // list was loaded from.
  EXPECT_TRUE(Google().TouchSite(u"bob@x.com"));
  EXPECT_EQ(Google().GetSiteData(u"bob@x.com"), u"t-bob");
  // Both of ann's values have to go. One left behind would bring the account back at the next
  // start.
  Google().RemoveSite(u"ann@x.com");
  Restart();
  EXPECT_EQ(Google().FindSiteKey(u"ann@x.com"), u"") << "a removed account stays removed";
  EXPECT_EQ(StoredNames("Google-Docs\\Sites"), std::vector<std::string>{"1700000011@bob@x.com"})
      << "a touch leaves one value of its account";
}

TEST_F(SiteRegistryTest, NoTokenIsStoredWhenTheKeyFileIsUnsafe) {
  ASSERT_TRUE(Google().AddSite(u"ann@x.com", u"t"));  // makes the key
  std::string keyFile = TokenKeyFolder() + "/seal.key";
  // Mode 0644 lets group and others read the key. The registry then refuses to seal with it.
  ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
  // Adding fails as a whole: no account is stored and the token is not written in plain text
  // instead.
  EXPECT_FALSE(Google().AddSite(u"bob@x.com", u"bob-secret"));
  EXPECT_EQ(StoredNames("Google-Docs\\Sites").size(), 1u);
  EXPECT_EQ(StoreBytes().find("bob-secret"), std::string::npos);
}

// An observer that, like the File page on an eviction, destroys observers
// later in the same list.
class DestroyingObserver : public CObserver {
 public:
  // Keeps references only, so the subject and the vector must outlive this observer.
  DestroyingObserver(CSubject& subject, std::vector<std::unique_ptr<CObserver>>& victims)
      : subject_(subject), victims_(victims) {}
  void Update(CSubject*) override {
    ++calls;
    // Detaching comes before clear(), while the pointers still refer to living observers. On a
    // later call the vector is empty and only the count changes.
    for (auto& victim : victims_) subject_.Detach(victim.get());
    victims_.clear();
  }
  int calls = 0;

 private:
  CSubject& subject_;
  std::vector<std::unique_ptr<CObserver>>& victims_;
};

TEST(SubjectTest, ObserversDetachedDuringNotifyAreNeverCalled) {
  CSubject subject;
  std::vector<std::unique_ptr<CObserver>> pages;
  DestroyingObserver painter(subject, pages);
  struct Counter : CObserver {
    void Update(CSubject*) override { ++calls; }
    int calls = 0;
  } last;
  subject.Attach(&painter);
  // The pages sit between the painter and the last observer, so they are still waiting for their
  // call when they are destroyed. The vector owns them; the subject is given bare pointers.
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<Counter>());
    subject.Attach(pages.back().get());
  }
  subject.Attach(&last);
  subject.Attach(&last);  // duplicates are called twice
  subject.Notify();  // the painter destroys the three pages; ASan sees any call into them
  EXPECT_EQ(painter.calls, 1);
  // Removing entries in the middle of the round must not make it skip the observers behind them.
  EXPECT_EQ(last.calls, 2);
  // Six registrations less the three pages: the painter once and the last observer twice.
  EXPECT_EQ(subject.ObserverCount(), 3u);
  // Detach takes away one registration, so the last observer is called once more, 2 + 1 = 3, and
  // two registrations remain.
  subject.Detach(&last);
  subject.Notify();
  EXPECT_EQ(last.calls, 3);
  EXPECT_EQ(subject.ObserverCount(), 2u);
}

}  // namespace
