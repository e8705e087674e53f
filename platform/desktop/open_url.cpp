/*
 * Checks a web address, builds an argument vector from $BROWSER and spawns that program without
 * waiting for it. The ids of the started processes, and the latest one, sit in function-local
 * statics guarded by one mutex. OpenUrl first collects children that have ended, then validates
 * the address, builds the vector and spawns; an id is recorded only after the spawn succeeded.
 */
#include "desktop/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

extern char** environ;

namespace desktop {
namespace {

std::mutex& ChildrenMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<pid_t>& Children() {
  static std::vector<pid_t> children;
  return children;
}
int& LastChild() {
  static int last = 0;
  return last;
}

// Children that have finished are collected, so none stays a zombie for long.
void ReapFinished() {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  auto& children = Children();
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    pid_t done = ::waitpid(*it, &status, WNOHANG);
    // waitpid gives 0 while the child still runs, so it stays listed. ECHILD means it was already
    // waited for elsewhere; its id must go too, or it would stay in the list for good.
    if (done == *it || (done < 0 && errno == ECHILD)) {
      it = children.erase(it);
    } else {
      ++it;
    }
  }
}

bool UsableAddress(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::vector<std::string> BrowserArguments(const char* browserVariable, const std::string& url) {
  std::string command = browserVariable ? browserVariable : "";
  command = command.substr(0, command.find(':'));
  std::vector<std::string> args;
  std::istringstream words(command);
  for (std::string word; words >> word;) args.push_back(word);
  if (args.empty()) args.push_back("xdg-open");
  bool placed = false;
  // Index 0 is the program and takes no address: "viewer --tab=%s" puts the address after
  // "--tab=", while a plain "viewer" gets it appended.
  for (size_t i = 1; i < args.size(); ++i) {
    if (size_t at = args[i].find("%s"); at != std::string::npos) {
      args[i].replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed) args.push_back(url);
  return args;
}

int OpenUrl(const std::string& url) {
  ReapFinished();
  if (!UsableAddress(url)) return EINVAL;
  std::vector<std::string> args = BrowserArguments(std::getenv("BROWSER"), url);
  std::vector<char*> argv;
  // argv borrows the buffers of args, so args must stay unchanged until the spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions)) return e;
  // The browser reads nothing of ours.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return result;
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  Children().push_back(pid);
  LastChild() = pid;
  return 0;
}

int LastBrowserProcess() {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  return LastChild();
}

}  // namespace desktop
