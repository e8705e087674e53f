// Running the built pdfhost: posix_spawn with its outputs on pipes, read with poll until a deadline.
#include "pdfhost_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

// Starts a child process with an empty stdin and its stdout and stderr on two pipes, then drains
// both pipes in one poll loop until they end or 60 seconds have passed. RunPdfhost only supplies
// the pdfhost path; RunProgram does the work. The parent has to close its own write ends after the
// spawn, because a pipe reports its end only when no writer is left. The child is reaped last, so
// the exit code is known after the outputs are.
extern char** environ;

namespace hostcli {
namespace {

// Owns one descriptor, with -1 for none, so an explicit Close followed by the destructor closes it
// once and the early returns release the pipes.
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

}  // namespace

const std::string kPdfhost = std::string(DRIVE_BIN_DIR) + "/pdfhost";
const std::string kPlugin = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";

CRun RunPdfhost(const std::vector<std::string>& args, Display display) { return RunProgram(kPdfhost, args, display); }

CRun RunProgram(const std::string& program, const std::vector<std::string>& args, Display display) {
  CRun run;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
  CFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  CFd errRead(errPipe[0]), errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps descriptors 1 and 2 while the pipe's
  // original ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (display == Display::kInherited || std::string_view(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
  env.push_back(nullptr);
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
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
        // poll skips an entry with a negative descriptor, so the other pipe can still be waited
        // for.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  run.finished = open == 0;
  // The kill must come before waitpid, which has no time limit of its own.
  if (!run.finished) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace hostcli
