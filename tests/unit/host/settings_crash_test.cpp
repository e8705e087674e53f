// The settings store killed while it writes. A child process writes values
// through CSettingsStore, one committed write at a time, and reports each
// write that returned true through a pipe; the parent SIGKILLs it at a
// random point, opens the store again and checks that every reported value
// is there, that no value is half written, and that the store opened without
// being set aside as damaged. Values span several database pages and are
// rewritten in place, so a torn write would show.
//
// SETTINGS_CRASH_ITERATIONS sets the number of kills (5 by default; `./run
// soak` runs 200). The seed of each run is printed when a check fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "settings/settings_store.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNames = 48;
constexpr uint32_t kMaxWritesPerChild = 200000;  // the child's own bound if it is never killed
constexpr int kMostReportsBeforeKill = 300;

int Iterations() {
  const char* text = std::getenv("SETTINGS_CRASH_ITERATIONS");
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 5;
}

std::string KeyOf(int run) { return "Crash\\Run " + std::to_string(run); }
std::string NameOf(uint32_t name) { return "value " + std::to_string(name); }

// The value of write `seq` of `name` in `run`: a prefix that names it, then
// a body of 100 to 9,100 bytes that only this write has.
std::string ValueOf(int run, uint32_t name, uint32_t seq) {
  std::string prefix = std::to_string(run) + "/" + std::to_string(name) + "/" + std::to_string(seq) + ":";
  size_t length = 100 + (static_cast<size_t>(seq) * 7919 + name * 104729) % 9000;
  std::string body(length, static_cast<char>('a' + (seq + name) % 26));
  body.back() = '.';
  return prefix + body;
}

// The seq a value names, when it is exactly ValueOf(run, name, seq); -1 when
// it is anything else (half written, another value's bytes).
int64_t SeqOfValue(const std::string& value, int run, uint32_t name) {
  std::string lead = std::to_string(run) + "/" + std::to_string(name) + "/";
  if (value.rfind(lead, 0) != 0) return -1;
  size_t colon = value.find(':', lead.size());
  if (colon == std::string::npos || colon == lead.size() || colon - lead.size() > 9) return -1;
  std::string digits = value.substr(lead.size(), colon - lead.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  uint32_t seq = static_cast<uint32_t>(std::stoul(digits));
  return value == ValueOf(run, name, seq) ? seq : -1;
}

struct Report {
  uint32_t name;
  uint32_t seq;
};

// The child: writes until it is killed, reporting each committed write.
[[noreturn]] void WriteUntilKilled(const std::string& folder, int run, int reportFd) {
  SettingsOpenReport report;
  auto store = CSettingsStore::Open(folder, report);
  if (report.inMemory || report.setAside) _exit(3);
  for (uint32_t seq = 0; seq < kMaxWritesPerChild; ++seq) {
    uint32_t name = (seq * 7) % kNames;
    if (!store->Write(KeyOf(run), NameOf(name), ValueOf(run, name, seq))) _exit(4);
    Report r{name, seq};
    if (::write(reportFd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(5);
  }
  _exit(0);
}

bool ReadReport(int fd, Report& r) {
  size_t got = 0;
  while (got < sizeof r) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

class SettingsCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("settings-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SettingsCrash, EveryCommittedValueSurvivesAKillAndNoneIsHalfWritten) {
  std::random_device entropy;
  // What each run's child reported last for each name: the value that must be there.
  std::map<int, std::map<uint32_t, uint32_t>> committed;
  std::map<int, uint32_t> lastSeq;
  const int runs = Iterations();
  for (int run = 0; run < runs; ++run) {
    unsigned seed = entropy();
    SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(runs) + ", seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int killAfter = std::uniform_int_distribution<int>(1, kMostReportsBeforeKill)(random);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      WriteUntilKilled(folder_.string(), run, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    // The kill comes after a random number of reports, while the child is
    // somewhere in its next write; then the pipe is read to its end, which
    // comes when the child is gone.
    Report r{};
    int reports = 0;
    bool killed = false;
    while (ReadReport(pipeFds[0], r)) {
      committed[run][r.name] = r.seq;
      lastSeq[run] = r.seq;
      if (++reports == killAfter) {
        ::kill(child, SIGKILL);
        killed = true;
      }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(killed) << "the child ended before the kill, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    SettingsOpenReport report;
    auto store = CSettingsStore::Open(folder_.string(), report);
    ASSERT_FALSE(report.setAside) << report.reason;
    ASSERT_FALSE(report.inMemory) << report.reason;
    // Every run so far: its values are the last reported ones, or for the
    // write that was under way when the child died, that newer one.
    for (const auto& [pastRun, names] : committed) {
      for (const auto& [name, seq] : names) {
        std::optional<std::string> value = store->Read(KeyOf(pastRun), NameOf(name));
        ASSERT_TRUE(value) << KeyOf(pastRun) << " " << NameOf(name) << " was committed and is gone";
        int64_t found = SeqOfValue(*value, pastRun, name);
        ASSERT_GE(found, 0) << KeyOf(pastRun) << " " << NameOf(name) << " is half written or foreign ("
                            << value->size() << " bytes)";
        EXPECT_GE(found, static_cast<int64_t>(seq)) << "an older value came back";
        EXPECT_LE(found, static_cast<int64_t>(lastSeq[pastRun]) + 1) << "a value that was never written";
      }
      EXPECT_LE(store->Count(KeyOf(pastRun)), static_cast<int>(kNames));
    }
  }
}

}  // namespace
