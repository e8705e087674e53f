// The client over libcurl's multi interface.
//
// Each request owns one easy handle in a multi handle of its own, so driving
// it never moves another request. libcurl runs only inside our calls: Send,
// WriteData, ReceiveResponse and ReadData each drive the transfer until their
// step is done, and the transfer pauses itself in between: the read callback
// pauses when the caller has not given the next part of the body, the write
// callback pauses while the last piece of the body is still unread. So at
// most one piece (the libcurl buffer size) is held, whatever the body's size.
// Connections, DNS answers and TLS sessions live in one process-wide share
// (connection_pool.h), so a request reuses the connection a finished request
// left behind.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "auth_challenge.h"
#include "connection_pool.h"
#include "curl_error_map.h"
#include "http_syntax.h"
#include "net/net_client.h"
#include "proxy_settings.h"
#include "tls_check.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// A plain pointer, not a thread_local object: a thread-local with a
// destructor would tie this module's unloading to every thread's exit.
thread_local NetWaitHook* tWaitHook = nullptr;

// Runs this thread's wait hook, with the hook set aside meanwhile so that a
// request made from inside it does not call it again. False: cancel.
bool CallWaitHook() {
  if (!tWaitHook) return true;
  NetWaitHook* hook = tWaitHook;
  tWaitHook = nullptr;
  bool goOn = (*hook)();
  if (!tWaitHook)
    tWaitHook = hook;
  else
    delete hook;  // replaced from inside the hook
  return goOn;
}

constexpr long kBufferSize = 64 * 1024;
// The most body bytes held between two reads, and the most upload bytes
// gathered before they are handed to libcurl: enough to keep TLS records
// full and pauses rare, and a constant however large the body.
constexpr std::size_t kReceiveHold = 1024 * 1024;
constexpr std::size_t kSendGather = 256 * 1024;
constexpr long kMaxRedirects = 10;

// Characters sent as they are in an object name; everything else (controls,
// space, "#", bytes above 0x7F, and the characters a URL may not hold) is
// percent-escaped, so the name cannot end the request line or move the target.
bool IsPlainUrlChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return c != 0 && std::strchr("-._~!$&'()*+,;=:@/?%", c) != nullptr;
}

std::string EscapeObjectName(std::string_view objectName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (objectName.empty() || objectName.front() != '/') out.push_back('/');
  for (char ch : objectName) {
    auto c = static_cast<unsigned char>(ch);
    if (IsPlainUrlChar(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

bool IsIpv6(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// A host as Connect takes it: a name (letters, digits, "-", ".", "_" or
// UTF-8 for libcurl's IDN support), an IPv4 address, or an IPv6 address with
// or without brackets. Returns the bare host, or "" when it is not one.
std::string NormaliseHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    return IsIpv6(host) ? std::string(host) : std::string();
  }
  if (IsIpv6(host)) return std::string(host);
  if (host.empty() || host.size() > 253) return {};
  for (char ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80)) return {};
  }
  return std::string(host);
}

long CurlAuthOf(std::uint32_t scheme) {
  switch (scheme) {
    case kNetAuthBasic:
      return CURLAUTH_BASIC;
    case kNetAuthNtlm:
      return CURLAUTH_NTLM;
    case kNetAuthDigest:
      return CURLAUTH_DIGEST;
    case kNetAuthNegotiate:
      return CURLAUTH_NEGOTIATE;
    default:
      return 0;
  }
}

// What a session's requests share; kept alive by each of them.
struct CSessionCore {
  CNetSessionSettings settings;
  std::shared_ptr<CTrustStore> trust;
  std::shared_ptr<CConnectionPool> share;
};

class CCurlRequest : public CNetRequest {
 public:
  CCurlRequest(std::shared_ptr<CSessionCore> core, std::string host, std::uint16_t port, bool secure, std::string verb,
               std::string url)
      : core_(std::move(core)), host_(std::move(host)), port_(port), secure_(secure), verb_(std::move(verb)),
        url_(std::move(url)) {}

  ~CCurlRequest() override {
    Detach();
    core_->share->Release(easy_, multi_);
    curl_slist_free_all(headerList_);
  }

  NetErrorCode Init() {
    if (!core_->share->Acquire(&easy_, &multi_)) return kNetErrorNotEnoughMemory;
    const CNetSessionSettings& settings = core_->settings;
    CURL* h = easy_;
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_SHARE, core_->share->Handle());
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects as the desktop client follows them: never from https to
    // http; credentials never go to another host (libcurl's default).
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure_ ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kSendGather));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeouts.connectMs));
    if (!settings.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, settings.userAgent.c_str());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CCurlRequest::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CCurlRequest::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &CCurlRequest::OnUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &CCurlRequest::OnSeek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &CCurlRequest::OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);

    // TLS: peer verification stays on; the trust store, the host name check
    // and the ignore flags are set on each new connection's context. The
    // extra CA file is named to libcurl too, only so that connections and TLS
    // sessions made under another trust setting are never reused.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);  // done by OpenSSL in the chain check, see tls_check.cpp
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO, settings.extraCaFile.empty() ? nullptr : settings.extraCaFile.c_str());
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CCurlRequest::OnTlsContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);

    // The proxy is ours to choose; "" also keeps libcurl from reading the
    // environment itself.
    std::string proxy = ProxyForRequest(settings.proxy, secure_, host_);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    return kNetOk;
  }

  CNetStatus AddHeaders(std::string_view lines) override {
    std::vector<CNetHeader> parsed;
    if (NetErrorCode code = ParseHeaderLines(lines, parsed)) return CNetStatus::Failure(code);
    for (const CNetHeader& header : parsed) {
      // libcurl reads "Name:" as "remove this header"; "Name;" sends it empty.
      headerLines_.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    return {};
  }

  CNetStatus SetCredentials(std::uint32_t target, std::uint32_t scheme, std::string_view user,
                            std::string_view password) override {
    if (CurlAuthOf(scheme) == 0 || target > kNetAuthTargetProxy) return CNetStatus::Failure(kNetErrorInvalidParameter);
    if (target == kNetAuthTargetServer && scheme == kNetAuthBasic && !secure_) {
      return CNetStatus::Failure(kNetErrorInvalidParameter);  // Basic would carry the password in the clear
    }
    CCredentials& slot = target == kNetAuthTargetServer ? server_ : proxy_;
    slot.scheme = scheme;
    slot.user = user;
    slot.password = password;
    return {};
  }

  CNetStatus SetAutoLogonPolicy(std::uint32_t policy) override {
    if (policy > kNetAutoLogonHigh) return CNetStatus::Failure(kNetErrorInvalidParameter);
    autoLogon_ = policy;
    return {};
  }

  CNetStatus SetTimeLimits(const CNetTimeLimits& limits) override {
    if (limits.stallMs != 0 && limits.stallBytes == 0) return CNetStatus::Failure(kNetErrorInvalidParameter);
    limits_ = limits;
    stallWaited_ = Clock::duration::zero();
    stallMoved_ = 0;
    return {};
  }

  CResult<std::uint32_t, NetErrorCode> QuerySecurityFlags() override { return securityFlags_; }

  CNetStatus SetSecurityFlags(std::uint32_t flags) override {
    if (flags & ~static_cast<std::uint32_t>(kNetSecurityIgnoreAll)) {
      return CNetStatus::Failure(kNetErrorInvalidParameter);
    }
    securityFlags_ = flags;
    return {};
  }

  CNetStatus Send(const void* firstPart, std::size_t firstPartLength, std::uint64_t totalLength) override {
    if (firstPartLength > totalLength || (firstPartLength && !firstPart)) {
      return CNetStatus::Failure(kNetErrorInvalidParameter);
    }
    if (NetErrorCode code = StartTransfer(totalLength)) return CNetStatus::Failure(code);
    pending_ = static_cast<const char*>(firstPart);
    pendingLength_ = firstPartLength;
    given_ = firstPartLength;
    // An answer that comes before the first part was taken (the server
    // refused the request early) ends the wait as well.
    Drive([this] { return (connected_ && pendingLength_ == 0) || bodyStarted_; }, core_->settings.timeouts.sendMs);
    pending_ = nullptr;
    // Once the whole request went out, the rest of the exchange is
    // ReceiveResponse's to report, even when it already ended here (on a
    // fast link a refused redirect can come back within this first turn).
    bool wentOut = connected_ && pendingLength_ == 0 && given_ == total_;
    if (!Answered() && !wentOut) {
      if (NetErrorCode code = TransferError()) return Fail(code);
      if (pendingLength_ != 0) return Fail(kNetErrorConnectionError);
    }
    pendingLength_ = 0;
    phase_ = Phase::kSending;
    return {};
  }

  CResult<std::size_t, NetErrorCode> WriteData(const void* data, std::size_t length) override {
    using Result = CResult<std::size_t, NetErrorCode>;
    if (phase_ != Phase::kSending || (length && !data) || length > total_ - given_) {
      return Result::Failure(kNetErrorIncorrectHandleState);
    }
    // The server has answered and stopped reading: drop the rest so the
    // caller goes on to read that answer.
    if (Answered()) {
      given_ += length;
      out_.clear();
      return length;
    }
    if (NetErrorCode code = TransferError()) return Result::Failure(code);
    if (done_) return Result::Failure(kNetErrorConnectionError);
    given_ += length;
    // Small pieces are gathered and handed over together; the last piece of
    // the body always goes out at once.
    const char* bytes = static_cast<const char*>(data);
    if (out_.empty() && length >= kSendGather) {
      if (NetErrorCode code = HandOver(bytes, length)) return Result::Failure(code);
      return length;
    }
    out_.insert(out_.end(), bytes, bytes + length);
    if (out_.size() >= kSendGather || given_ == total_) {
      NetErrorCode code = HandOver(out_.data(), out_.size());
      out_.clear();
      if (code) return Result::Failure(code);
    }
    return length;
  }

  CNetStatus ReceiveResponse() override {
    if (phase_ != Phase::kSending || (given_ != total_ && !Answered())) {
      return CNetStatus::Failure(kNetErrorIncorrectHandleState);
    }
    Drive([this] { return bodyStarted_; }, core_->settings.timeouts.receiveMs);
    if (!Answered()) {
      NetErrorCode code = TransferError();
      return Fail(code ? code : kNetErrorInvalidServerResponse);
    }
    phase_ = Phase::kReceived;
    return {};
  }

  CResult<std::uint32_t, NetErrorCode> QueryStatusCode() override {
    if (phase_ != Phase::kReceived) return CResult<std::uint32_t, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    return blockStatus_;
  }

  CResult<std::string, NetErrorCode> QueryHeader(std::string_view name) override {
    if (phase_ != Phase::kReceived) return CResult<std::string, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    for (const CNetHeader& header : headers_) {
      if (EqualIgnoringCase(header.name, name)) return header.value;
    }
    return CResult<std::string, NetErrorCode>::Failure(kNetErrorHeaderNotFound);
  }

  CResult<std::vector<CNetHeader>, NetErrorCode> QueryHeaders() override {
    if (phase_ != Phase::kReceived) {
      return CResult<std::vector<CNetHeader>, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    }
    return headers_;
  }

  CResult<std::uint64_t, NetErrorCode> QueryContentLength() override {
    CResult<std::string, NetErrorCode> text = QueryHeader("Content-Length");
    if (!text) return CResult<std::uint64_t, NetErrorCode>::Failure(text.code());
    std::uint64_t value = 0;
    if (!ParseContentLength(*text, value)) return CResult<std::uint64_t, NetErrorCode>::Failure(kNetErrorInvalidServerResponse);
    return value;
  }

  CResult<CNetAuthSchemes, NetErrorCode> QueryAuthSchemes() override {
    if (phase_ != Phase::kReceived) return CResult<CNetAuthSchemes, NetErrorCode>::Failure(kNetErrorIncorrectHandleState);
    bool proxy = blockStatus_ == 407;
    std::vector<std::string> values;
    for (const CNetHeader& header : headers_) {
      if (EqualIgnoringCase(header.name, proxy ? "Proxy-Authenticate" : "WWW-Authenticate")) {
        values.push_back(header.value);
      }
    }
    return ParseAuthSchemes(values, proxy ? kNetAuthTargetProxy : kNetAuthTargetServer);
  }

  CResult<std::size_t, NetErrorCode> ReadData(void* buffer, std::size_t length) override {
    using Result = CResult<std::size_t, NetErrorCode>;
    if (phase_ != Phase::kReceived) return Result::Failure(kNetErrorIncorrectHandleState);
    if (length == 0 || !buffer) return Result::Failure(kNetErrorInvalidParameter);  // 0 is kept for the end
    if (inPos_ == in_.size() && !done_) {
      ResumeReceiving();
      Drive([this] { return inPos_ < in_.size(); }, core_->settings.timeouts.receiveMs);
    }
    if (inPos_ < in_.size()) {
      std::size_t n = std::min(length, in_.size() - inPos_);
      std::memcpy(buffer, in_.data() + inPos_, n);
      inPos_ += n;
      return n;
    }
    if (TunnelRefused()) return std::size_t{0};  // the proxy's refusal is the whole answer
    if (NetErrorCode code = TransferError()) return Result::Failure(code);
    if (!done_) return Result::Failure(kNetErrorInternal);
    return std::size_t{0};
  }

  std::uint32_t CertificateErrors() const override { return report_ ? report_->certErrors.load() : 0; }

 private:
  enum class Phase { kOpened, kSending, kReceived };

  struct CCredentials {
    std::uint32_t scheme = 0;
    std::string user;
    std::string password;
  };

  // Gives libcurl bytes of the body and runs the transfer until it took them
  // all, or the server answered instead.
  NetErrorCode HandOver(const char* bytes, std::size_t length) {
    pending_ = bytes;
    pendingLength_ = length;
    ResumeSending();
    Drive([this] { return pendingLength_ == 0 || bodyStarted_; }, core_->settings.timeouts.sendMs);
    pending_ = nullptr;
    bool left = pendingLength_ != 0;
    pendingLength_ = 0;
    if (left && !Answered()) {
      NetErrorCode code = TransferError();
      return code ? code : kNetErrorConnectionError;
    }
    return kNetOk;
  }

  // Puts the easy handle into a fresh transfer of this request.
  NetErrorCode StartTransfer(std::uint64_t totalLength) {
    Detach();
    phase_ = Phase::kOpened;
    done_ = false;
    result_ = CURLE_OK;
    ownError_ = kNetOk;
    connected_ = false;
    total_ = totalLength;
    given_ = 0;
    pending_ = nullptr;
    pendingLength_ = 0;
    sendPaused_ = false;
    recvPaused_ = false;
    headers_.clear();
    blockStatus_ = 0;
    blockComplete_ = false;
    bodyStarted_ = false;
    in_.clear();
    inPos_ = 0;
    out_.clear();
    report_ = std::make_shared<CTlsReport>();
    policy_ = CTlsPolicy{core_->trust, securityFlags_, host_, report_};

    CURL* h = easy_;
    ConfigureMethod(totalLength);

    // Only the caller's headers: no 100-continue round trip, and none of
    // libcurl's defaults (a form content type on every POST, "Accept: */*").
    curl_slist_free_all(headerList_);
    headerList_ = curl_slist_append(nullptr, "Expect:");
    for (const char* name : {"Content-Type", "Accept"}) {
      if (!CallerSetHeader(name) && headerList_) {
        headerList_ = curl_slist_append(headerList_, (std::string(name) + ":").c_str());
      }
    }
    for (const std::string& line : headerLines_) {
      if (headerList_) headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    if (!headerList_) return kNetErrorNotEnoughMemory;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList_);

    if (server_.scheme != 0) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CurlAuthOf(server_.scheme));
      curl_easy_setopt(h, CURLOPT_USERNAME, server_.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, server_.password.c_str());
    } else if (AutoLogonAllowed()) {
      // The user's own Kerberos login answers a Negotiate offer.
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE);
      curl_easy_setopt(h, CURLOPT_USERNAME, "");
      curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
    }
    if (proxy_.scheme != 0) {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, CurlAuthOf(proxy_.scheme));
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
    }

    // A connection whose certificate was accepted by exception serves this
    // request only: it is neither taken from the cache nor put back, and its
    // TLS session is not kept, so no other request rides on the exception.
    long exceptional = securityFlags_ != 0 ? 1L : 0L;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, exceptional);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, exceptional);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 1L - exceptional);

    if (curl_multi_add_handle(multi_, h) != CURLM_OK) return kNetErrorInternal;
    attached_ = true;
    lastActivity_ = Clock::now();
    sentAt_ = lastActivity_;
    stallWaited_ = Clock::duration::zero();
    stallMoved_ = 0;
    return kNetOk;
  }

  void ConfigureMethod(std::uint64_t totalLength) {
    CURL* h = easy_;
    auto size = static_cast<curl_off_t>(totalLength);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (verb_ == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      return;
    }
    if (verb_ == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      return;
    }
    if (totalLength > 0 || verb_ == "PUT") {
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
    }
    if (verb_ != "GET" && verb_ != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb_.c_str());
    if (verb_ == "GET" && totalLength > 0) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  }

  bool CallerSetHeader(std::string_view name) const {
    return std::any_of(headerLines_.begin(), headerLines_.end(), [&](const std::string& line) {
      return line.size() > name.size() && EqualIgnoringCase(std::string_view(line).substr(0, name.size()), name) &&
             (line[name.size()] == ':' || line[name.size()] == ';');
    });
  }

  bool AutoLogonAllowed() const {
    if (autoLogon_ == kNetAutoLogonLow) return true;
    if (autoLogon_ == kNetAutoLogonMedium) return IsIntranetHost(core_->settings.proxy, host_);
    return false;
  }

  void Detach() {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }

  CNetStatus Fail(NetErrorCode code) {
    Detach();
    phase_ = Phase::kOpened;
    return CNetStatus::Failure(code);
  }

  // The final answer's head is complete: a header block that is not 1xx and
  // not a redirect libcurl goes on to follow. The body may still be to come,
  // or may fail later; ReadData reports that. A redirect whose following
  // failed, or was ended here (a time-out, the user's cancel), is no answer.
  bool Answered() const {
    if (bodyStarted_) return true;
    if (!blockComplete_ || blockStatus_ < 200) return false;
    if (!done_) return false;
    bool redirect = blockStatus_ >= 300 && blockStatus_ < 400 && HasHeader("Location");
    return !redirect || (result_ == CURLE_OK && ownError_ == kNetOk);
  }

  // The proxy answered our CONNECT with a refusal (407, 403, ...): libcurl
  // ends the transfer with an error, but for the caller that answer is a
  // complete one without a body.
  bool TunnelRefused() const {
    long code = 0;
    return done_ && result_ != CURLE_OK && ownError_ == kNetOk && !bodyStarted_ &&
           curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &code) == CURLE_OK && code >= 300 &&
           static_cast<std::uint32_t>(code) == blockStatus_;
  }

  bool HasHeader(std::string_view name) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [&](const CNetHeader& header) { return EqualIgnoringCase(header.name, name); });
  }

  // The code of a failed transfer, 0 while it runs or when it succeeded.
  NetErrorCode TransferError() const {
    if (ownError_ != kNetOk) return ownError_;
    if (!done_ || result_ == CURLE_OK) return kNetOk;
    if (report_ && report_->refused) return kNetErrorSecureFailure;
    if (report_ && report_->clientCertRequested &&
        (result_ == CURLE_SSL_CONNECT_ERROR || result_ == CURLE_RECV_ERROR || result_ == CURLE_SEND_ERROR)) {
      return kNetErrorClientAuthCertNeeded;
    }
    return NetErrorFromCurl(result_);
  }

  void ResumeSending() {
    if (!sendPaused_) return;
    sendPaused_ = false;
    curl_easy_pause(easy_, recvPaused_ ? CURLPAUSE_RECV : CURLPAUSE_CONT);
  }

  void ResumeReceiving() {
    if (!recvPaused_) return;
    recvPaused_ = false;
    curl_easy_pause(easy_, sendPaused_ ? CURLPAUSE_SEND : CURLPAUSE_CONT);
  }

  // Runs the transfer until the step is done, the transfer ends, or nothing
  // has moved for idleMs once the connection stands (before that, libcurl's
  // connect time-out applies).
  template <class Until>
  void Drive(Until until, std::uint32_t idleMs) {
    Clock::time_point lastTurn = Clock::now();
    Clock::time_point lastHook = lastTurn;
    while (attached_ && !done_ && !until()) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        Abort(kNetErrorInternal);
        return;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      long long limitLeft = MsUntilLimit(lastTurn);
      if (done_ || until()) return;
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity_).count();
      if (connected_ && idle >= static_cast<long long>(idleMs)) {
        Abort(kNetErrorTimeout);
        return;
      }
      long long wait = connected_ ? std::min<long long>(idleMs - idle, 1000) : 1000;
      if (limitLeft <= 0) {
        Abort(kNetErrorTimeout);
        return;
      }
      wait = std::min(wait, limitLeft);
      if (tWaitHook) wait = std::min<long long>(wait, kNetWaitHookIntervalMs);
      if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait, 1)), nullptr) != CURLM_OK) {
        Abort(kNetErrorInternal);
        return;
      }
      if (tWaitHook && Clock::now() - lastHook >= std::chrono::milliseconds(kNetWaitHookIntervalMs)) {
        lastHook = Clock::now();
        if (!CallWaitHook()) {
          Abort(kNetErrorOperationCancelled);
          return;
        }
      }
    }
  }

  // Accounts the time since the last turn to the stall window and returns
  // how long the request may still wait before a limit of SetTimeLimits is
  // reached (a large number when none is set); 0 or less when one is.
  long long MsUntilLimit(Clock::time_point& lastTurn) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    Clock::time_point now = Clock::now();
    long long left = 1000;
    if (limits_.overallMs != 0) {
      left = std::min<long long>(left, limits_.overallMs - duration_cast<milliseconds>(now - sentAt_).count());
    }
    if (limits_.stallMs != 0) {
      stallWaited_ += now - lastTurn;
      if (stallMoved_ >= limits_.stallBytes) {
        stallWaited_ = Clock::duration::zero();
        stallMoved_ = 0;
      }
      left = std::min<long long>(left, limits_.stallMs - duration_cast<milliseconds>(stallWaited_).count());
    }
    lastTurn = now;
    return left;
  }

  void Abort(NetErrorCode code) {
    Detach();
    done_ = true;
    ownError_ = code;
  }

  void Touch() { lastActivity_ = Clock::now(); }

  static int OnConnected(void* user, char*, char*, int, int) {
    auto* self = static_cast<CCurlRequest*>(user);
    self->connected_ = true;
    self->Touch();
    return CURL_PREREQFUNC_OK;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CCurlRequest*>(user);
    std::size_t length = size * count;
    self->stallMoved_ += length;
    self->Touch();
    ReadHeaderLine(std::string_view(data, length), self->blockStatus_, self->headers_, self->blockComplete_);
    return length;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CCurlRequest*>(user);
    std::size_t length = size * count;
    self->bodyStarted_ = true;
    std::vector<char>& in = self->in_;
    std::size_t unread = in.size() - self->inPos_;
    if (unread > 0 && unread + length > kReceiveHold) {
      self->recvPaused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the piece and offers it again after the resume
    }
    if (unread == 0) {
      in.clear();
      self->inPos_ = 0;
    } else if (in.size() + length > in.capacity()) {
      in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(self->inPos_));
      self->inPos_ = 0;
    }
    in.insert(in.end(), data, data + length);
    self->stallMoved_ += length;
    self->Touch();
    return length;
  }

  static size_t OnUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* self = static_cast<CCurlRequest*>(user);
    if (self->pendingLength_ == 0) {
      self->sendPaused_ = true;
      return CURL_READFUNC_PAUSE;
    }
    std::size_t n = std::min(size * count, self->pendingLength_);
    std::memcpy(buffer, self->pending_, n);
    self->pending_ += n;
    self->pendingLength_ -= n;
    self->stallMoved_ += n;
    self->Touch();
    return n;
  }

  // The body went out in the caller's pieces and cannot be replayed; libcurl
  // then ends the transfer and the caller is told to send again (12032).
  static int OnSeek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

  static CURLcode OnTlsContext(CURL* easy, void* sslContext, void* user) {
    auto* self = static_cast<CCurlRequest*>(user);
    CTlsPolicy policy = self->policy_;
    // After a redirect to another host, the certificate must match that host
    // and the exceptions granted for this request's host do not apply.
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      std::string host = HostOfUrl(effective);
      if (!host.empty() && !EqualIgnoringCase(host, self->host_)) {
        policy.host = host;
        policy.ignoreFlags = 0;
      }
    }
    return ApplyTlsPolicy(static_cast<SSL_CTX*>(sslContext), policy) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  }

  static std::string HostOfUrl(const char* url) {
    std::string host;
    CURLU* u = curl_url();
    if (!u) return host;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
      curl_free(part);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    curl_url_cleanup(u);
    return host;
  }

  std::shared_ptr<CSessionCore> core_;
  std::string host_;
  std::uint16_t port_;
  bool secure_;
  std::string verb_;
  std::string url_;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::vector<std::string> headerLines_;
  CCredentials server_;
  CCredentials proxy_;
  std::uint32_t autoLogon_ = kNetAutoLogonMedium;
  std::uint32_t securityFlags_ = 0;

  // The transfer of the current sending.
  Phase phase_ = Phase::kOpened;
  bool attached_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  NetErrorCode ownError_ = kNetOk;
  bool connected_ = false;
  Clock::time_point lastActivity_;
  CNetTimeLimits limits_;
  Clock::time_point sentAt_;
  Clock::duration stallWaited_ = Clock::duration::zero();  // waiting inside our calls, this stall window
  std::uint64_t stallMoved_ = 0;                           // bytes moved either way, this stall window
  CTlsPolicy policy_;
  std::shared_ptr<CTlsReport> report_;

  std::uint64_t total_ = 0;
  std::uint64_t given_ = 0;
  const char* pending_ = nullptr;
  std::size_t pendingLength_ = 0;
  std::vector<char> out_;  // gathered pieces not yet handed over
  bool sendPaused_ = false;

  std::vector<CNetHeader> headers_;
  std::uint32_t blockStatus_ = 0;
  bool blockComplete_ = false;
  bool bodyStarted_ = false;
  std::vector<char> in_;
  std::size_t inPos_ = 0;
  bool recvPaused_ = false;
};

class CCurlConnection : public CNetConnection {
 public:
  CCurlConnection(std::shared_ptr<CSessionCore> core, std::string host, std::uint16_t port)
      : core_(std::move(core)), host_(std::move(host)), port_(port) {}

  CResult<std::unique_ptr<CNetRequest>, NetErrorCode> OpenRequest(std::string_view verb, std::string_view objectName,
                                                       std::uint32_t flags) override {
    using Result = CResult<std::unique_ptr<CNetRequest>, NetErrorCode>;
    if (!IsHttpToken(verb)) return Result::Failure(kNetErrorInvalidParameter);
    bool secure = (flags & kNetFlagSecure) != 0;
    std::uint16_t port = port_ != 0 ? port_ : (secure ? 443 : 80);
    std::string url = secure ? "https://" : "http://";
    url += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    url += ":" + std::to_string(port);
    url += EscapeObjectName(objectName);
    auto request = std::make_unique<CCurlRequest>(core_, host_, port, secure, std::string(verb), std::move(url));
    if (NetErrorCode code = request->Init()) return Result::Failure(code);
    return std::unique_ptr<CNetRequest>(std::move(request));
  }

 private:
  std::shared_ptr<CSessionCore> core_;
  std::string host_;
  std::uint16_t port_;
};

class CCurlSession : public CNetSession {
 public:
  explicit CCurlSession(std::shared_ptr<CSessionCore> core) : core_(std::move(core)) {}

  CResult<std::unique_ptr<CNetConnection>, NetErrorCode> Connect(std::string_view host, std::uint16_t port) override {
    using Result = CResult<std::unique_ptr<CNetConnection>, NetErrorCode>;
    std::string bare = NormaliseHost(host);
    if (bare.empty()) return Result::Failure(kNetErrorInvalidParameter);
    return std::unique_ptr<CNetConnection>(std::make_unique<CCurlConnection>(core_, std::move(bare), port));
  }

 private:
  std::shared_ptr<CSessionCore> core_;
};

class CCurlTransport : public CNetTransport {
 public:
  CResult<std::unique_ptr<CNetSession>, NetErrorCode> OpenSession(const CNetSessionSettings& settings) override {
    using Result = CResult<std::unique_ptr<CNetSession>, NetErrorCode>;
    CResult<std::shared_ptr<CTrustStore>, NetErrorCode> trust = CTrustStore::Create(settings.extraCaFile);
    if (!trust) return Result::Failure(trust.code());
    auto core = std::make_shared<CSessionCore>();
    core->settings = settings;
    core->trust = std::move(trust.value());
    core->share = CConnectionPool::Get();
    if (!core->share->Handle()) return Result::Failure(kNetErrorNotEnoughMemory);
    return std::unique_ptr<CNetSession>(std::make_unique<CCurlSession>(std::move(core)));
  }
};

}  // namespace

CNetTransport& CurlNetTransport() {
  static CCurlTransport transport;
  return transport;
}

void ReleaseConnectionCache() {
  CConnectionPool::Drop();
  ReleaseTlsHooks();
}

NetWaitHook SetNetWaitHook(NetWaitHook hook) {
  NetWaitHook previous;
  if (tWaitHook) previous = std::move(*tWaitHook);
  delete tWaitHook;
  tWaitHook = hook ? new NetWaitHook(std::move(hook)) : nullptr;
  return previous;
}

}  // namespace net
