// The scripted and the terminal credential prompts.
#include "security/credential_prompt.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace security {
namespace {

// Longest user name and password taken from the terminal; the rest of a
// longer line is read and dropped.
constexpr size_t kMaxUserName = 513;
constexpr size_t kMaxPassword = 256;

void Wipe(std::string& s) {
  s.resize(s.capacity());
  sodium_memzero(s.data(), s.size());
  s.clear();
}

void Say(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// One line without its end; empty optional at end of input.
std::optional<std::string> ReadLine(int fd, size_t maxLength) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!line.empty()) return line;  // the last line had no end
      Wipe(line);
      return std::nullopt;
    }
    if (c == '\n') return line;
    if (c != '\r' && line.size() < maxLength) line += c;
  }
}

// Turns echo off for its lifetime, putting the old settings back after.
class CNoEcho {
 public:
  explicit CNoEcho(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL;
    // Type-ahead typed while echo was still on is dropped with it.
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~CNoEcho() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  CNoEcho(const CNoEcho&) = delete;
  CNoEcho& operator=(const CNoEcho&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

CredentialAnswer::~CredentialAnswer() { Wipe(password); }

CredentialAnswer CScriptedCredentialPrompt::Ask(const CredentialRequest& request) {
  requests_.push_back(request);
  if (script_.empty()) return CredentialAnswer(CredentialOutcome::cancelled);
  CredentialAnswer answer = std::move(script_.front());
  script_.pop_front();
  return answer;
}

CTerminalCredentialPrompt::CTerminalCredentialPrompt() {
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  owned_ = fd_ >= 0;
}

CTerminalCredentialPrompt::CTerminalCredentialPrompt(int fd) : fd_(fd) {}

CTerminalCredentialPrompt::~CTerminalCredentialPrompt() {
  if (owned_) close(fd_);
}

CredentialAnswer CTerminalCredentialPrompt::Ask(const CredentialRequest& request) {
  if (fd_ < 0 || !isatty(fd_)) return CredentialAnswer(CredentialOutcome::cancelled);

  std::string intro = request.message.empty() ? "Connecting to " + request.target + "." : request.message;
  if (request.retry) intro += "\nThe user name or password is incorrect.";
  Say(fd_, intro + "\n");

  Say(fd_, request.userName.empty() ? "User name: " : "User name [" + request.userName + "]: ");
  std::optional<std::string> user = ReadLine(fd_, kMaxUserName);
  if (!user) {
    Say(fd_, "\n");
    return CredentialAnswer(CredentialOutcome::cancelled);
  }
  if (user->empty()) *user = request.userName;

  std::optional<std::string> password;
  {
    CNoEcho quiet(fd_);
    // Never read a password that the terminal would show.
    if (!quiet.active()) return CredentialAnswer(CredentialOutcome::failed);
    Say(fd_, "Password: ");
    password = ReadLine(fd_, kMaxPassword);
  }
  if (!password) {
    Say(fd_, "\n");
    return CredentialAnswer(CredentialOutcome::cancelled);
  }

  bool save = false;
  if (request.offerSave) {
    Say(fd_, "Remember these credentials? [y/N]: ");
    std::optional<std::string> reply = ReadLine(fd_, 16);
    if (!reply) {
      Wipe(*password);
      Say(fd_, "\n");
      return CredentialAnswer(CredentialOutcome::cancelled);
    }
    save = *reply == "y" || *reply == "Y" || *reply == "yes" || *reply == "Yes";
  }
  CredentialAnswer answer(CredentialOutcome::accepted, std::move(*user), std::move(*password), save);
  Wipe(*password);
  return answer;
}

}  // namespace security
