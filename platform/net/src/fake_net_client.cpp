// The scripted transport: every sending takes the next step of the script.
#include "net/fake_net_client.h"

#include <algorithm>
#include <cstring>

#include "auth_challenge.h"
#include "http_syntax.h"

namespace net {

// Plays back queued outcomes in place of a network and records what callers tried to send.
// Sessions, connections and requests share one state object through shared pointers, so they stay
// usable after the transport that made them is gone. Each level copies its settings into a shape
// and hands it down, and a request saves that shape as a new record on sending. A request then has
// to be sent, written in full and received before its status, headers or body can be read. Nothing
// here takes a lock, so callers on several threads must do their own locking.
struct CFakeNetTransport::CState {
  std::deque<CFakeNetStep> steps;
  std::vector<CFakeNetSent> sent;
  NetErrorCode openSessionError = kNetOk;
  NetErrorCode connectError = kNetOk;
  NetErrorCode openRequestError = kNetOk;
  int sessions = 0;
  int connections = 0;
  int requests = 0;
};

namespace {

using CState = CFakeNetTransport::CState;

// Reads and clears the slot, so an armed error fails one call and the next goes through.
NetErrorCode TakeError(NetErrorCode& slot) {
  NetErrorCode code = slot;
  slot = kNetOk;
  return code;
}

// Holds settings that outlast a send: sending again records the same headers and credentials, plus
// any added since.
class CFakeRequest : public CNetRequest {
 public:
  CFakeRequest(std::shared_ptr<CState> state, CFakeNetSent shape) : state_(std::move(state)), shape_(std::move(shape)) {}

  CNetStatus AddHeaders(std::string_view lines) override {
    // Parsing into a local list first means a bad line leaves the headers already stored
    // untouched.
    std::vector<CNetHeader> parsed;
    if (NetErrorCode code = ParseHeaderLines(lines, parsed)) return CNetStatus::Failure(code);
    for (const CNetHeader& header : parsed) shape_.headerLines.push_back(header.name + ": " + header.value);
    return {};
  }

  CNetStatus SetCredentials(std::uint32_t target, std::uint32_t scheme, std::string_view user,
                            std::string_view password) override {
    bool known = scheme == kNetAuthBasic || scheme == kNetAuthNtlm || scheme == kNetAuthDigest ||
                 scheme == kNetAuthNegotiate;
    // Basic credentials for the server are refused unless the request has the secure flag. Basic
    // for a proxy target passes either way, as do the other three schemes.
    bool clearBasic = scheme == kNetAuthBasic && target == kNetAuthTargetServer && !(shape_.flags & kNetFlagSecure);
    if (!known || clearBasic) return CNetStatus::Failure(kNetErrorInvalidParameter);
    shape_.credentialTarget = target;
    shape_.credentialScheme = scheme;
    shape_.user = user;
    shape_.password = password;
    return {};
  }

  CNetStatus SetAutoLogonPolicy(std::uint32_t policy) override {
    if (policy > kNetAutoLogonHigh) return CNetStatus::Failure(kNetErrorInvalidParameter);
    shape_.autoLogonPolicy = policy;
    // Lets a reader of the record tell an explicit choice from an untouched default, even when the
    // values are equal.
    shape_.autoLogonPolicySet = true;
    return {};
  }

  CNetStatus SetTimeLimits(const CNetTimeLimits& limits) override {
    // A stall time needs a byte threshold. With stallMs 5000 and stallBytes 0 the call fails,
    // while stallMs 0 is accepted with any stallBytes.
    if (limits.stallMs != 0 && limits.stallBytes == 0) return CNetStatus::Failure(kNetErrorInvalidParameter);
    shape_.timeLimits = limits;
    // Limits changed after a successful send also go into that send's record. Other setters affect
    // only later sends.
    if (phase_ != Phase::kOpen) state_->sent[sentIndex_].timeLimits = limits;
    return {};
  }

  CResult<std::uint32_t, NetErrorCode> QuerySecurityFlags() override { return shape_.securityFlags; }

  CNetStatus SetSecurityFlags(std::uint32_t flags) override {
    // A bit outside the mask rejects the whole value and keeps the earlier flags.
    if (flags & ~static_cast<std::uint32_t>(kNetSecurityIgnoreAll)) {
      return CNetStatus::Failure(kNetErrorInvalidParameter);
    }
    shape_.securityFlags = flags;
    return {};
  }

  CNetStatus Send(const void* firstPart, std::size_t firstPartLength, std::uint64_t totalLength) override {
    if (firstPartLength > totalLength || (firstPartLength && !firstPart)) {
      return CNetStatus::Failure(kNetErrorInvalidParameter);
    }
    // Everything left from the previous exchange is cleared before the script is consulted, so if
    // this send fails, the old response can no longer be read.
    phase_ = Phase::kOpen;
    step_ = CFakeNetStep();
    certErrors_ = 0;
    partIndex_ = 0;
    partOffset_ = 0;
    CFakeNetSent sent = shape_;
    sent.totalLength = totalLength;
    sent.body.assign(static_cast<const char*>(firstPart), firstPartLength);
    // The attempt is recorded before its outcome is known, so sends that fail by script or find
    // the script empty still appear. Those with invalid arguments do not.
    state_->sent.push_back(std::move(sent));
    // An index stays valid when later sends, perhaps from other requests, make the vector
    // reallocate; a pointer might not.
    sentIndex_ = state_->sent.size() - 1;
    if (state_->steps.empty()) return CNetStatus::Failure(kNetErrorInternal);
    step_ = std::move(state_->steps.front());
    state_->steps.pop_front();
    // The step is already used up here, so a retry takes the following one.
    if (step_.sendError != kNetOk) {
      certErrors_ = step_.certErrors;
      return CNetStatus::Failure(step_.sendError);
    }
    total_ = totalLength;
    written_ = firstPartLength;
    phase_ = Phase::kSending;
    return {};
  }

  CResult<std::size_t, NetErrorCode> WriteData(const void* data, std::size_t length) override {
    // written_ never exceeds total_, so the subtraction cannot wrap. With a total of 10 and a
    // first part of 4, a write of 6 is accepted and one of 7 is refused.
    if (phase_ != Phase::kSending || length > total_ - written_ || (length && !data)) {
      return CResult<std::size_t, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    }
    // The phase stays at sending, so further writes in this exchange fail the same way and their
    // bytes are not recorded.
    if (step_.writeError != kNetOk) return CResult<std::size_t, NetErrorCode>::Failure(step_.writeError);
    state_->sent[sentIndex_].body.append(static_cast<const char*>(data), length);
    written_ += length;
    return length;
  }

  CNetStatus ReceiveResponse() override {
    // The body must match the announced length exactly; one byte short fails here and leaves the
    // phase alone, so the caller can write the rest and try again.
    if (phase_ != Phase::kSending || written_ != total_) return CNetStatus::Failure(kNetErrorIncorrectHandleState);
    if (step_.receiveError != kNetOk) {
      // After a scripted receive failure, the request must be sent again before anything can be
      // received.
      phase_ = Phase::kOpen;
      return CNetStatus::Failure(step_.receiveError);
    }
    phase_ = Phase::kReceived;
    return {};
  }

  CResult<std::uint32_t, NetErrorCode> QueryStatusCode() override {
    if (phase_ != Phase::kReceived) return CResult<std::uint32_t, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    return step_.status;
  }

  CResult<std::string, NetErrorCode> QueryHeader(std::string_view name) override {
    if (phase_ != Phase::kReceived) return CResult<std::string, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    for (const CNetHeader& header : step_.headers) {
      // The first match wins when a header is repeated; QueryHeaders returns them all.
      if (EqualIgnoringCase(header.name, name)) return header.value;
    }
    return CResult<std::string, NetErrorCode>::Failure(kNetErrorHeaderNotFound);
  }

  CResult<std::vector<CNetHeader>, NetErrorCode> QueryHeaders() override {
    if (phase_ != Phase::kReceived) {
      return CResult<std::vector<CNetHeader>, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    }
    return step_.headers;
  }

  CResult<std::uint64_t, NetErrorCode> QueryContentLength() override {
    CResult<std::string, NetErrorCode> text = QueryHeader("Content-Length");
    // Passes on the reason, so a missing header and a call made too early remain distinct from a
    // malformed length.
    if (!text) return CResult<std::uint64_t, NetErrorCode>::Failure(text.code());
    std::uint64_t value = 0;
    if (!ParseContentLength(*text, value)) return CResult<std::uint64_t, NetErrorCode>::Failure(kNetErrorInvalidServerResponse);
    return value;
  }

  CResult<CNetAuthSchemes, NetErrorCode> QueryAuthSchemes() override {
    if (phase_ != Phase::kReceived) return CResult<CNetAuthSchemes, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    // Status 407 selects the proxy's challenges; any other status reads the server's. Repeated
    // headers are gathered in order, since each may offer different schemes.
    bool proxy = step_.status == 407;
    std::vector<std::string> values;
    for (const CNetHeader& header : step_.headers) {
      if (EqualIgnoringCase(header.name, proxy ? "Proxy-Authenticate" : "WWW-Authenticate")) {
        values.push_back(header.value);
      }
    }
    return ParseAuthSchemes(values, proxy ? kNetAuthTargetProxy : kNetAuthTargetServer);
  }

  CResult<std::size_t, NetErrorCode> ReadData(void* buffer, std::size_t length) override {
    if (phase_ != Phase::kReceived) return CResult<std::size_t, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    if (length == 0 || !buffer) return CResult<std::size_t, NetErrorCode>::Failure(kNetErrorInvalidParameter);
    // Steps over finished and empty parts, because returning 0 for them would look like the end of
    // the body.
    while (partIndex_ < step_.bodyParts.size() && partOffset_ == step_.bodyParts[partIndex_].size()) {
      ++partIndex_;
      partOffset_ = 0;
    }
    if (partIndex_ == step_.bodyParts.size()) {
      // A read error surfaces only after all the parts are delivered, which imitates a connection
      // that breaks midway.
      if (step_.readError != kNetOk) return CResult<std::size_t, NetErrorCode>::Failure(step_.readError);
      return std::size_t{0};
    }
    const std::string& part = step_.bodyParts[partIndex_];
    // One read never crosses a part boundary. Parts "abc", "" and "de" with a 2-byte buffer give
    // "ab", "c", "de", then 0.
    std::size_t n = std::min(length, part.size() - partOffset_);
    std::memcpy(buffer, part.data() + partOffset_, n);
    partOffset_ += n;
    return n;
  }

  // Nonzero only after a send that failed by script with certificate errors; the next send with
  // valid arguments clears it.
  std::uint32_t CertificateErrors() const override { return certErrors_; }

 private:
  enum class Phase { kOpen, kSending, kReceived };
  std::shared_ptr<CState> state_;
  CFakeNetSent shape_;
  Phase phase_ = Phase::kOpen;
  CFakeNetStep step_;
  std::size_t sentIndex_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;
  std::size_t partIndex_ = 0;
  std::size_t partOffset_ = 0;
  std::uint32_t certErrors_ = 0;
};

class CFakeConnection : public CNetConnection {
 public:
  CFakeConnection(std::shared_ptr<CState> state, CFakeNetSent shape) : state_(std::move(state)), shape_(std::move(shape)) {}

  CResult<std::unique_ptr<CNetRequest>, NetErrorCode> OpenRequest(std::string_view verb, std::string_view objectName,
                                                       std::uint32_t flags) override {
    // The armed error is taken before the verb is checked, so a call with an empty verb uses it up
    // too.
    if (NetErrorCode code = TakeError(state_->openRequestError)) {
      return CResult<std::unique_ptr<CNetRequest>, NetErrorCode>::Failure(code);
    }
    if (verb.empty()) return CResult<std::unique_ptr<CNetRequest>, NetErrorCode>::Failure(kNetErrorInvalidParameter);
    ++state_->requests;
    CFakeNetSent shape = shape_;
    shape.verb = verb;
    shape.objectName = objectName;
    shape.flags = flags;
    // The default port waits until here because the secure flag belongs to the request. The
    // connection's own shape keeps port 0, so one connection can yield requests on 443 and on 80.
    if (shape.port == 0) shape.port = (flags & kNetFlagSecure) ? 443 : 80;
    return std::unique_ptr<CNetRequest>(std::make_unique<CFakeRequest>(state_, std::move(shape)));
  }

 private:
  std::shared_ptr<CState> state_;
  CFakeNetSent shape_;
};

class CFakeSession : public CNetSession {
 public:
  CFakeSession(std::shared_ptr<CState> state, CNetSessionSettings settings)
      : state_(std::move(state)), settings_(std::move(settings)) {}

  CResult<std::unique_ptr<CNetConnection>, NetErrorCode> Connect(std::string_view host, std::uint16_t port) override {
    if (NetErrorCode code = TakeError(state_->connectError)) {
      return CResult<std::unique_ptr<CNetConnection>, NetErrorCode>::Failure(code);
    }
    if (host.empty()) return CResult<std::unique_ptr<CNetConnection>, NetErrorCode>::Failure(kNetErrorInvalidParameter);
    // Counts successes only; armed failures and empty hosts return earlier.
    ++state_->connections;
    CFakeNetSent shape;
    shape.session = settings_;
    shape.host = host;
    shape.port = port;
    return std::unique_ptr<CNetConnection>(std::make_unique<CFakeConnection>(state_, std::move(shape)));
  }

 private:
  std::shared_ptr<CState> state_;
  CNetSessionSettings settings_;
};

}  // namespace

CFakeNetTransport::CFakeNetTransport() : state_(std::make_shared<CState>()) {}

void CFakeNetTransport::AddStep(CFakeNetStep step) { state_->steps.push_back(std::move(step)); }

// Appends in order behind any steps still waiting.
void CFakeNetTransport::AddSteps(std::vector<CFakeNetStep> steps) {
  for (CFakeNetStep& step : steps) state_->steps.push_back(std::move(step));
}

std::size_t CFakeNetTransport::RemainingSteps() const { return state_->steps.size(); }

// Arming again before the error is taken replaces it, and kNetOk disarms it.
void CFakeNetTransport::FailOpenSession(NetErrorCode code) { state_->openSessionError = code; }
void CFakeNetTransport::FailConnect(NetErrorCode code) { state_->connectError = code; }
void CFakeNetTransport::FailOpenRequest(NetErrorCode code) { state_->openRequestError = code; }

// The reference is live: later sends add records and writes extend their bodies. Don't hold a
// reference to an element across a send, as the vector may reallocate.
const std::vector<CFakeNetSent>& CFakeNetTransport::Sent() const { return state_->sent; }
int CFakeNetTransport::SessionsOpened() const { return state_->sessions; }
int CFakeNetTransport::ConnectionsOpened() const { return state_->connections; }
int CFakeNetTransport::RequestsOpened() const { return state_->requests; }

CResult<std::unique_ptr<CNetSession>, NetErrorCode> CFakeNetTransport::OpenSession(const CNetSessionSettings& settings) {
  if (NetErrorCode code = TakeError(state_->openSessionError)) {
    return CResult<std::unique_ptr<CNetSession>, NetErrorCode>::Failure(code);
  }
  ++state_->sessions;
  return std::unique_ptr<CNetSession>(std::make_unique<CFakeSession>(state_, settings));
}

}  // namespace net
