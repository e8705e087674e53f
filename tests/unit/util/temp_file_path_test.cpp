// Temporary paths: free names, numbering past files already there (locked or
// not), and titles that try to leave the folder.
#include "unicode/utf.h"
#include "util/temp_file_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "locale/locale.h"
#include "util_test_env.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Another open descriptor holding an advisory lock, as the host holds one on
// every document it has open.
class CHeldLock {
 public:
  CHeldLock(const std::string& path, int how) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && flock(fd_, how | LOCK_NB) == 0;
  }
  ~CHeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  CHeldLock(const CHeldLock&) = delete;
  CHeldLock& operator=(const CHeldLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

class TempFilePathTest : public ::testing::Test {
 protected:
  std::string Make(std::u16string_view title) { return unicode::Utf16ToUtf8(MakeTempFilePath(title, dir_.path())); }
  std::string In(const std::string& name) const { return dir_ / name; }

  CTempDir dir_;
};

TEST_F(TempFilePathTest, FreshNameIsReservedAsAnEmptyPrivateFile) {
  const std::string path = Make(u"Report.pdf");
  EXPECT_EQ(path, In("Report.pdf"));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file nobody has open may be a copy that an earlier session left with
// changes that never reached Drive: it is never emptied or deleted to free
// its name.
TEST_F(TempFilePathTest, AFileLeftInTheFolderIsNeverTakenOver) {
  WriteFile(In("Report.pdf"), "left by an earlier session");
  WriteFile(In("Report(1).pdf"), "closed earlier");
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(2).pdf"));
  EXPECT_EQ(ReadFile(In("Report.pdf")), "left by an earlier session");
  EXPECT_EQ(ReadFile(In("Report(1).pdf")), "closed earlier");
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(3).pdf")) << "the reserved file holds its name too";
}

TEST_F(TempFilePathTest, LockedCopiesAreKeptAndNumbered) {
  WriteFile(In("Report.pdf"), "open document");
  CHeldLock first(In("Report.pdf"), LOCK_EX);
  ASSERT_TRUE(first.locked());
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(1).pdf"));
  EXPECT_EQ(ReadFile(In("Report.pdf")), "open document");

  // A shared lock counts as well.
  CHeldLock second(In("Report(1).pdf"), LOCK_SH);
  ASSERT_TRUE(second.locked());
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(2).pdf"));
  EXPECT_TRUE(fs::exists(In("Report(1).pdf")));
}

TEST_F(TempFilePathTest, CounterGoesBeforeTheLastExtension) {
  struct Case {
    const char16_t* title;
    const char* plain;
    const char* numbered;
  };
  const Case cases[] = {
      {u"archive.tar.pdf", "archive.tar.pdf", "archive.tar(1).pdf"},
      {u"notes", "notes", "notes(1)"},
      {u".pdf", ".pdf", "(1).pdf"},
      {u"trailing.", "trailing.", "trailing(1)."},
  };
  for (const Case& c : cases) {
    WriteFile(In(c.plain), "held");
    CHeldLock held(In(c.plain), LOCK_EX);
    ASSERT_TRUE(held.locked());
    EXPECT_EQ(Make(c.title), In(c.numbered)) << c.plain;
  }
}

TEST_F(TempFilePathTest, FolderInTheWayIsSkipped) {
  fs::create_directory(In("Report.pdf"));
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(1).pdf"));
  EXPECT_TRUE(fs::is_directory(In("Report.pdf")));
}

TEST_F(TempFilePathTest, PlantedLinkIsNeverFollowed) {
  CTempDir elsewhere;
  const std::string victim = elsewhere / "victim.pdf";
  WriteFile(victim, "precious");
  fs::create_symlink(victim, In("Report.pdf"));
  fs::create_symlink(elsewhere / "new.pdf", In("Other.pdf"));  // dangling

  EXPECT_EQ(Make(u"Report.pdf"), In("Report(1).pdf"));
  EXPECT_EQ(Make(u"Other.pdf"), In("Other(1).pdf"));
  EXPECT_FALSE(fs::is_symlink(In("Report(1).pdf")));
  EXPECT_FALSE(fs::is_symlink(In("Other(1).pdf")));
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::exists(elsewhere / "new.pdf"));
}

TEST_F(TempFilePathTest, HostileTitlesStayInTheFolder) {
  struct Case {
    std::u16string title;
    const char* expected;  // the file name, or nullptr when only the rules below apply
  };
  const std::u16string longName = std::u16string(300, u'a') + u".pdf";
  const std::u16string longWide = std::u16string(200, u'\u00e9') + u".pdf";
  const std::u16string longExtension = u"x." + std::u16string(400, u'e');
  const Case cases[] = {
      {u"../../etc/passwd", ".._.._etc_passwd"},
      {u"/etc/passwd", "_etc_passwd"},
      {u"..", "__"},
      {u".", "_"},
      {u"", "_"},
      {u"a/b\\c.pdf", "a_b_c.pdf"},
      {std::u16string(u"evil\0name.pdf", 13), "evil_name.pdf"},
      {u"line\nbreak\r\t.pdf", "line_break__.pdf"},
      {u"bell\u0007\u007f\u0085.pdf", "bell___.pdf"},
      {u"..\\..\\x.pdf", ".._.._x.pdf"},
      {u"lone\xD800surrogate.pdf", "lone\xEF\xBF\xBDsurrogate.pdf"},
      {u"\U0001F600 smile.pdf", "\xF0\x9F\x98\x80 smile.pdf"},
      {longName, nullptr},
      {longWide, nullptr},
      {longExtension, nullptr},
  };
  const fs::path folder = fs::canonical(dir_.path());
  for (const Case& c : cases) {
    const std::string path = Make(c.title);
    const fs::path p(path);
    const std::string name = p.filename().string();
    SCOPED_TRACE(name);
    if (c.expected != nullptr) {
      EXPECT_EQ(name, c.expected);
    }
    EXPECT_EQ(path, In(name));
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_LE(name.size(), 255u - 12u);
    EXPECT_EQ(unicode::Utf16ToUtf8(unicode::Utf8ToUtf16(name)), name) << "not whole characters";
    EXPECT_EQ(fs::canonical(p).parent_path(), folder);
    fs::remove(p);  // so that the next title finds its name free
  }
}

TEST_F(TempFilePathTest, ShortenedNamesKeepTheirExtensionAndRoomForTheCounter) {
  const std::u16string title = std::u16string(300, u'a') + u".pdf";
  const std::string first = fs::path(Make(title)).filename().string();
  EXPECT_EQ(first, std::string(255 - 12 - 4, 'a') + ".pdf");

  CHeldLock held(In(first), LOCK_EX);
  ASSERT_TRUE(held.locked());
  const std::string second = fs::path(Make(title)).filename().string();
  EXPECT_EQ(second, std::string(255 - 12 - 4, 'a') + "(1).pdf");
  EXPECT_TRUE(fs::exists(In(second)));
}

// Without a folder given, the file goes into the user's private temporary
// folder, which is made on first use.
// Hosts of one user opening documents of the same title at the same moment:
// each reserves a copy, fills it, and opens it as the host does (a shared
// lock of its own) before it lets its reservation go. Every copy must get
// its own name, and no one's bytes may end up in another's copy.
TEST_F(TempFilePathTest, HostsRacingOnOneTitleGetOneCopyEach) {
  constexpr int kHosts = 8;
  constexpr int kRounds = 40;
  std::barrier start(kHosts), opened(kHosts), done(kHosts);
  std::vector<std::string> paths(kHosts);
  std::vector<std::string> failures(kHosts);
  auto host = [&](int id) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string mine = "%PDF-1.4 host " + std::to_string(id) + " round " + std::to_string(round);
      start.arrive_and_wait();
      CTempFileReservation copy = ReserveTempFile(u"Report.pdf", dir_.path());
      const std::string path = unicode::Utf16ToUtf8(copy.Path());
      paths[id] = path;
      const int out = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      if (out < 0 || write(out, mine.data(), mine.size()) != static_cast<ssize_t>(mine.size()))
        failures[id] = "could not write " + path;
      if (out >= 0) close(out);
      {
        CHeldLock document(path, LOCK_SH);
        copy.Release();
        if (!document.locked()) failures[id] = "the host could not open " + path;
        opened.arrive_and_wait();  // every copy is open now
        if (ReadFile(path) != mine) failures[id] = "round " + std::to_string(round) + ": " + path + " holds another's bytes";
        done.arrive_and_wait();
      }
      if (id == 0) {
        std::set<std::string> distinct(paths.begin(), paths.end());
        if (distinct.size() != static_cast<size_t>(kHosts))
          failures[id] = "round " + std::to_string(round) + ": two hosts were given the same name";
      }
      start.arrive_and_wait();  // the check above saw this round's paths
      unlink(path.c_str());
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kHosts; ++id) threads.emplace_back(host, id);
  for (auto& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(TempFilePathTest, AReservedCopyIsNeverTakenByAnother) {
  CTempFileReservation first = ReserveTempFile(u"Report.pdf", dir_.path());
  EXPECT_EQ(unicode::Utf16ToUtf8(first.Path()), In("Report.pdf"));
  EXPECT_EQ(Make(u"Report.pdf"), In("Report(1).pdf")) << "the reserved file is locked";
  EXPECT_TRUE(CHeldLock(In("Report.pdf"), LOCK_SH).locked()) << "the host can still open it";
  first.Release();
  EXPECT_TRUE(fs::exists(In("Report.pdf"))) << "released, the file stays for whoever fills it";
  fs::remove(In("Report.pdf"));
  EXPECT_EQ(Make(u"Report.pdf"), In("Report.pdf")) << "once the file is gone the name is free again";
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".reserving"), std::string::npos) << "no private name stays";
}

TEST(TempFilePath, DefaultFolderIsPrivateAndMadeOnFirstUse) {
  CTempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  CScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", runtime.path());
  const std::string path = unicode::Utf16ToUtf8(MakeTempFilePath(u"Report.pdf"));
  EXPECT_EQ(path, runtime / "googledrive/Report.pdf");
  struct stat st {};
  ASSERT_EQ(stat((runtime / "googledrive").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
