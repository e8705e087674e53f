// Credential prompts: asking the user for a user name and a password for a
// server that demands them.
//
// A prompt is shown for one target (the server's host name) with a message
// ("Connecting to intranet.example.com."), may be pre-filled with the user
// name entered last time, says so when it is shown again after a rejected
// pair, and may offer to save the pair. It answers with the pair, or that the
// user cancelled, or that no prompt could be shown at all (failed), which is
// not the same as a cancellation.
//
// Implementations: a scripted one for tests, and one on the controlling
// terminal that reads the password without echo. A GUI one comes with the
// window system. Prompts are modal: Ask returns when the user is done.
// Passwords are wiped from memory when an answer is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace security {

struct CredentialRequest {
  std::string target;          // the server's host name
  std::string message;         // the text shown above the fields
  std::string userName;        // pre-filled user name, may be empty
  bool retry = false;          // the previous pair was rejected
  bool offerSave = false;      // show a "save" choice
  uintptr_t ownerWindow = 0;   // the window a dialog prompt is modal to; 0 for none
};

enum class CredentialOutcome { accepted, cancelled, failed };

struct CredentialAnswer {
  CredentialOutcome outcome = CredentialOutcome::failed;
  std::string userName;
  std::string password;
  bool save = false;

  CredentialAnswer() = default;
  CredentialAnswer(CredentialOutcome o, std::string user = {}, std::string pass = {}, bool keep = false)
      : outcome(o), userName(std::move(user)), password(std::move(pass)), save(keep) {}
  CredentialAnswer(const CredentialAnswer&) = default;
  CredentialAnswer& operator=(const CredentialAnswer&) = default;
  CredentialAnswer(CredentialAnswer&&) noexcept = default;
  CredentialAnswer& operator=(CredentialAnswer&&) noexcept = default;
  ~CredentialAnswer();
};

class CCredentialPrompt {
 public:
  virtual ~CCredentialPrompt() = default;
  virtual CredentialAnswer Ask(const CredentialRequest& request) = 0;
};

// Answers from a script, in order, and keeps every request it was asked.
// When the script has run out it answers "cancelled".
class CScriptedCredentialPrompt : public CCredentialPrompt {
 public:
  void Push(CredentialAnswer answer) { script_.push_back(std::move(answer)); }
  CredentialAnswer Ask(const CredentialRequest& request) override;

  const std::vector<CredentialRequest>& requests() const { return requests_; }
  size_t remaining() const { return script_.size(); }

 private:
  std::deque<CredentialAnswer> script_;
  std::vector<CredentialRequest> requests_;
};

// Asks on a terminal. The default one opens the controlling terminal
// (/dev/tty); without one every answer is "cancelled", so a program without a
// terminal never waits for input that cannot come. The password is read with
// echo off and the terminal's settings are put back afterwards. End of input
// (Ctrl-D) cancels.
class CTerminalCredentialPrompt : public CCredentialPrompt {
 public:
  CTerminalCredentialPrompt();
  // Uses `fd` (kept open by the caller) when it is a terminal.
  explicit CTerminalCredentialPrompt(int fd);
  ~CTerminalCredentialPrompt() override;
  CTerminalCredentialPrompt(const CTerminalCredentialPrompt&) = delete;
  CTerminalCredentialPrompt& operator=(const CTerminalCredentialPrompt&) = delete;

  CredentialAnswer Ask(const CredentialRequest& request) override;

 private:
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace security
