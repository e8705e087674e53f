// An HTTP or HTTPS server on 127.0.0.1 for one test: started on a free port,
// stopped (and its thread joined) at destruction.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace nettest {

class CTestServer {
 public:
  // Plain HTTP.
  CTestServer();
  // HTTPS with the given certificate.
  explicit CTestServer(const CIssued& identity);
  ~CTestServer();

  httplib::Server& Http() { return *server_; }
  // Binds 127.0.0.1 and starts serving; returns the port.
  int Start();
  // The same on another address; -1 when it cannot be bound (no IPv6).
  int TryStart(const std::string& address);
  int Port() const { return port_; }

 private:
  void Configure();
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedPort();

// A socket listening on 127.0.0.1 that never accepts: connections complete
// in the kernel, and nothing is ever answered.
class CSilentListener {
 public:
  CSilentListener();
  ~CSilentListener();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback server that answers every request, whatever it is (a CONNECT
// included), with one fixed reply and closes; it records each request head.
class CFixedReplyServer {
 public:
  explicit CFixedReplyServer(std::string reply);
  ~CFixedReplyServer();
  int Port() const { return port_; }
  std::vector<std::string> Heads();

 private:
  void Serve();
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace nettest
