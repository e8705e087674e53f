// The loopback listener of a browser sign-in (RFC 8252): a socket on
// 127.0.0.1 at a free port that waits, on a thread of its own, for the one
// request the browser makes when Google redirects it back with the answer.
//
// Rules and bounds
//   - It listens on the IPv4 loopback literal, never "localhost" (a name
//     can resolve elsewhere, and some firewalls treat it differently).
//   - Connections are taken one at a time, at most `maxConnections` in all;
//     each gets `perConnection` to send a request head of at most
//     `maxHeadBytes`. A slow, oversized or garbage request is answered (when
//     it can be) and closed, and the listener goes on waiting.
//   - The first GET of the redirect path ("/") that carries a code or an
//     error is the answer, whatever it says: a state that is not ours, a
//     missing code or Google's refusal all end the sign-in. The browser is
//     told the outcome in a small page; the socket is closed before the
//     owner hears of it, so a second request finds nobody listening.
//   - Other paths (a browser asks for /favicon.ico) get 404 and change nothing.
//   - The whole wait ends after `overall`, or when Stop is called.
// The owner hears the outcome exactly once, on the listener's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

struct LoopbackLimits {
  int maxConnections = 32;
  size_t maxHeadBytes = 8192;
  std::chrono::milliseconds perConnection{5000};
  std::chrono::milliseconds overall{300000};
};

struct LoopbackOutcome {
  enum class Kind { code, denied, refused, timedOut, stopped, failed };
  Kind kind = Kind::failed;
  std::string code;          // for Kind::code
  std::string error;         // Google's error, or why the answer was refused
  std::string requestLine;   // "GET /?state=...&code=... HTTP/1.1", as it came
};

// What the listener does with one request head: the page it answers and,
// when the request carried the sign-in's answer, the outcome its owner hears.
struct LoopbackReply {
  int status = 400;
  const char* reason = "Bad Request";
  const char* title = "";
  const char* text = "";
  bool answered = false;  // the request was the redirect: the wait ends with `outcome`
  LoopbackOutcome outcome;
};
// Reads the request line of `head` as the listener at `redirectUri` waiting
// for the answer to the request whose state is `state`.
LoopbackReply ReadLoopbackRequest(const std::string& head, const std::string& redirectUri, const std::string& state);

class CLoopbackListener {
 public:
  using DoneHandler = std::function<void(const LoopbackOutcome&)>;

  CLoopbackListener() = default;
  ~CLoopbackListener() { Stop(); }
  CLoopbackListener(const CLoopbackListener&) = delete;
  CLoopbackListener& operator=(const CLoopbackListener&) = delete;

  // Binds 127.0.0.1:0 and starts waiting for the answer to the request whose
  // state is `state`. False (with errno's value in `error`) when no socket
  // could be had.
  bool Start(const std::string& state, const LoopbackLimits& limits, DoneHandler done, int* error = nullptr);
  // Ends the wait (the handler hears "stopped" unless it heard something
  // else) and joins the thread. Safe to call more than once.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>": the redirect address of this sign-in.
  std::string RedirectUri() const;

 private:
  void Run();
  // Serves one connection; true when it carried the answer.
  bool Serve(int connection, std::chrono::steady_clock::time_point end);
  void Finish(LoopbackOutcome outcome);

  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd that Stop signals
  int port_ = 0;
  std::string state_;
  LoopbackLimits limits_;
  DoneHandler done_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
