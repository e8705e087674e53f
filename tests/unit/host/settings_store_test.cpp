// The host's settings store as a plug-in reaches it (services 20/47, 20/50 to
// 20/54), over a real SQLite file in a folder of its own per test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/host.h"
#include "settings/settings_store.h"
#include "util/util_test_env.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string rather than an error, so a comparison with
// known, non-empty content fails instead of stopping the test.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The settings services as the plug-in calls them, on the current host.
struct Settings {
  // Borrowed, not owned: the host has to outlive this wrapper.
  Host& host;
  // The table entry carries no type that is checked here. The cast trusts the caller, so the
  // signature named in the angle brackets must belong to the same selector, as PhSvc_20_47 goes
  // with 47.
  template <typename Fn>
  Fn Service(int selector) {
    return reinterpret_cast<Fn>(host.Services().Find(20, selector));
  }
  // Only pointers cross the service boundary, with no lengths, so a text ends at its first NUL.
  bool Write(const std::u16string& key, const std::u16string& name, const std::u16string& data) {
    return Service<PhSvc_20_47>(47)(key.c_str(), name.c_str(), data.c_str());
  }
  // The service fills a host string made for this one call. Its success flag decides between a
  // value and nullopt, which keeps a stored empty text apart from a missing value.
  std::optional<std::u16string> Read(const std::u16string& key, const std::u16string& name) {
    auto out = reinterpret_cast<PhWideString>(host.Objects().wideStrings.Create());
    bool ok = Service<PhSvc_20_50>(50)(key.c_str(), name.c_str(), out);
    // The text is copied out before the release, since the handle must not be used afterwards.
    std::u16string text = host.Objects().wideStrings.Find(out)->text;
    host.Objects().wideStrings.Release(out);
    return ok ? std::optional<std::u16string>(text) : std::nullopt;
  }
  int Count(const std::u16string& key) { return Service<PhSvc_20_51>(51)(key.c_str()); }
  // Asks for index 0, 1, 2 and so on until the service refuses one. Count is not consulted, so the
  // loop ends only if the service reports failure past the last name.
  std::vector<std::u16string> Names(const std::u16string& key) {
    std::vector<std::u16string> names;
    for (int i = 0;; ++i) {
      auto out = reinterpret_cast<PhWideString>(host.Objects().wideStrings.Create());
      bool ok = Service<PhSvc_20_52>(52)(key.c_str(), i, out);
      std::u16string text = host.Objects().wideStrings.Find(out)->text;
      // Released before the result is looked at, so the string made for the refused last index is
      // given back too.
      host.Objects().wideStrings.Release(out);
      if (!ok) break;
      names.push_back(text);
    }
    return names;
  }
  bool DeleteKey(const std::u16string& key) { return Service<PhSvc_20_53>(53)(key.c_str()); }
  bool Delete(const std::u16string& key, const std::u16string& name) {
    return Service<PhSvc_20_54>(54)(key.c_str(), name.c_str());
  }
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Every host made in one test gets the same folder. Destroying one and calling this again
  // therefore acts as a restart on the same file.
  std::unique_ptr<Host> NewHost() {
    HostOptions options;
    options.configFolder = Folder();
    return std::make_unique<Host>(options);
  }
  // Two levels below the temporary folder, and neither is made here. Tests that need something in
  // place before the host runs create it themselves.
  std::string Folder() const { return temp_ / "config/pdfhost"; }
  std::string DatabasePath() const { return Folder() + "/settings.db"; }
  CTempDir temp_;
};

// The texts carry what a careless store would trip over: SQL quotes and comments, LIKE wildcards,
// backslashes, characters outside the basic plane, a very long key and an empty name with empty
// data. The first host is destroyed at the end of its block, so the reads can only be served from
// the file.
TEST_F(SettingsStoreTest, HostileTextsRoundTripAcrossARestart) {
  const std::u16string big(1 << 20, u'x');  // 1 Mi characters
  struct Case {
    std::u16string key, name, data;
  } cases[] = {
      {u"Google-Docs\\Sites", u"1700000000@o'brien@x.com", u"it's \"quoted\""},
      {u"Google-Docs\\Sites", u"'; DROP TABLE settings_value; --", u"'); DELETE FROM settings_value; --"},
      {u"Keys\\with 'quote\\and \"dq\"", u"back\\slash\\name", u"C:\\path\\to\\file"},
      {u"Percent\\100%_done", u"%_%", u"50% of _all_"},
      {u"Astral\\\U0001F600\U0001D11E", u"\U0001F4C4 r\u00E9sum\u00E9/..", u"\U00010348\u4E2D\u6587\U0001F680"},
      {u"Google-Docs\\Sites\\ann@x.com", u"1700000000@Shared/../..\\x", u"https://h/drive/v2/files/ID"},
      {u"Big", u"one mebibyte", big},
      {u"Big\\" + big, big, big},
      {u"Empty", u"", u""},
  };
  {
    auto host = NewHost();
    Settings s{*host};
    for (const Case& c : cases) ASSERT_TRUE(s.Write(c.key, c.name, c.data)) << c.name.size();
  }
  auto host = NewHost();  // a new host on the same file: a restart
  Settings s{*host};
  for (const Case& c : cases) {
    std::optional<std::u16string> back = s.Read(c.key, c.name);
    ASSERT_TRUE(back.has_value());
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not a million characters.
    EXPECT_TRUE(*back == c.data) << "value of size " << c.data.size() << " changed";
  }
  EXPECT_EQ(s.Count(u"Google-Docs\\Sites"), 2) << "the injected SQL stayed a name";
  EXPECT_EQ(s.Names(u"Keys\\with 'quote\\and \"dq\"").at(0), u"back\\slash\\name");
}

// The names are written as 300, 100, 200, which is not their sorted order, so a listing sorted by
// name would fail the first check. Removing 100 and writing it again moves it behind 200, while
// rewriting 300 moves nothing.
TEST_F(SettingsStoreTest, ValuesEnumerateInTheOrderTheyWereFirstWritten) {
  auto host = NewHost();
  Settings s{*host};
  const std::u16string key = u"Google-Docs\\RecentFile";
  for (const char16_t* name : {u"300", u"100", u"200"}) s.Write(key, name, u"entry");
  s.Write(key, u"300", u"rewritten");  // keeps its place
  EXPECT_EQ(s.Names(key), (std::vector<std::u16string>{u"300", u"100", u"200"}));
  EXPECT_TRUE(s.Delete(key, u"100"));
  EXPECT_FALSE(s.Delete(key, u"100")) << "deleting what is not there reports failure";
  s.Write(key, u"100", u"again");  // written anew: last
  EXPECT_EQ(s.Names(key), (std::vector<std::u16string>{u"300", u"200", u"100"}));
  EXPECT_EQ(s.Read(key, u"300"), u"rewritten");
  EXPECT_EQ(s.Count(key + u"\\Pinned"), 0) << "a key's values are its own, not its children's";
  EXPECT_FALSE(s.Read(key, u"999").has_value());
}

TEST_F(SettingsStoreTest, DeletingAKeyTakesItsSubkeysAndNothingElse) {
  auto host = NewHost();
  Settings s{*host};
  const std::u16string keys[] = {
      u"Google-Docs\\Sites",          u"Google-Docs\\Sites\\ann@x.com", u"Google-Docs\\Sites\\ann@x.com\\token",
      u"Google-Docs\\Sites\\ann@x.comx", u"Google-Docs\\Sites\\ann@x.com]", u"Google-Docs\\RecentFile",
  };
  for (const auto& key : keys) ASSERT_TRUE(s.Write(key, u"v", u"d"));
  EXPECT_TRUE(s.DeleteKey(u"Google-Docs\\Sites\\ann@x.com"));
  EXPECT_EQ(s.Count(keys[0]), 1);
  EXPECT_EQ(s.Count(keys[1]), 0);
  EXPECT_EQ(s.Count(keys[2]), 0);
  EXPECT_EQ(s.Count(keys[3]), 1) << "a sibling that shares the prefix stays";
  EXPECT_EQ(s.Count(keys[4]), 1);
  EXPECT_EQ(s.Count(keys[5]), 1);

  // Key paths with an empty segment name no key: refused, nothing deleted.
  for (const char16_t* bad : {u"", u"\\", u"Google-Docs\\Sites\\", u"\\Google-Docs", u"Google-Docs\\\\Sites"}) {
    // The message narrows each UTF-16 unit to one char, which works because these paths are plain
    // ASCII.
    EXPECT_FALSE(s.DeleteKey(bad)) << "\"" << std::string(bad, bad + std::char_traits<char16_t>::length(bad)) << "\"";
    EXPECT_FALSE(s.Write(bad, u"v", u"d"));
  }
  // Both keys lie below Google-Docs, so a refused path that had been trimmed and then used would
  // show here as a missing value.
  EXPECT_EQ(s.Count(keys[0]), 1);
  EXPECT_EQ(s.Count(keys[5]), 1);
}

TEST_F(SettingsStoreTest, FolderAndFilesArePrivate) {
  auto host = NewHost();
  Settings s{*host};
  // The write makes sure that the database and its two companions exist. SQLite removes the -wal
  // and -shm files when the last connection closes, so the host has to stay alive through the
  // checks below.
  ASSERT_TRUE(s.Write(u"A", u"b", u"c"));
  struct stat st{};
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions. A plain mkdir under the common
  // umask 022 would give 0755 here.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((temp_ / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "every folder the host makes is private";
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string path = DatabasePath() + suffix;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
}

TEST_F(SettingsStoreTest, AFileThatIsNoDatabaseIsSetAsideAndReportedOnce) {
  fs::create_directories(Folder());
  // Read from the test data, not from the copy, so the later comparison does not depend on what
  // the host did to its file.
  const std::string original = ReadBytes(std::string(DRIVE_TEST_DATA) + "/settings/not_a_database.db");
  fs::copy_file(std::string(DRIVE_TEST_DATA) + "/settings/not_a_database.db", DatabasePath());

  auto host = NewHost();
  Settings s{*host};
  // The capture starts after the host is built. The report must therefore come with the first
  // settings call, or the checks on err would find nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.Count(u"Google-Docs\\Sites"), 0);
  EXPECT_TRUE(s.Write(u"Google-Docs\\Sites", u"1@a", u"t"));
  EXPECT_EQ(s.Count(u"Google-Docs\\Sites"), 1);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(host->Boxes().Shown().size(), 1u) << "one message for the damaged file, however many calls follow";
  const MessageBoxRequest& box = host->Boxes().Shown()[0];
  EXPECT_EQ(box.style, 0x30);
  std::vector<fs::path> aside;
  // Only the start of the new name is fixed; the rest is taken from the folder and then looked for
  // in both the message box and stderr.
  for (const auto& e : fs::directory_iterator(Folder()))
    if (e.path().filename().string().rfind("settings.db.damaged-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside[0]), original) << "the user's file is kept as it was";
  std::string boxText(box.text.begin(), box.text.end());
  EXPECT_NE(boxText.find(aside[0].filename().string()), std::string::npos) << boxText;
  EXPECT_NE(err.find(aside[0].filename().string()), std::string::npos) << err;
  EXPECT_NE(err.find("could not be read"), std::string::npos) << err;
}

TEST_F(SettingsStoreTest, ADamagedDatabaseIsSetAsideToo) {
  {
    auto host = NewHost();
    Settings s{*host};
    // Name i has i + 2 characters, so all 200 differ and together hold 20,300. That fills the file
    // well past byte 12,304, where the junk written below ends.
    for (int i = 0; i < 200; ++i) s.Write(u"Fill", u"v" + std::u16string(1, u'a' + i % 26) + std::u16string(i, u'x'), u"d");
  }
  // Keep the header, spoil the pages after it.
  {
    // Opening for both reading and writing keeps the existing content. The host is gone by now, so
    // SQLite has moved its log into the main file and no leftover log can repair the spoiled
    // pages.
    std::fstream f(DatabasePath(), std::ios::in | std::ios::out | std::ios::binary);
    // With SQLite's default page size of 4096, the first page stays whole, and the file still
    // looks like a database until a later page is read.
    f.seekp(4096 + 16);
    std::string junk(8192, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto host = NewHost();
  Settings s{*host};
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.Count(u"Fill"), 0) << "an empty store after the damaged one";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host->Boxes().Shown().size(), 1u);
  EXPECT_TRUE(s.Write(u"Fill", u"new", u"d"));
}

TEST_F(SettingsStoreTest, AFolderThatCannotBeMadeLeavesAWorkingStoreInMemory) {
  fs::create_directories(temp_.path() + "/config");
  // A regular file in the folder's place stops its creation even for root, which a permission bit
  // would not. The temporary stream closes at the end of the statement, before the host looks.
  std::ofstream(Folder()) << "a file where the folder should be";
  auto host = NewHost();
  Settings s{*host};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(s.Write(u"A", u"b", u"c"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.Read(u"A", u"b"), u"c");
  ASSERT_EQ(host->Boxes().Shown().size(), 1u);
  std::u16string text = host->Boxes().Shown()[0].text;
  EXPECT_NE(text.find(u"only until it closes"), std::u16string::npos);
  EXPECT_EQ(ReadBytes(Folder()), "a file where the folder should be") << "nothing of the user's is touched";
}

// An empty view may carry no pointer at all; it is still an empty text, not
// a missing one.
TEST_F(SettingsStoreTest, AnEmptyNameOrDataWithoutStorageIsStoredAsEmptyText) {
  SettingsOpenReport report;
  auto store = CSettingsStore::Open(Folder(), report);
  // A default string_view has a null pointer and length 0, unlike "", which points at a
  // terminator. SQLite binds a null text pointer as NULL, so the two can end up different in a
  // table.
  struct Case {
    std::string_view name, data;
  } cases[] = {{{}, "data"}, {"name", {}}, {{}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.data));
    ASSERT_TRUE(store->Write("Empty\\Views", c.name, c.data));
    EXPECT_EQ(store->Read("Empty\\Views", c.name), std::optional<std::string>(std::string(c.data)));
    // The first and third cases share the empty name. Deleting after each one makes the third a
    // fresh write and not a rewrite.
    EXPECT_TRUE(store->DeleteValue("Empty\\Views", c.name));
  }
}

// Each store has its own connection, and SQLite admits one writer at a time, so a store has to
// wait while the other holds the lock.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileLoseNoWrite) {
  SettingsOpenReport report;
  auto first = CSettingsStore::Open(Folder(), report);
  auto second = CSettingsStore::Open(Folder(), report);
  constexpr int kEach = 100;
  auto writer = [](CSettingsStore* store, const std::string& prefix) {
    // The result of Write is not checked here; a lost write shows in the counts. The prefixes keep
    // the two sets of names apart, which makes 200 the only right total.
    for (int i = 0; i < kEach; ++i) store->Write("Shared", prefix + std::to_string(i), "data");
  };
  std::thread a(writer, first.get(), "a");
  std::thread b(writer, second.get(), "b");
  a.join();
  b.join();
  EXPECT_EQ(first->Count("Shared"), 2 * kEach);
  EXPECT_EQ(second->Count("Shared"), 2 * kEach);
}

// A writer killed in the middle of its writes leaves every value whole.
TEST_F(SettingsStoreTest, AKilledWriterLeavesNoHalfWrittenValue) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The fork comes before this process opens any store, because an SQLite connection must not be
  // carried across a fork.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SettingsOpenReport report;
    auto store = CSettingsStore::Open(Folder(), report);
    for (int i = 0; i < 100000; ++i) {  // the parent kills it long before the end
      // Eight names are rewritten in turn, each value being one repeated letter: write 0 fills v0
      // with 'a' and write 8 fills it again with 'i'. A value with two letters in it would be a
      // torn write.
      store->Write("Big", "v" + std::to_string(i % 8), std::string(256 * 1024, static_cast<char>('a' + i % 26)));
      // By write 20 every name has been written at least twice, so the kill falls among rewrites.
      if (i == 20) (void)!write(ready[1], "x", 1);
    }
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and the read below would block forever
  // if the child died early.
  close(ready[1]);
  char byte = 0;
  ssize_t got = read(ready[0], &byte, 1);
  kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child is gone also means its file locks are gone before the store is opened
  // again.
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_EQ(got, 1) << "the writer never got going";

  SettingsOpenReport report;
  auto store = CSettingsStore::Open(Folder(), report);
  EXPECT_FALSE(report.setAside) << report.reason;
  ASSERT_EQ(store->Count("Big"), 8);
  for (const std::string& name : store->Names("Big")) {
    // A value that cannot be read becomes empty and fails the size check, which also has to pass
    // before value[0] is used.
    std::string value = store->Read("Big", name).value_or("");
    ASSERT_EQ(value.size(), 256u * 1024) << name;
    EXPECT_EQ(value.find_first_not_of(value[0]), std::string::npos) << name << " mixes two writes";
  }
}

}  // namespace
