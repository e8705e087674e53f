// The pdfhost program's command line, through the built binary and the built
// module: each case gives the arguments and what a user sees (exit status,
// what lands on stdout and on stderr).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kPdfhost = std::string(DRIVE_BIN_DIR) + "/pdfhost";
const std::string kPlugin = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";

struct CRun {
  bool finished = false;  // false: it was still running at the deadline and was killed
  int exitCode = -1;      // -1 when it ended by a signal
  std::string out;
  std::string err;
};

class CFd {
 public:
  explicit CFd(int fd = -1) : fd_(fd) {}
  ~CFd() { Close(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Runs pdfhost with `args`, stdin empty, and collects both outputs until it
// closes them; a bounded wait, so a hanging pdfhost fails the case.
CRun RunPdfhost(const std::vector<std::string>& args) {
  CRun run;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
  CFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  CFd errRead(errPipe[0]), errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
  std::vector<char*> argv{const_cast<char*>(kPdfhost.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, kPdfhost.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  outWrite.Close();
  errWrite.Close();
  if (spawned != 0) return run;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  run.finished = open == 0;
  if (!run.finished) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// One command line. In args, {plugin} is the built module, {config} a fresh
// configuration folder, {missing} a path where nothing is, {text} a file
// that is not a module.
struct CCliCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* stdoutHas;  // nullptr: stdout stays empty
  const char* stderrHas;  // nullptr: stderr stays empty
};

void PrintTo(const CCliCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kUsageLine = "usage: pdfhost --plugin PATH";

const CCliCase kCases[] = {
    // Help is asked for: usage on stdout, success.
    {"Help", {"--help"}, 0, kUsageLine, nullptr},
    {"ShortHelp", {"-h"}, 0, kUsageLine, nullptr},
    {"HelpAfterOtherOptions", {"--plugin", "{plugin}", "--help"}, 0, kUsageLine, nullptr},
    // Usage errors: what is wrong on stderr, then the usage; nothing started.
    {"NoArguments", {}, 2, nullptr, "pdfhost: --plugin PATH is missing\nusage: pdfhost"},
    {"UnknownOption", {"--plugin", "{plugin}", "--foo"}, 2, nullptr, "pdfhost: unknown option '--foo'\n"},
    {"OptionWithEquals", {"--dpi=96", "--plugin", "{plugin}"}, 2, nullptr, "pdfhost: unknown option '--dpi=96'\n"},
    {"StrayArgument", {"--plugin", "{plugin}", "extra"}, 2, nullptr, "pdfhost: unexpected argument 'extra'\n"},
    {"MissingValue", {"--plugin", "{plugin}", "--dpi"}, 2, nullptr, "pdfhost: --dpi needs a value\n"},
    {"DpiNotANumber", {"--plugin", "{plugin}", "--dpi", "abc"}, 2, nullptr,
     "pdfhost: --dpi needs a whole number from 48 to 960, not 'abc'\n"},
    {"DpiBeyondLong", {"--plugin", "{plugin}", "--dpi", "99999999999999999999"}, 2, nullptr,
     "--dpi needs a whole number from 48 to 960, not '99999999999999999999'"},
    {"DpiBeyondInt", {"--plugin", "{plugin}", "--dpi", "99999999999"}, 2, nullptr,
     "--dpi needs a whole number from 48 to 960, not '99999999999'"},
    {"DpiTrailingText", {"--plugin", "{plugin}", "--dpi", "96dpi"}, 2, nullptr, "not '96dpi'"},
    {"DpiLeadingSpace", {"--plugin", "{plugin}", "--dpi", " 96"}, 2, nullptr, "not ' 96'"},
    {"DpiEmpty", {"--plugin", "{plugin}", "--dpi", ""}, 2, nullptr, "not ''"},
    {"DpiNegative", {"--plugin", "{plugin}", "--dpi", "-96"}, 2, nullptr, "not '-96'"},
    {"DpiBelowRange", {"--plugin", "{plugin}", "--dpi", "47"}, 2, nullptr, "not '47'"},
    {"DpiAboveRange", {"--plugin", "{plugin}", "--dpi", "961"}, 2, nullptr, "not '961'"},
    {"DpiFraction", {"--plugin", "{plugin}", "--dpi", "96.5"}, 2, nullptr, "not '96.5'"},
    {"VersionNotHex", {"--plugin", "{plugin}", "--offer-version", "xyz"}, 2, nullptr,
     "pdfhost: --offer-version needs a hexadecimal number from 0 to 7fffffff, not 'xyz'\n"},
    {"VersionTooLarge", {"--plugin", "{plugin}", "--offer-version", "100000000"}, 2, nullptr, "not '100000000'"},
    {"VersionTrailingText", {"--plugin", "{plugin}", "--offer-version", "10000g"}, 2, nullptr, "not '10000g'"},
    {"VersionBarePrefix", {"--plugin", "{plugin}", "--offer-version", "0x"}, 2, nullptr, "not '0x'"},
    {"VersionNegative", {"--plugin", "{plugin}", "--offer-version", "-1"}, 2, nullptr, "not '-1'"},
    {"EmptyPlugin", {"--plugin", ""}, 2, nullptr, "pdfhost: --plugin needs the path of a plug-in module"},
    {"EmptyProductName", {"--plugin", "{plugin}", "--product-name", ""}, 2, nullptr,
     "pdfhost: --product-name needs a name"},
    {"EmptyConfigDir", {"--plugin", "{plugin}", "--config-dir", ""}, 2, nullptr, "pdfhost: --config-dir needs a folder"},
    {"UnusableSettingsKey", {"--plugin", "{plugin}", "--list-settings", "Google-Docs\\\\Sites"}, 2, nullptr,
     "pdfhost: --list-settings needs a key such as"},
    {"RepeatedOption", {"--plugin", "{plugin}", "--dpi", "96", "--dpi", "120"}, 2, nullptr,
     "pdfhost: --dpi is given more than once\n"},
    // Load errors: the reason on stderr, a failure status, the trace so far on stdout.
    {"MissingModule", {"--plugin", "{missing}", "--config-dir", "{config}"}, 1, "Zelto Reader starts",
     "pdfhost: the plug-in did not load: cannot load "},
    {"NotAModule", {"--plugin", "{text}", "--config-dir", "{config}"}, 1, "Zelto Reader starts",
     "pdfhost: the plug-in did not load: cannot load "},
    {"RefusedHandshake", {"--plugin", "{plugin}", "--offer-version", "8000", "--config-dir", "{config}"}, 1,
     "host offers interface 0x8000", "pdfhost: the plug-in did not load: handshake refused with interface 0x8000\n"},
    // Good command lines: the trace on stdout, nothing on stderr.
    {"Defaults", {"--plugin", "{plugin}", "--config-dir", "{config}"}, 0,
     "host objects left behind by the plug-in: 0", nullptr},
    {"LowestDpi", {"--plugin", "{plugin}", "--config-dir", "{config}", "--dpi", "48"}, 0, "(screen 48 dpi,", nullptr},
    {"HighestDpi", {"--plugin", "{plugin}", "--config-dir", "{config}", "--dpi", "960"}, 0, "(screen 960 dpi,",
     nullptr},
    {"VersionWithPrefix", {"--plugin", "{plugin}", "--config-dir", "{config}", "--offer-version", "0x20000"}, 0,
     "host offers interface 0x20000, plug-in answers 0x10000", nullptr},
    {"Trace", {"--plugin", "{plugin}", "--config-dir", "{config}", "--trace"}, 0, " host service calls so far\n",
     nullptr},
    {"RepeatedTrace", {"--plugin", "{plugin}", "--trace", "--trace"}, 2, nullptr,
     "pdfhost: --trace is given more than once\n"},
    {"EveryOption",
     {"--plugin", "{plugin}", "--demo", "--product-name", "Zelto Quorvel", "--dpi", "144", "--no-ribbon",
      "--no-file-page", "--offer-version", "10000", "--config-dir", "{config}", "--list-settings",
      "Google-Docs\\Sites", "--list-settings", "Other\\Key"},
     0, "settings under Other\\Key (0):", nullptr},
};

class HostCommandLine : public ::testing::TestWithParam<CCliCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdfhost-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "notes.txt") << "not a module\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Fill(std::string arg) const {
    const std::pair<const char*, std::string> holes[] = {{"{plugin}", kPlugin},
                                                         {"{config}", (folder_ / "config").string()},
                                                         {"{missing}", (folder_ / "none.so").string()},
                                                         {"{text}", (folder_ / "notes.txt").string()}};
    for (const auto& [hole, path] : holes)
      if (arg == hole) return path;
    return arg;
  }

  std::filesystem::path folder_;
};

TEST_P(HostCommandLine, SaysWhatIsWrongAndExitsAccordingly) {
  const CCliCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg));
  CRun run = RunPdfhost(args);
  ASSERT_TRUE(run.finished) << "pdfhost did not end within the bounded wait";
  EXPECT_EQ(run.exitCode, c.exitCode) << "stdout:\n" << run.out << "stderr:\n" << run.err;
  if (c.stdoutHas)
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
  else
    EXPECT_EQ(run.out, "");
  if (c.stderrHas)
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  else
    EXPECT_EQ(run.err, "");
  // Load errors go to stderr only.
  EXPECT_EQ(run.out.find("cannot load"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("handshake refused"), std::string::npos) << run.out;
}

// The host records its service calls only for --trace: a user's run pays
// nothing for a log it never reads.
TEST_F(HostCommandLine, RecordsServiceCallsOnlyWhenTraced) {
  for (bool traced : {false, true}) {
    std::vector<std::string> args = {"--plugin", kPlugin, "--config-dir", (folder_ / "config").string()};
    if (traced) args.push_back("--trace");
    CRun run = RunPdfhost(args);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("host service calls so far") != std::string::npos, traced) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CCliCase>& info) { return std::string(info.param.name); });

}  // namespace
