// A scripted transport for tests of the code above the network layer.
//
// The test lists the answers in order, one step per sending of a request
// (every Send, including a Send again on the same request): an error of
// Send, WriteData or ReceiveResponse, or a status with its headers and body
// parts, optionally followed by a read error. The fake records what each
// sending looked like (host, port, verb, object name, flags, header lines,
// credentials, security flags, the body bytes) so the test can assert on the
// requests the server would have seen.
//
// Rules that match the real transport: calls out of order fail with 12019;
// ReadData hands out at most one body part per call, cut to the caller's
// length, and returns 0 only after the last part; a Send with no step left
// fails with 12004. The fake never sleeps and never touches the network.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/net_client.h"

namespace net {

// One answer to one sending.
struct CFakeNetStep {
  // As in the real transport, where a failure shows depends on how far the
  // request got: sendError and writeError stand for failures before the
  // whole request went out (name, connection, certificate); everything
  // after that (a refused redirect, 12032, 12015) belongs in receiveError.
  NetErrorCode sendError = kNetOk;     // Send fails with this
  std::uint32_t certErrors = 0;        // CertificateErrors() after a sendError of 12175
  NetErrorCode writeError = kNetOk;    // every WriteData fails with this
  NetErrorCode receiveError = kNetOk;  // ReceiveResponse fails with this
  std::uint32_t status = 200;
  std::vector<CNetHeader> headers;
  std::vector<std::string> bodyParts;  // one part at most per ReadData
  NetErrorCode readError = kNetOk;     // after the parts, ReadData fails with this instead of ending
};

// What one sending looked like.
struct CFakeNetSent {
  CNetSessionSettings session;
  std::string host;
  std::uint16_t port = 0;
  std::string verb;
  std::string objectName;
  std::uint32_t flags = 0;
  std::vector<std::string> headerLines;  // as added, one entry per line
  std::uint32_t securityFlags = 0;
  CNetTimeLimits timeLimits;  // as last set before or during this sending
  std::uint32_t autoLogonPolicy = kNetAutoLogonMedium;
  bool autoLogonPolicySet = false;
  std::uint32_t credentialTarget = kNetAuthTargetServer;
  std::uint32_t credentialScheme = 0;  // 0: none set
  std::string user;
  std::string password;
  std::uint64_t totalLength = 0;
  std::string body;  // first part and every part written, as taken
};

class CFakeNetTransport : public CNetTransport {
 public:
  CFakeNetTransport();

  // Appends answers to the script.
  void AddStep(CFakeNetStep step);
  void AddSteps(std::vector<CFakeNetStep> steps);
  std::size_t RemainingSteps() const;

  // Make the next OpenSession, Connect or OpenRequest fail (0: succeed).
  void FailOpenSession(NetErrorCode code);
  void FailConnect(NetErrorCode code);
  void FailOpenRequest(NetErrorCode code);

  // Every sending so far, in order.
  const std::vector<CFakeNetSent>& Sent() const;
  // How many sessions, connections and requests were opened.
  int SessionsOpened() const;
  int ConnectionsOpened() const;
  int RequestsOpened() const;

  CResult<std::unique_ptr<CNetSession>, NetErrorCode> OpenSession(const CNetSessionSettings& settings) override;

  struct CState;  // shared with the objects handed out

 private:
  std::shared_ptr<CState> state_;
};

}  // namespace net
