#include "emu_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace emu {

CWireState& CurrentWire() {
  thread_local CWireState state;
  return state;
}

bool IsControlPath(const std::string& path) { return path.rfind("/_emulator/", 0) == 0; }
bool IsUploadPath(const std::string& path) { return path.rfind("/upload/", 0) == 0; }

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kNoLimit = static_cast<size_t>(-1);
constexpr size_t kReadPiece = 16 * 1024;

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MsUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms + 1, INT_MAX));
}

enum class CTarget { service, upload, control };

// Where a head stands as its bytes arrive; kept between reads so a head
// that trickles in is scanned once.
struct CHeadScan {
  enum class State { incomplete, complete, tooLarge } state = State::incomplete;
  size_t scanned = 0;    // bytes looked at
  size_t lineStart = 0;  // offset of the line being read
  size_t lines = 0;      // request line and fields seen
  size_t length = 0;     // complete: bytes of the head; tooLarge: bytes httplib may read
  CTarget target = CTarget::service;
};

// Lines end at LF; a line holding only CRLF (or LF) after the request line
// ends the head. A head past its byte or field bound is cut where the bound
// falls, so the parser fails there and never buffers the rest.
void ScanHead(const std::string& in, const CServerLimits& limits, CHeadScan& scan) {
  while (scan.state == CHeadScan::State::incomplete && scan.scanned < in.size()) {
    size_t i = scan.scanned++;
    if (i >= limits.headMaxBytes) {
      scan.state = CHeadScan::State::tooLarge;
      scan.length = limits.headMaxBytes;
      return;
    }
    if (in[i] != '\n') continue;
    size_t lineLength = i + 1 - scan.lineStart;
    if (scan.lines == 0) {
      // "METHOD target HTTP/1.1": the target files the request with a pool and a body bound.
      size_t sp = in.find(' ', scan.lineStart);
      size_t end = sp == std::string::npos ? i : in.find(' ', sp + 1);
      std::string target =
          sp == std::string::npos || sp > i ? "" : in.substr(sp + 1, std::min(end, i) - sp - 1);
      scan.target = IsControlPath(target) ? CTarget::control
                    : IsUploadPath(target) ? CTarget::upload
                                           : CTarget::service;
    } else if (lineLength == 1 || (lineLength == 2 && in[scan.lineStart] == '\r')) {
      scan.state = CHeadScan::State::complete;
      scan.length = i + 1;
      return;
    } else if (scan.lines > limits.headMaxFields) {
      scan.state = CHeadScan::State::tooLarge;
      scan.length = scan.lineStart;
      return;
    }
    ++scan.lines;
    scan.lineStart = i + 1;
  }
}

// One client connection. The waiting thread or one worker owns it at a time.
struct CConnection {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool headStarted = false;
  bool wantWrite = false;  // the TLS layer waits to write before it can go on
  bool shutDown = false;   // close_notify went out
  unsigned epoch = 0;
  size_t requests = 0;
  std::string in;  // bytes received and not yet read by httplib
  CHeadScan scan;
  Clock::time_point deadline;

  ~CConnection() {
    if (ssl) {
      if (!shutDown) SSL_shutdown(ssl);  // close_notify, best effort on a non-blocking socket
      SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
  }

  // Ends the connection so that an answer sent before the request was read
  // whole still reaches the peer: closing with unread input resets the
  // connection, and the reset can destroy the answer before the peer reads
  // it. Reads and drops what still comes, within bounds.
  void Linger(double seconds, size_t maxBytes) {
    if (ssl) SSL_shutdown(ssl);
    shutDown = true;
    shutdown(fd, SHUT_WR);
    Clock::time_point limit = After(seconds);
    char buf[kReadPiece];
    size_t dropped = 0;
    while (dropped < maxBytes) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, MsUntil(limit)) <= 0) break;
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (r > 0) dropped += static_cast<size_t>(r);
    }
  }

  // > 0 bytes, 0 at the end of the stream, -1 when nothing is there yet
  // (wantWrite says which way to wait), -2 on an error.
  ssize_t ReadSome(char* buf, size_t n) {
    wantWrite = false;
    if (ssl) {
      ERR_clear_error();
      int r = SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(n, INT_MAX)));
      if (r > 0) return r;
      switch (SSL_get_error(ssl, r)) {
        case SSL_ERROR_WANT_READ: return -1;
        case SSL_ERROR_WANT_WRITE: wantWrite = true; return -1;
        case SSL_ERROR_ZERO_RETURN: return 0;
        default: return -2;
      }
    }
    ssize_t r = recv(fd, buf, n, 0);
    if (r >= 0) return r;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
  }

  ssize_t WriteSome(const char* buf, size_t n) {
    wantWrite = true;
    if (ssl) {
      ERR_clear_error();
      int r = SSL_write(ssl, buf, static_cast<int>(std::min<size_t>(n, INT_MAX)));
      if (r > 0) return r;
      switch (SSL_get_error(ssl, r)) {
        case SSL_ERROR_WANT_READ: wantWrite = false; return -1;
        case SSL_ERROR_WANT_WRITE: return -1;
        default: return -2;
      }
    }
    ssize_t r = send(fd, buf, n, MSG_NOSIGNAL);
    if (r >= 0) return r;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
  }

  // Waits until the socket is ready the way the last call asked, at most until limit.
  bool Wait(Clock::time_point limit) {
    pollfd p{fd, static_cast<short>(wantWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
      int r = poll(&p, 1, MsUntil(limit));
      if (r > 0) return true;
      if (r == 0 || errno != EINTR) return false;
    }
  }

  void StartNextRequest() {
    headStarted = false;
    scan = CHeadScan{};
  }
};

std::string AddressText(const sockaddr_storage& a, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  port = 0;
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  return text;
}

// What httplib reads a request from and writes its answer to: the head is
// already buffered; the body is read with the request's deadline and bound.
class CConnectionStream : public httplib::Stream {
 public:
  CConnectionStream(CConnection& conn, const CServerLimits& limits, Clock::time_point bodyDeadline,
                    CWireState& wire)
      : conn_(conn), limits_(limits), bodyDeadline_(bodyDeadline), wire_(wire) {
    if (conn.scan.state == CHeadScan::State::tooLarge) {
      deliverLimit_ = conn.scan.length;
      headLength_ = kNoLimit;
    } else {
      headLength_ = conn.scan.length;
    }
  }

  bool is_readable() const override {
    return at_ < conn_.in.size() || (conn_.ssl && SSL_pending(conn_.ssl) > 0);
  }
  bool is_writable() const override { return !broken_; }

  ssize_t read(char* ptr, size_t size) override {
    if (broken_ || (deliverLimit_ != kNoLimit && given_ >= deliverLimit_)) return -1;
    if (given_ >= headLength_) {
      uint64_t bodyGiven = given_ - headLength_;
      if (bodyGiven >= wire_.bodyLimit) {
        wire_.bodyTooLarge = true;
        return -1;
      }
      size = static_cast<size_t>(std::min<uint64_t>(size, wire_.bodyLimit - bodyGiven));
    } else {
      size = std::min(size, headLength_ - given_);
    }
    if (deliverLimit_ != kNoLimit) size = std::min(size, deliverLimit_ - given_);
    if (at_ == conn_.in.size()) {
      conn_.in.clear();
      at_ = 0;
      ssize_t r = Fill();
      if (r <= 0) return r;
    }
    size_t n = std::min(size, conn_.in.size() - at_);
    memcpy(ptr, conn_.in.data() + at_, n);
    at_ += n;
    given_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    if (wire_.dropAnswer) broken_ = true;
    Clock::time_point limit = After(limits_.ioTimeout);
    while (done < size && !broken_) {
      ssize_t n = conn_.WriteSome(ptr + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        limit = After(limits_.ioTimeout);
      } else if (n == -2 || !conn_.Wait(limit)) {
        broken_ = true;
      }
    }
    return broken_ ? -1 : static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getpeername(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = AddressText(a, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(conn_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = AddressText(a, port);
  }
  socket_t socket() const override { return conn_.fd; }

  bool Broken() const { return broken_; }
  // Leaves what httplib did not read (a pipelined request) for the next one.
  void KeepUnread() { conn_.in.erase(0, at_); }

 private:
  // Reads more of the body: until the body's deadline, and never waiting
  // longer than ioTimeout for the next piece.
  ssize_t Fill() {
    for (;;) {
      conn_.in.resize(kReadPiece);
      ssize_t n = conn_.ReadSome(conn_.in.data(), kReadPiece);
      conn_.in.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (n >= 0) return n;
      if (n == -2) {
        broken_ = true;
        return -1;
      }
      if (!conn_.Wait(std::min(bodyDeadline_, After(limits_.ioTimeout)))) {
        wire_.timedOut = true;
        return -1;
      }
    }
  }

  CConnection& conn_;
  const CServerLimits& limits_;
  Clock::time_point bodyDeadline_;
  CWireState& wire_;
  size_t headLength_ = 0;
  size_t deliverLimit_ = kNoLimit;
  size_t at_ = 0;          // next byte of conn_.in to give
  uint64_t given_ = 0;     // bytes given to httplib for this request
  bool broken_ = false;
};

}  // namespace

class CEmuServer::CImpl {
 public:
  CImpl(CEmuServer& server, const CServerLimits& limits)
      : server_(server),
        limits_(limits),
        servicePool_(static_cast<size_t>(std::max(1, limits.workers))),
        controlPool_(static_cast<size_t>(std::max(1, limits.controlWorkers))),
        waitingCap_(WaitingCap(limits.maxWaiting)) {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wakeFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &e);
    waiter_ = std::thread([this] { WaitLoop(); });
  }

  ~CImpl() {
    Shutdown(-1);
    if (tls_) SSL_CTX_free(tls_);
    close(wakeFd_);
    close(epollFd_);
  }

  bool UseTls(const std::string& chain, const std::string& key, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
      error = "cannot make a TLS context";
      return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(ctx, chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      SSL_CTX_free(ctx);
      error = "cannot load " + chain + " and " + key;
      return false;
    }
    tls_ = ctx;
    return true;
  }

  // A new connection from the listener.
  void Accept(int fd) {
    auto conn = std::make_shared<CConnection>();
    conn->fd = fd;
    conn->epoch = epoch_;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls_) {
      conn->ssl = SSL_new(tls_);
      if (!conn->ssl || SSL_set_fd(conn->ssl, fd) != 1) return;
      SSL_set_accept_state(conn->ssl);
      conn->deadline = After(limits_.handshakeTimeout);
    } else {
      conn->handshaken = true;
      conn->deadline = After(limits_.idleTimeout);
    }
    Park(std::move(conn));
  }

  void Park(std::shared_ptr<CConnection> conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    arriving_.push_back(std::move(conn));
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // The counter is already set; the waiting thread wakes anyway.
    }
  }

  void CloseKeptAlive() {
    ++epoch_;
    Park(nullptr);  // wakes the waiting thread to drop the idle ones
  }

  bool Shutdown(int graceMs) {
    if (drained_) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopping_) {
        stopping_ = true;
        uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
          // As in Park.
        }
      }
    }
    if (waiter_.joinable()) waiter_.join();
    std::lock_guard<std::mutex> lock(shutdownMutex_);
    if (!drainer_.joinable()) {
      drainer_ = std::thread([this] {
        servicePool_.shutdown();
        controlPool_.shutdown();
        drained_ = true;
      });
    }
    auto limit = After(graceMs < 0 ? 1e9 : graceMs / 1000.0);
    while (!drained_ && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!drained_) return false;
    drainer_.join();
    return true;
  }

 private:
  void Watch(CConnection& conn, bool add) {
    epoll_event e{};
    e.events = conn.wantWrite ? EPOLLOUT : EPOLLIN;
    e.data.fd = conn.fd;
    epoll_ctl(epollFd_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, conn.fd, &e);
  }

  void Drop(int fd) {
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    parked_.erase(fd);
  }

  // Makes room for a new connection: the parked one nearest its deadline is
  // the one that has waited longest for its stage.
  void DropLongestWaiting() {
    auto oldest = std::min_element(parked_.begin(), parked_.end(), [](const auto& a, const auto& b) {
      return a.second->deadline < b.second->deadline;
    });
    Drop(oldest->first);
  }

  // maxWaiting, kept well inside the process's descriptor limit: workers,
  // files and the listener need descriptors too.
  static size_t WaitingCap(size_t maxWaiting) {
    constexpr rlim_t kReserve = 256;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
      maxWaiting = std::min<size_t>(maxWaiting, files.rlim_cur > 2 * kReserve ? files.rlim_cur - kReserve
                                                                             : files.rlim_cur / 2);
    return std::max<size_t>(maxWaiting, 1);
  }

  void WaitLoop() {
    std::vector<epoll_event> events(64);
    for (;;) {
      std::vector<std::shared_ptr<CConnection>> arrived;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        arrived.swap(arriving_);
      }
      // The list lets go of each connection at once: one that Advance hands
      // to a worker must close when the worker is done with it.
      for (auto& conn : arrived) {
        if (!conn) continue;
        while (parked_.size() >= waitingCap_) DropLongestWaiting();
        int fd = conn->fd;
        parked_[fd] = std::move(conn);
        Watch(*parked_[fd], true);
        Advance(fd);
      }
      arrived.clear();
      for (auto it = parked_.begin(); it != parked_.end();) {
        auto next = std::next(it);
        if (it->second->epoch != epoch_ && it->second->in.empty()) Drop(it->first);
        it = next;
      }
      Clock::time_point soonest = Clock::time_point::max();
      for (const auto& [fd, conn] : parked_) soonest = std::min(soonest, conn->deadline);
      int timeout = soonest == Clock::time_point::max() ? -1 : MsUntil(soonest);
      int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), timeout);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wakeFd_) {
          uint64_t count;
          if (::read(wakeFd_, &count, sizeof count) < 0) {
            // Nothing to clear.
          }
        } else {
          Advance(events[i].data.fd);
        }
      }
      auto now = Clock::now();
      std::vector<int> late;
      for (const auto& [fd, conn] : parked_)
        if (conn->deadline <= now) late.push_back(fd);
      for (int fd : late) Expire(fd);
    }
    for (const auto& [fd, conn] : parked_) epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    parked_.clear();
  }

  // Takes a parked connection as far as it goes without waiting: the TLS
  // handshake, then the bytes of a head. A whole head goes to a worker.
  void Advance(int fd) {
    auto it = parked_.find(fd);
    if (it == parked_.end()) return;
    CConnection& conn = *it->second;
    if (!conn.handshaken) {
      ERR_clear_error();
      int r = SSL_accept(conn.ssl);
      if (r != 1) {
        int e = SSL_get_error(conn.ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return Drop(fd);
        conn.wantWrite = e == SSL_ERROR_WANT_WRITE;
        return Watch(conn, false);
      }
      conn.handshaken = true;
      conn.deadline = After(limits_.idleTimeout);
    }
    // Never more than a head's bound is read here; the scan decides at that size.
    bool ended = false;
    char buf[kReadPiece];
    while (conn.in.size() < limits_.headMaxBytes + 1) {
      ssize_t n = conn.ReadSome(buf, sizeof buf);
      if (n == -2) return Drop(fd);
      if (n == -1) break;
      if (n == 0) {
        ended = true;
        break;
      }
      conn.in.append(buf, static_cast<size_t>(n));
    }
    if (!conn.in.empty() && !conn.headStarted) {
      conn.headStarted = true;
      conn.deadline = After(limits_.headTimeout);
    }
    ScanHead(conn.in, limits_, conn.scan);
    if (conn.scan.state != CHeadScan::State::incomplete) return Dispatch(fd);
    if (ended) return Drop(fd);
    Watch(conn, false);
  }

  // A head that missed its deadline: a short 408 where one can go, then close.
  void Expire(int fd) {
    CConnection& conn = *parked_[fd];
    if (conn.handshaken && conn.headStarted) {
      static const char kTimeout[] =
          "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
      conn.WriteSome(kTimeout, sizeof kTimeout - 1);
    }
    Drop(fd);
  }

  void Dispatch(int fd) {
    std::shared_ptr<CConnection> conn = parked_[fd];
    Drop(fd);
    httplib::ThreadPool& pool = conn->scan.target == CTarget::control ? controlPool_ : servicePool_;
    pool.enqueue([this, conn] { Serve(conn); });
  }

  // One request on a worker; the connection then waits for its next one.
  void Serve(const std::shared_ptr<CConnection>& conn) {
    CWireState& wire = CurrentWire();
    wire = CWireState{};
    CTarget target = conn->scan.target;
    wire.bodyLimit = target == CTarget::upload    ? limits_.uploadMaxBytes
                     : target == CTarget::control ? limits_.controlBodyMaxBytes
                                                  : limits_.bodyMaxBytes;
    wire.headTooLarge = conn->scan.state == CHeadScan::State::tooLarge;
    auto bodyDeadline =
        After(target == CTarget::upload ? limits_.uploadTimeout : limits_.bodyTimeout);
    CConnectionStream stream(*conn, limits_, bodyDeadline, wire);
    bool closeConnection = ++conn->requests >= limits_.keepAliveMaxCount;
    bool connectionClosed = false;
    bool ok = server_.process_request(stream, closeConnection, connectionClosed, {});
    stream.KeepUnread();
    bool cut = wire.closeAfter || wire.headTooLarge || wire.bodyTooLarge || wire.timedOut;
    if (cut && ok && !stream.Broken()) conn->Linger(2, 64u << 20);
    if (!ok || cut || connectionClosed || closeConnection || stream.Broken() || conn->epoch != epoch_)
      return;
    conn->StartNextRequest();
    conn->deadline = After(limits_.idleTimeout);
    Park(conn);
  }

  CEmuServer& server_;
  const CServerLimits limits_;
  SSL_CTX* tls_ = nullptr;
  httplib::ThreadPool servicePool_;
  httplib::ThreadPool controlPool_;
  const size_t waitingCap_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<unsigned> epoch_{0};
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<CConnection>> arriving_;
  std::map<int, std::shared_ptr<CConnection>> parked_;  // the waiting thread's own
  std::thread waiter_;
  std::mutex shutdownMutex_;
  std::thread drainer_;
  std::atomic<bool> drained_{false};
};

namespace {

// Runs each accepted socket's task on the listener's thread: handing a
// connection to the waiting thread is quick and never blocks.
class CInlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

CEmuServer::CEmuServer(const CServerLimits& limits) : impl_(std::make_unique<CImpl>(*this, limits)) {
  new_task_queue = [] { return new CInlineQueue; };
  set_keep_alive_max_count(limits.keepAliveMaxCount);
  set_keep_alive_timeout(static_cast<time_t>(std::max(1.0, limits.idleTimeout)));
  set_payload_max_length(limits.uploadMaxBytes);
}

CEmuServer::~CEmuServer() = default;

bool CEmuServer::UseTls(const std::string& certChainFile, const std::string& keyFile,
                        std::string& error) {
  return impl_->UseTls(certChainFile, keyFile, error);
}

void CEmuServer::CloseKeptAlive() { impl_->CloseKeptAlive(); }

bool CEmuServer::Shutdown(int graceMs) { return impl_->Shutdown(graceMs); }

bool CEmuServer::process_and_close_socket(socket_t sock) {
  impl_->Accept(sock);
  return true;
}

}  // namespace emu
