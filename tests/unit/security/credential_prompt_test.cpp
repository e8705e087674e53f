// Credential prompts: the script, and the terminal driven through a
// pseudo-terminal as a user would type.
#include "security/credential_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace security;

// Asks scripted and terminal prompts for credentials and checks the answers and the screen. In the
// terminal dialogues Ask blocks on a second thread, holding the terminal side of a
// CPseudoTerminal, while the test thread waits for each question, types the reply and joins before
// it reads the answer. When an expected question does not appear, the test types Ctrl-D, so that
// the join does not hang. The last tests give the prompt no terminal: a pipe, an invalid
// descriptor, and a child process in a session of its own.
CredentialRequest ForHost(const std::string& host) {
  CredentialRequest request;
  request.target = host;
  return request;
}

TEST(ScriptedPrompt, AnswersInOrderAndRecordsWhatItWasAsked) {
  CScriptedCredentialPrompt prompt;
  prompt.Push(CredentialAnswer(CredentialOutcome::accepted, "ann@corp", "pw1", true));
  prompt.Push(CredentialAnswer(CredentialOutcome::cancelled));

  CredentialRequest request;
  request.target = "intranet.example.com";
  request.message = "Connecting to intranet.example.com.";
  const CredentialAnswer first = prompt.Ask(request);
  EXPECT_EQ(first.outcome, CredentialOutcome::accepted);
  EXPECT_EQ(first.userName, "ann@corp");
  EXPECT_EQ(first.password, "pw1");
  EXPECT_TRUE(first.save);

  // The same request object is changed and asked again. The recorded first request must still show
  // retry as false below, so the script has to keep copies.
  request.retry = true;
  request.userName = "ann@corp";
  EXPECT_EQ(prompt.Ask(request).outcome, CredentialOutcome::cancelled);
  // Past its end the script cancels rather than inventing credentials.
  EXPECT_EQ(prompt.Ask(request).outcome, CredentialOutcome::cancelled);

  ASSERT_EQ(prompt.requests().size(), 3u);
  EXPECT_FALSE(prompt.requests()[0].retry);
  EXPECT_TRUE(prompt.requests()[1].retry);
  EXPECT_EQ(prompt.requests()[1].userName, "ann@corp");
  // Three questions were asked but two answers pushed; the third takes nothing from the queue.
  EXPECT_EQ(prompt.remaining(), 0u);
}

// A pseudo-terminal: the prompt gets the terminal side, the test types on the
// other side and reads what the screen would show.
class CPseudoTerminal {
 public:
  // The terminal side can be opened only after grantpt and unlockpt. A failing step leaves
  // terminal_ at -1, which ok() reports. O_NOCTTY keeps the test process from taking the new
  // terminal as its controlling one.
  CPseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  // The tests declare the prompt after the pseudo-terminal, so the prompt is gone before its
  // descriptor is closed here.
  ~CPseudoTerminal() {
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  CPseudoTerminal(const CPseudoTerminal&) = delete;
  CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && terminal_ >= 0; }
  int terminal() const { return terminal_; }

  // A failing ASSERT leaves only this function; the calling test carries on.
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads the screen until `text` has appeared (or five seconds pass).
  bool WaitFor(const std::string& text) {
    // Searching the collected text rather than the latest read finds a question that arrives in
    // two pieces. A round that reads data uses up one of the fifty tries too, so five seconds is
    // the upper limit.
    for (int i = 0; i < 50 && screen_.find(text, seen_) == std::string::npos; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) screen_.append(buf, static_cast<size_t>(n));
    }
    const size_t at = screen_.find(text, seen_);
    if (at == std::string::npos) return false;
    // The next search starts behind this match, so an earlier question cannot satisfy a later
    // wait. The text itself stays in screen_ for the checks on the whole screen.
    seen_ = at + text.size();
    return true;
  }

  // Whatever arrives within a short while, then the whole screen.
  const std::string& Drain() {
    pollfd p{master_, POLLIN, 0};
    // The 200 ms start afresh after each read, so this ends once the screen has been quiet that
    // long.
    while (poll(&p, 1, 200) > 0) {
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.append(buf, static_cast<size_t>(n));
    }
    return screen_;
  }

  // Reads the settings of the same terminal the prompt changes. If they cannot be read, the answer
  // is false, as if echo were off.
  bool EchoOn() const {
    termios t{};
    return tcgetattr(terminal_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string screen_;
  size_t seen_ = 0;
};

TEST(TerminalPrompt, ReadsThePasswordWithoutEcho) {
  CPseudoTerminal tty;
  ASSERT_TRUE(tty.ok());
  ASSERT_TRUE(tty.EchoOn());
  CTerminalCredentialPrompt prompt(tty.terminal());
  CredentialRequest request;
  request.target = "intranet.example.com";
  request.message = "Connecting to intranet.example.com.";
  request.offerSave = true;

  CredentialAnswer answer;
  // answer is written by this thread and may be read only after the join.
  std::thread user([&] { answer = prompt.Ask(request); });
  const bool sawUser = tty.WaitFor("User name: ");
  if (sawUser) tty.Type("ann\n");
  const bool sawPassword = tty.WaitFor("Password: ");
  // Taken between the question and the typing. The prompt has to switch echo off before it prints
  // the question, or this could still see it on.
  const bool echoOffWhileAsked = !tty.EchoOn();
  if (sawPassword) tty.Type("s3cret!\n");
  const bool sawSave = tty.WaitFor("[y/N]: ");
  if (sawSave) tty.Type("y\n");
  // One Ctrl-D for each of the three questions that may still be open; on an empty line it reads
  // as end of input.
  if (!sawUser || !sawPassword || !sawSave) tty.Type("\x04\x04\x04");  // end the prompt either way
  user.join();

  EXPECT_TRUE(sawUser && sawPassword && sawSave) << tty.Drain();
  EXPECT_TRUE(echoOffWhileAsked);
  EXPECT_EQ(answer.outcome, CredentialOutcome::accepted);
  EXPECT_EQ(answer.userName, "ann");
  EXPECT_EQ(answer.password, "s3cret!");
  EXPECT_TRUE(answer.save);
  const std::string& screen = tty.Drain();
  EXPECT_NE(screen.find("Connecting to intranet.example.com."), std::string::npos);
  EXPECT_NE(screen.find("ann"), std::string::npos);
  // Searches everything shown since the start, so an echo at any moment of the dialogue would be
  // found.
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  EXPECT_TRUE(tty.EchoOn()) << "terminal settings not restored";
}

TEST(TerminalPrompt, EnterKeepsTheRememberedNameAndRetrySaysWhy) {
  CPseudoTerminal tty;
  ASSERT_TRUE(tty.ok());
  CTerminalCredentialPrompt prompt(tty.terminal());
  CredentialRequest request;
  request.target = "intranet.example.com";
  request.userName = "ann@corp";
  request.retry = true;

  CredentialAnswer answer;
  std::thread user([&] { answer = prompt.Ask(request); });
  const bool sawUser = tty.WaitFor("User name [ann@corp]: ");
  tty.Type("\n");
  const bool sawPassword = tty.WaitFor("Password: ");
  // An empty line above accepted the name in brackets; here only the password is typed.
  tty.Type(sawPassword ? "pw\n" : "\x04\x04\x04");
  user.join();

  EXPECT_TRUE(sawUser && sawPassword) << tty.Drain();
  EXPECT_EQ(answer.outcome, CredentialOutcome::accepted);
  EXPECT_EQ(answer.userName, "ann@corp");
  EXPECT_EQ(answer.password, "pw");
  EXPECT_FALSE(answer.save);
  const std::string& screen = tty.Drain();
  // request.message was not set, so the prompt makes this line from the target.
  EXPECT_NE(screen.find("Connecting to intranet.example.com."), std::string::npos);
  EXPECT_NE(screen.find("incorrect"), std::string::npos);
  EXPECT_EQ(screen.find("[y/N]"), std::string::npos);
}

TEST(TerminalPrompt, EndOfInputCancels) {
  struct Case {
    const char* what;
    bool atPassword;
  };
  for (const Case c : {Case{"at the user name", false}, Case{"at the password", true}}) {
    SCOPED_TRACE(c.what);
    CPseudoTerminal tty;
    ASSERT_TRUE(tty.ok());
    CTerminalCredentialPrompt prompt(tty.terminal());
    // Starts as an accepted answer with a password, so the checks below pass only if Ask replaced
    // both.
    CredentialAnswer answer(CredentialOutcome::accepted, "x", "y");
    std::thread user([&] { answer = prompt.Ask(ForHost("host")); });
    tty.WaitFor("User name: ");
    if (c.atPassword) {
      tty.Type("ann\n");
      tty.WaitFor("Password: ");
    }
    tty.Type("\x04");  // Ctrl-D
    user.join();
    EXPECT_EQ(answer.outcome, CredentialOutcome::cancelled);
    EXPECT_EQ(answer.password, "");
    EXPECT_TRUE(tty.EchoOn());
  }
}

TEST(TerminalPrompt, WithoutATerminalItCancelsAndReadsNothing) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Input that would answer both questions is waiting, so a prompt that read the pipe would be
  // caught.
  ASSERT_EQ(write(pipeFds[1], "ann\npw\n", 7), 7);
  CTerminalCredentialPrompt prompt(pipeFds[0]);
  EXPECT_EQ(prompt.Ask(ForHost("host")).outcome, CredentialOutcome::cancelled);
  char buf[8] = {};
  // All seven bytes are still there: the prompt took none of them.
  EXPECT_EQ(read(pipeFds[0], buf, sizeof buf), 7);
  close(pipeFds[0]);
  close(pipeFds[1]);

  CTerminalCredentialPrompt closed(-1);
  EXPECT_EQ(closed.Ask(CredentialRequest{}).outcome, CredentialOutcome::cancelled);
}

// A process without a controlling terminal (a service, a test run) gets
// "cancelled" from the default prompt at once.
TEST(TerminalPrompt, DefaultPromptWithoutControllingTerminalCancels) {
  // Done in a child because setsid changes the session for the whole process. A forked child is
  // not a group leader, which setsid requires.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // leaves the controlling terminal behind
    CTerminalCredentialPrompt prompt;
    const CredentialAnswer answer = prompt.Ask(ForHost("host"));
    // The verdict travels as the exit status, since a gtest failure in the child would not reach
    // the parent. _exit also skips the exit handlers inherited from the test program.
    _exit(answer.outcome == CredentialOutcome::cancelled ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
