/*
 * Runs loopback servers for network tests, each on a port the kernel picks. CTestServer wraps an
 * httplib server whose accept loop runs on its own thread, while CFixedReplyServer drives a raw
 * socket from a polling thread and keeps the request heads under a mutex. Both destructors end
 * their loop before joining the thread.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace nettest {

namespace {

// Port 0 asks the kernel for a free port, which PortOf reads back afterwards.
int BoundSocket(bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && listen(fd, 8) != 0)) {
    std::fprintf(stderr, "test server: cannot bind a loopback socket\n");
    std::abort();
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

// The client keeps connections open; a short keep-alive lets stop() return
// soon after the test, and a high count keeps one connection for many requests.
CTestServer::CTestServer() : server_(std::make_unique<httplib::Server>()) { Configure(); }

CTestServer::CTestServer(const CIssued& identity)
    : server_(std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get())) {
  Configure();
}

void CTestServer::Configure() {
  server_->set_keep_alive_timeout(1);
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);
}

CTestServer::~CTestServer() {
  server_->stop();
  // No thread exists if the server was never started or its bind failed, hence the check. The join
  // comes after stop(), which makes listen_after_bind return.
  if (thread_.joinable()) thread_.join();
}

int CTestServer::Start() {
  int port = TryStart("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "test server: bind failed\n");
    std::abort();
  }
  return port;
}

int CTestServer::TryStart(const std::string& address) {
  port_ = server_->bind_to_any_port(address);
  if (port_ <= 0) return -1;
  // The socket listens from here on, so a client may connect before the
  // accept loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a running loop, so wait for it (bounded).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return port_;
}

// The socket is bound but never listens, so a connection attempt is refused, not queued.
int UnusedPort() {
  int fd = BoundSocket(false);
  int port = PortOf(fd);
  close(fd);
  return port;
}

CSilentListener::CSilentListener() : fd_(BoundSocket(true)), port_(PortOf(fd_)) {}

CSilentListener::~CSilentListener() { close(fd_); }

// Members are initialised in declaration order and thread_ is declared last, so the socket, flag,
// mutex and list all exist before Serve runs.
CFixedReplyServer::CFixedReplyServer(std::string reply)
    : reply_(std::move(reply)), fd_(BoundSocket(true)), port_(PortOf(fd_)), thread_([this] { Serve(); }) {}

CFixedReplyServer::~CFixedReplyServer() {
  // Serve wakes at least every 50 ms while idle and then sees the flag. The socket is closed after
  // the join, so the loop never polls a closed descriptor.
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::vector<std::string> CFixedReplyServer::Heads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void CFixedReplyServer::Serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) continue;
    std::string head;
    char buffer[4096];
    // Read the head, bounded in time and size.
    for (int tries = 0; tries < 100 && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536; ++tries) {
      pollfd readable{client, POLLIN, 0};
      if (poll(&readable, 1, 50) <= 0) continue;
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the reply is sent, so a client that has its answer will find its head in
      // Heads(). Text after the blank line is cut off; without a blank line, find gives npos and
      // all that was read is kept, even if empty.
      heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with SIGPIPE.
    send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    shutdown(client, SHUT_WR);
    close(client);
  }
}

}  // namespace nettest
