// A synchronous HTTP client, driven one step at a time by its caller.
//
// What it handles: one request after another on the caller's thread, in the
// steps the request engine takes: open a session (user agent, proxy), connect
// to a host and port, open a request (verb, object path, flags), add header
// lines, set credentials and options, send (with an optional first part of
// the body), write the rest of the body, receive the answer, query the status,
// the headers, the content length and the offered authentication schemes,
// read the body, close (destroy the objects).
//
// Its rules:
// - Every call blocks until its step is done or failed; nothing runs between
//   calls. The body goes out in the caller's pieces and comes in in the
//   caller's pieces: memory stays constant for a body of any size.
// - A failure is a number from net_errors.h, never an exception and never a
//   printed line. A call that fails leaves the object usable for the calls
//   that still make sense (a query, a new Send, destruction).
// - Which call reports a failure depends on how far the request got, never
//   on how fast the peer was. Until the whole request (head and every byte
//   of the body) has gone out, Send and WriteData report what stops it
//   (name, connection, certificate, a send time-out). After that, whatever
//   ends the exchange (a redirect that cannot be followed, a resend request,
//   a refused login, a connection that breaks before the answer) is
//   reported by ReceiveResponse, even when it happened while Send or the
//   last WriteData was still running: those then succeed.
// - Lengths are 64-bit. ReadData returns 0 only at the end of the body; a
//   body cut short is an error (12029), never a short read.
// - TLS verification is always on, against the system's CA store plus the
//   session's extra CA file. The three ignore flags (SetSecurityFlags) accept
//   exactly the named certificate problems, for that request only.
// - Credentials are sent only to the host the request was opened for, Basic
//   only over TLS. Redirects are followed (at most 10), never from https to
//   http, and never carry credentials to another host.
// - Connections stay open between requests and are reused for the same host,
//   port and scheme, across sessions (one connection cache per process).
// - The object path is sent as given, except that control characters, spaces,
//   "#" and bytes above 0x7F are percent-escaped: CR and LF never reach the
//   request line, and the request always goes to the connected host.
//
// Objects are independent: a request may outlive its connection and session.
// One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net_errors.h"
#include "result/result.h"

namespace net {

// A call's answer: a value, or one of the codes of net_errors.h.
using result::CResult;

// Success, or a failure code.
class CNetStatus {
 public:
  CNetStatus() = default;
  static CNetStatus Failure(NetErrorCode code) { return CNetStatus(code == kNetOk ? kNetErrorInternal : code); }
  bool ok() const { return code_ == kNetOk; }
  explicit operator bool() const { return ok(); }
  NetErrorCode code() const { return code_; }

 private:
  explicit CNetStatus(NetErrorCode code) : code_(code) {}
  NetErrorCode code_ = kNetOk;
};

// OpenRequest flags.
enum NetRequestFlag : std::uint32_t {
  kNetFlagRefresh = 0x00000100,  // do not answer from a cache (there is none; accepted)
  kNetFlagSecure = 0x00800000,   // https: TLS on the connection
};

// SetSecurityFlags: certificate problems to accept for this one request.
enum NetSecurityFlag : std::uint32_t {
  kNetSecurityIgnoreUnknownCa = 0x00000100,
  kNetSecurityIgnoreCertCnInvalid = 0x00001000,
  kNetSecurityIgnoreCertDateInvalid = 0x00002000,
  kNetSecurityIgnoreAll = 0x00003100,
};

// Authentication schemes, as a bit set (QueryAuthSchemes, SetCredentials).
enum NetAuthScheme : std::uint32_t {
  kNetAuthBasic = 0x00000001,
  kNetAuthNtlm = 0x00000002,
  kNetAuthPassport = 0x00000004,  // recognised in an offer, never usable here
  kNetAuthDigest = 0x00000008,
  kNetAuthNegotiate = 0x00000010,
};

// Who asked for authentication.
enum NetAuthTarget : std::uint32_t {
  kNetAuthTargetServer = 0,  // 401, WWW-Authenticate
  kNetAuthTargetProxy = 1,   // 407, Proxy-Authenticate
};

// SetAutoLogonPolicy: when the user's own login (Kerberos ticket) may answer a
// Negotiate offer without asking.
enum NetAutoLogonPolicy : std::uint32_t {
  kNetAutoLogonMedium = 0,  // intranet hosts only: single-label names and no_proxy entries
  kNetAutoLogonLow = 1,     // any host
  kNetAutoLogonHigh = 2,    // never
};

// The proxies a session goes through. Empty texts mean a direct connection.
struct CNetProxySettings {
  std::string httpProxy;   // for http requests: "host:port" or "http://[user:pass@]host:port"
  std::string httpsProxy;  // for https requests (tunnelled with CONNECT)
  std::string bypass;      // no_proxy list: comma-separated host names, ".domain" suffixes, "*"

  bool IsConfigured() const { return !httpProxy.empty() || !httpsProxy.empty(); }
};

// The current user's proxy settings: https_proxy, http_proxy and no_proxy
// (either case; lower case first), the Linux convention.
CNetProxySettings ReadUserProxySettings();

// Time limits in milliseconds. Send and receive limits bound the wait for any
// progress, not the whole transfer, so a long download never times out while
// data flows.
struct CNetTimeouts {
  std::uint32_t connectMs = 60000;  // name resolution, TCP and TLS handshake
  std::uint32_t sendMs = 30000;
  std::uint32_t receiveMs = 30000;
};

// Limits on one request as a whole (CNetRequest::SetTimeLimits), beside the
// per-wait time-outs above, which a peer can keep from firing by sending a
// byte now and then. A request past either limit fails with 12002. Only
// the time spent inside the request's calls counts toward the stall limit,
// so a caller that is slow between two reads is not taken for a stalled
// peer; the overall limit is wall time from the last Send.
struct CNetTimeLimits {
  std::uint32_t overallMs = 0;   // the whole exchange, Send to the body's end; 0: none
  std::uint32_t stallMs = 0;     // fewer than stallBytes moved (either way) within this much waiting; 0: none
  std::uint32_t stallBytes = 1;  // the least progress per stallMs that keeps a transfer alive
};

// A call made while a request of this thread waits on the network, at most
// every kNetWaitHookIntervalMs of waiting (a user interface pumps its window
// messages there). Returning false ends the request with
// kNetErrorOperationCancelled. The hook is not called again while it runs.
using NetWaitHook = std::function<bool()>;
inline constexpr std::uint32_t kNetWaitHookIntervalMs = 50;
// Sets this thread's hook (empty: none) and returns the one it replaces.
NetWaitHook SetNetWaitHook(NetWaitHook hook);

struct CNetSessionSettings {
  std::string userAgent;
  CNetProxySettings proxy;  // IsConfigured() false: direct connections
  CNetTimeouts timeouts;
  std::string extraCaFile;  // PEM file of CAs trusted beside the system store; empty: none
};

struct CNetHeader {
  std::string name;
  std::string value;
};

// What a 401 or 407 answer offers.
struct CNetAuthSchemes {
  std::uint32_t supported = 0;    // NetAuthScheme bits of the schemes this layer knows
  std::uint32_t firstScheme = 0;  // the first known scheme the server listed, 0 if none
  std::uint32_t target = kNetAuthTargetServer;
  std::vector<std::string> offered;  // every scheme name as the server wrote it ("Bearer", "Basic")
};

// One request. Destroying it closes it (an unfinished answer closes its
// connection instead of returning it to the cache).
class CNetRequest {
 public:
  virtual ~CNetRequest() = default;

  // Appends header lines "Name: value", separated by CR LF (a trailing line
  // break is allowed). A line without a name, with a CR or LF that is not
  // part of a CR LF, a NUL or another control character in it, or naming
  // Content-Length or Transfer-Encoding (the layer writes those from Send's
  // total length) fails with 87 and adds nothing of the text.
  virtual CNetStatus AddHeaders(std::string_view lines) = 0;

  // Credentials for the next sending, for the target and one scheme of
  // NetAuthScheme. Basic to a server without TLS fails with 87; Passport and
  // unknown schemes fail with 87.
  virtual CNetStatus SetCredentials(std::uint32_t target, std::uint32_t scheme, std::string_view user,
                                    std::string_view password) = 0;
  virtual CNetStatus SetAutoLogonPolicy(std::uint32_t policy) = 0;

  // Limits for this request, from the moment they are set (a request may be
  // given a metadata limit for its head and a stall limit for its body).
  // None are set on a new request. Fails with 87 when stallMs is set and
  // stallBytes is 0.
  virtual CNetStatus SetTimeLimits(const CNetTimeLimits& limits) = 0;

  // NetSecurityFlag bits for this request; applied at the next sending.
  virtual CResult<std::uint32_t, NetErrorCode> QuerySecurityFlags() = 0;
  virtual CNetStatus SetSecurityFlags(std::uint32_t flags) = 0;

  // Sends the request with a body of totalLength bytes, of which the first
  // firstPartLength bytes are given here (data may be null when that is 0);
  // the rest follows through WriteData. Returns once the connection is made
  // and the first part handed over, so name, connection and certificate
  // failures show here; when that first part is the whole body, a failure
  // after it went out is left to ReceiveResponse (see the rules above).
  // Calling Send again sends the request again from the start (after a 401,
  // a 407 or 12032).
  virtual CNetStatus Send(const void* firstPart, std::size_t firstPartLength, std::uint64_t totalLength) = 0;

  // Writes the next part of the body; returns the bytes taken (all of them).
  // Writing past totalLength fails with 12019. When the server has already
  // answered with an error status and stopped reading, the bytes are taken
  // and dropped so the caller reaches ReceiveResponse and sees that status.
  virtual CResult<std::size_t, NetErrorCode> WriteData(const void* data, std::size_t length) = 0;

  // Waits for the final answer's status line and headers (after redirects
  // and any authentication rounds libcurl runs itself). Reports every
  // failure of the exchange that came after the whole request went out.
  virtual CNetStatus ReceiveResponse() = 0;

  virtual CResult<std::uint32_t, NetErrorCode> QueryStatusCode() = 0;
  // The first header of that name (compared ignoring case); 12150 when none.
  virtual CResult<std::string, NetErrorCode> QueryHeader(std::string_view name) = 0;
  virtual CResult<std::vector<CNetHeader>, NetErrorCode> QueryHeaders() = 0;
  // Content-Length as a 64-bit number; 12150 when the answer has none
  // (chunked or closed-delimited), 12152 when it is not a number or does
  // not fit in 64 bits (a caller must not take that for "no length").
  virtual CResult<std::uint64_t, NetErrorCode> QueryContentLength() = 0;
  // The schemes of the WWW-Authenticate headers (Proxy-Authenticate after a
  // 407). An answer without any gives supported 0; only a call before the
  // answer fails (12019).
  virtual CResult<CNetAuthSchemes, NetErrorCode> QueryAuthSchemes() = 0;

  // Reads up to length bytes (length > 0, else 87) of the body. 0 means the
  // body has ended; any other count says nothing about the end. A body cut
  // short fails with 12029, a broken connection with 12030, silence with
  // 12002.
  virtual CResult<std::size_t, NetErrorCode> ReadData(void* buffer, std::size_t length) = 0;

  // After 12175: the NetCertErrorFlag bits of the refused certificate.
  virtual std::uint32_t CertificateErrors() const = 0;
};

// A host and port that requests are opened for.
class CNetConnection {
 public:
  virtual ~CNetConnection() = default;
  // verb: an HTTP token ("GET", "PROPFIND"); objectName: the path and query
  // ("/a/b?x=1"; empty means "/"); flags: NetRequestFlag bits.
  virtual CResult<std::unique_ptr<CNetRequest>, NetErrorCode> OpenRequest(std::string_view verb, std::string_view objectName,
                                                               std::uint32_t flags) = 0;
};

class CNetSession {
 public:
  virtual ~CNetSession() = default;
  // host: a DNS name, an IPv4 address or an IPv6 address (with or without
  // brackets); port 0 means the scheme's default (80 or 443).
  virtual CResult<std::unique_ptr<CNetConnection>, NetErrorCode> Connect(std::string_view host, std::uint16_t port) = 0;
};

// The entry point: the real transport, or a fake in tests.
class CNetTransport {
 public:
  virtual ~CNetTransport() = default;
  virtual CResult<std::unique_ptr<CNetSession>, NetErrorCode> OpenSession(const CNetSessionSettings& settings) = 0;
};

// The process-wide transport over libcurl and OpenSSL, created on first use.
CNetTransport& CurlNetTransport();

// Lets go of the transport's process-wide connection cache: its kept-alive
// connections close as soon as no session uses them any more, and the next
// session starts a new cache. Also unhooks the transport from OpenSSL, whose
// contexts the rest of the process may go on making and freeing. For a
// module that is about to be unloaded.
void ReleaseConnectionCache();

}  // namespace net
