// The connection layer under httplib's request handling.
//
// httplib's own server gives each connection a worker from accept to close:
// a peer that sends nothing, or one byte now and then, holds a worker for as
// long as it likes, and a fixed number of such peers stops the server. Here
// one thread waits on every connection that is in its TLS handshake, idle
// between requests, or still sending a request head, each with a deadline,
// and a worker takes a connection only once a whole head has arrived. The
// worker then has a deadline for the body as a whole. Requests to the
// control API have workers of their own, so service requests that hold
// every service worker cannot keep the control API from answering.
//
// The waiting thread holds at most maxWaiting connections (and never so many
// that the process runs out of descriptors): a new connection pushes out the
// one closest to its deadline, so a crowd of idle peers cannot keep a new
// client, the control API's above all, from connecting.
//
// Heads are bounded in bytes and in fields (431), bodies by kind (413): the
// upload endpoints take large bodies, everything else small ones, however
// the body is framed. The handlers learn what the connection layer decided
// through CurrentWire().
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>

namespace emu {

struct CServerLimits {
  double handshakeTimeout = 10;  // seconds from accept to a finished TLS handshake
  double idleTimeout = 5;        // seconds a connection may wait for its next request
  double headTimeout = 10;       // seconds for a request head, from its first byte
  double bodyTimeout = 60;       // seconds for a non-upload body as a whole
  double uploadTimeout = 3600;   // seconds for an upload body as a whole
  double ioTimeout = 30;         // seconds without progress while reading or writing
  size_t headMaxBytes = 64 * 1024;
  size_t headMaxFields = 100;
  uint64_t bodyMaxBytes = uint64_t{16} << 20;          // service bodies outside uploads
  uint64_t controlBodyMaxBytes = uint64_t{256} << 20;  // control API bodies (files in base64)
  uint64_t uploadMaxBytes = uint64_t{1} << 42;
  size_t maxWaiting = 1024;  // connections the waiting thread holds; the longest-waiting goes first
  int workers = 64;
  int controlWorkers = 4;
  size_t keepAliveMaxCount = 100000;
};

// What the connection layer knows about the request on this thread.
struct CWireState {
  uint64_t bodyLimit = 0;     // bytes this request's body may have
  bool headTooLarge = false;  // the head passed headMaxBytes or headMaxFields
  bool bodyTooLarge = false;  // the body passed bodyLimit
  bool timedOut = false;      // the head or body missed its deadline
  bool closeAfter = false;    // the answer ends the connection
  bool resetBeforeAnswer = false;  // the connection is reset instead of answered
  // A cut fault: the body stops after this many bytes, and the connection
  // closes with no answer at all.
  uint64_t cutBodyAfter = UINT64_MAX;
  bool dropAnswer = false;  // nothing of the answer is sent: the connection just closes
};
CWireState& CurrentWire();

// Where the connection layer files a request, from its raw target.
bool IsControlPath(const std::string& path);
bool IsUploadPath(const std::string& path);

class CEmuServer : public httplib::Server {
 public:
  explicit CEmuServer(const CServerLimits& limits);
  ~CEmuServer() override;
  CEmuServer(const CEmuServer&) = delete;
  CEmuServer& operator=(const CEmuServer&) = delete;

  // Serves HTTPS with this certificate chain and key; plain HTTP without.
  bool UseTls(const std::string& certChainFile, const std::string& keyFile, std::string& error);

  // Connections kept alive end: idle ones now, busy ones after their request.
  void CloseKeptAlive();

  // Ends the waiting thread and the workers. Requests in progress may still
  // run when it returns false after graceMs.
  bool Shutdown(int graceMs);

 private:
  class CImpl;
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<CImpl> impl_;
};

}  // namespace emu
