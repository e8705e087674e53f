/*
 * Waits on a loopback port for the browser's redirect and reports one outcome to a handler. Start
 * opens the socket and a wake descriptor and starts a thread; Run polls both and passes
 * connections one at a time to Serve, which reads the request head, has ReadLoopbackRequest judge
 * it and sends a page back. A request that is no answer to the sign-in leaves the loop running; an
 * answer, the time limit, too many connections, a poll error or Stop ends it through Finish. The
 * handler runs on that thread, so it must not call Stop, which joins it.
 */
#include "signin/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signin/oauth_request.h"

namespace {

using Clock = std::chrono::steady_clock;

// A past deadline gives 0, because poll takes a negative timeout as waiting without end; the cap
// of 1 << 30 keeps the value within an int.
int MillisecondsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the host's process, and
    // MSG_DONTWAIT makes a full send buffer fail at once instead of holding up the thread.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a client that does not read loses the page, nothing else
    sent += static_cast<size_t>(n);
  }
}

void Answer(int fd, int status, const char* reason, const std::string& title, const std::string& text) {
  std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head>\n<body><h1>" + title + "</h1>\n<p id=\"message\">" + text +
                     "</p></body></html>\n";
  SendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                  "Connection: close\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Reads a request head (up to the blank line) within the limits; false for
// a client that was too slow, sent too much, or closed first.
bool ReadHead(int fd, size_t limit, Clock::time_point end, std::string& head) {
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
    // The recv below stops at the limit: with a limit of 4096 and 4000 bytes held, it takes at
    // most 96. A head of exactly the limit is therefore how Serve recognises one that is too
    // large.
    if (head.size() >= limit) return false;
    pollfd p{fd, POLLIN, 0};
    // The deadline covers the whole head, so a client that sends a byte now and then gains no
    // time.
    int ready = ::poll(&p, 1, MillisecondsLeft(end));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - head.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool CLoopbackListener::Start(const std::string& state, const LoopbackLimits& limits, DoneHandler done, int* error) {
  Stop();
  auto fail = [&] {
    // Read before the closes, which may change errno.
    if (error) *error = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    return false;
  };
  // Non-blocking, because a client may vanish between poll and accept4; a blocking accept4 would
  // then wait where neither the deadline nor Stop reaches it.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return fail();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads it back for RedirectUri.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return fail();
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail();
  port_ = ntohs(address.sin_port);
  state_ = state;
  limits_ = limits;
  done_ = std::move(done);
  finished_ = false;
  // Run reads the members set above without a lock, so they must be complete before the thread
  // starts.
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Wakes the thread, joins it and only then closes the descriptors, so that it cannot poll a closed
// one. While a client is being served, the join may last until that connection's deadline. A
// repeated call finds nothing left to do.
void CLoopbackListener::Stop() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

std::string CLoopbackListener::RedirectUri() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Closes the port before the handler runs, so no further connection is taken, and the exchange
// lets only the first call report an outcome.
void CLoopbackListener::Finish(LoopbackOutcome outcome) {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  if (finished_.exchange(true)) return;
  if (done_) done_(outcome);
}

void CLoopbackListener::Run() {
  const Clock::time_point end = Clock::now() + limits_.overall;
  for (int accepted = 0;;) {
    if (accepted >= limits_.maxConnections) {
      LoopbackOutcome outcome;
      outcome.error = "too many connections";
      return Finish(outcome);
    }
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = ::poll(p, 2, MillisecondsLeft(end));
    if (ready < 0 && errno == EINTR) continue;
    // Tested before the timeout and the listening socket, so a stop wins over a connection that is
    // already waiting.
    if (p[1].revents) {
      LoopbackOutcome outcome;
      outcome.kind = LoopbackOutcome::Kind::stopped;
      return Finish(outcome);
    }
    if (ready == 0) {
      LoopbackOutcome outcome;
      outcome.kind = LoopbackOutcome::Kind::timedOut;
      return Finish(outcome);
    }
    if (ready < 0) {
      LoopbackOutcome outcome;
      outcome.error = std::strerror(errno);
      return Finish(outcome);
    }
    int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++accepted;
    // The earlier deadline holds: with 2 seconds of the overall wait left and 10 allowed per
    // connection, the client gets 2.
    bool answered = Serve(connection, std::min(end, Clock::now() + limits_.perConnection));
    ::close(connection);
    if (answered) return;
  }
}

// Judges a request head without touching a socket. A malformed request line or a target other than
// the redirect leaves answered unset, so a browser's stray request does not end the wait. Once the
// target is the redirect, answered is set, whether it brought a code, an error or the wrong state.
LoopbackReply ReadLoopbackRequest(const std::string& head, const std::string& redirectUri, const std::string& state) {
  auto page = [](int status, const char* reason, const char* title, const char* text) {
    LoopbackReply reply;
    reply.status = status;
    reply.reason = reason;
    reply.title = title;
    reply.text = text;
    return reply;
  };
  static constexpr const char kNotUnderstood[] = "This is not a request this page understands.";
  std::string line = head.substr(0, head.find_first_of("\r\n"));
  // In "GET /?code=a&state=b HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
  // characters from 4 on.
  size_t firstSpace = line.find(' ');
  size_t secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
  if (secondSpace == std::string::npos || line.compare(secondSpace + 1, 5, "HTTP/") != 0)
    return page(400, "Bad Request", "Bad request", kNotUnderstood);
  std::string method = line.substr(0, firstSpace);
  std::string target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  // The target is appended to the redirect address, which ends in the port: without the slash, a
  // target of "1" would turn port 4000 into 40001.
  if (target.empty() || target[0] != '/') return page(400, "Bad Request", "Bad request", kNotUnderstood);
  std::optional<OAuthRedirect> redirect = ReadOAuthRedirect(redirectUri + target, redirectUri);
  if (method != "GET" || !redirect) return page(404, "Not Found", "Not found", "There is nothing here.");

  LoopbackReply reply;
  LoopbackOutcome outcome;
  outcome.requestLine = line;
  // The state is compared first, so neither an error nor a code from another sign-in is taken up.
  if (!redirect->state || *redirect->state != state) {
    outcome.kind = LoopbackOutcome::Kind::refused;
    outcome.error = "state";
    reply = page(400, "Bad Request", "Sign-in failed",
                 "This answer does not belong to the sign-in that was started. Nothing was changed; start the "
                 "sign-in again from the application.");
  } else if (redirect->error) {
    outcome.kind = *redirect->error == "access_denied" ? LoopbackOutcome::Kind::denied : LoopbackOutcome::Kind::refused;
    outcome.error = *redirect->error;
    reply = page(200, "OK", "Sign-in cancelled",
                 "Access was not granted. You can close this window and go back to the application.");
  } else if (!redirect->code || redirect->code->empty()) {
    outcome.kind = LoopbackOutcome::Kind::refused;
    outcome.error = "code";
    reply = page(400, "Bad Request", "Sign-in failed", "The answer carried no authorization code.");
  } else {
    outcome.kind = LoopbackOutcome::Kind::code;
    outcome.code = *redirect->code;
    reply = page(200, "OK", "Signed in", "You can close this window and go back to the application.");
  }
  reply.answered = true;
  reply.outcome = std::move(outcome);
  return reply;
}

bool CLoopbackListener::Serve(int connection, Clock::time_point end) {
  std::string head;
  if (!ReadHead(connection, limits_.maxHeadBytes, end, head)) {
    // Only a head that is too large gets a page; a client that was slow or closed early is just
    // disconnected.
    if (head.size() >= limits_.maxHeadBytes)
      Answer(connection, 431, "Request Header Fields Too Large", "Request too large", "The request was too large.");
    return false;
  }
  LoopbackReply reply = ReadLoopbackRequest(head, RedirectUri(), state_);
  Answer(connection, reply.status, reply.reason, reply.title, reply.text);
  if (!reply.answered) return false;
  ::shutdown(connection, SHUT_WR);
  // Reported last, so the page has been handed to the socket before the handler lets the dialog
  // close.
  Finish(std::move(reply.outcome));
  return true;
}
