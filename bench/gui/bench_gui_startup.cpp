// bench_gui_startup: how long pdfhost takes from its start to the first frame
// of its main window drawn on the display, with the plug-in loaded and as
// the host alone (--no-plugin), medians of 7 runs each, and their ratio.
// The host plays a script of "wait-drawn" then "quit"; the time is taken when
// its "> quit" line arrives, so the unload that follows is not counted.
// Without $DISPLAY it runs itself again on a private Xvfb.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_measure.h"

namespace {

constexpr int kRuns = 7;
constexpr int kWaitMs = 60000;  // one start-up at most, on a loaded machine

// One start of pdfhost: the milliseconds to its "> quit" line, or a negative
// number when it did not get there.
double StartOnce(const std::string& config, const std::string& script, bool withPlugin) {
  int out[2];
  if (pipe(out) != 0) return -1;
  auto start = bench::Clock::now();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<const char*> argv = {PDFHOST_PATH, "--config-dir", config.c_str(), "--script", script.c_str()};
    if (!withPlugin) argv.push_back("--no-plugin");
    argv.push_back(nullptr);
    execv(PDFHOST_PATH, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  double ms = -1;
  pollfd p{out[0], POLLIN, 0};
  while (ms < 0 && poll(&p, 1, kWaitMs) > 0) {
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.find("> quit\n") != std::string::npos) ms = bench::Seconds(start) * 1000;
  }
  if (ms < 0) kill(child, SIGKILL);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (argc > 1) {
      std::printf("gui_startup_ms: failed (no display came up)\n");
      return 0;
    }
    execl(WITH_XVFB_PATH, WITH_XVFB_PATH, argv[0], "--on-xvfb", static_cast<char*>(nullptr));
    std::printf("gui_startup_ms: failed (cannot start %s)\n", WITH_XVFB_PATH);
    return 0;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-gui-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::printf("gui_startup_ms: failed (no temporary folder)\n");
    return 0;
  }
  std::filesystem::path folder = pattern;
  std::string script = (folder / "startup.script").string();
  std::ofstream(script) << "wait-drawn\nquit\n";
  std::vector<double> with, without;
  bool ok = true;
  // Alternating, so that a busy moment of the machine falls on both.
  for (int i = 0; i < kRuns && ok; ++i) {
    double a = StartOnce((folder / "with").string(), script, true);
    double b = StartOnce((folder / "without").string(), script, false);
    ok = a >= 0 && b >= 0;
    with.push_back(a);
    without.push_back(b);
  }
  std::filesystem::remove_all(folder);
  if (!ok) {
    std::printf("gui_startup_ms: failed (pdfhost did not draw its window and quit)\n");
    return 0;
  }
  double w = bench::Median(with), wo = bench::Median(without);
  std::printf("gui_startup_runs: %d\n", kRuns);
  std::printf("gui_startup_ms: %.1f\n", w);
  std::printf("gui_startup_no_plugin_ms: %.1f\n", wo);
  std::printf("gui_startup_ratio_vs_no_plugin: %.3f (goal <= 1.2)\n", w / wo);
  return 0;
}
