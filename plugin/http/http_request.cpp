#include "http/http_request.h"

#include <cerrno>
#include <vector>

#include "http/http_limits.h"
#include "http/http_package.h"
#include "http/http_url.h"
#include "base/deployment_settings.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

constexpr const char* kUserAgent = "ZeltoShareReview 1.0";
constexpr size_t kUploadChunk = 4096;

net::CNetTransport* g_transport = nullptr;
security::CCredentialPrompt* g_prompt = nullptr;

[[noreturn]] void RaiseFailure() { throw CHttpRequestFailure{}; }

bool SucceededStatus(uint32_t status) { return status == 200 || status == 201 || status == 204 || status == 207; }

// Asks the user for credentials for the connection's site and stores them
// under its origin. Raises when the user cancels or the prompt fails.
void RunCredentialPrompt(HttpConnection& conn) {
  if (!conn.site) return;
  std::u16string host = conn.site->HostName();
  CHostWideString message;
  std::u16string format = LoadPluginString(kStringConnecting);
  HOST(18, 20, message.Get(), format.c_str(), host.c_str());
  security::CredentialRequest request;
  request.target = unicode::Utf16ToUtf8(host);
  request.message = unicode::Utf16ToUtf8(message.Text());
  request.retry = conn.rebuilds > 1;
  request.ownerWindow = HOST(20, 36);
  static security::CTerminalCredentialPrompt terminal;
  security::CredentialAnswer answer = (g_prompt ? *g_prompt : terminal).Ask(request);
  if (answer.outcome != security::CredentialOutcome::accepted) {
    conn.cancelledByUser = answer.outcome == security::CredentialOutcome::cancelled;
    RaiseFailure();
  }
  GetHttpAuthStore().credentials[conn.site->Origin()] = {unicode::Utf8ToUtf16(answer.userName), unicode::Utf8ToUtf16(answer.password)};
}

// After a 401: the first one retries with stored credentials or single
// sign-on, every further one in a row asks the user first. A server that
// offers no scheme this engine can answer (Bearer alone, or Basic, which it
// never sends) fails the request at once with its 401.
void Authenticate(HttpConnection& conn) {
  if (!conn.request || !conn.site) return;
  net::CResult<net::CNetAuthSchemes, net::NetErrorCode> schemes = conn.request->QueryAuthSchemes();
  if (!schemes) {
    conn.networkErrorCode = static_cast<int32_t>(schemes.code());
    RaiseFailure();
  }
  constexpr uint32_t kUsable = net::kNetAuthNegotiate | net::kNetAuthNtlm | net::kNetAuthDigest;
  if ((schemes->supported & kUsable) == 0) {
    conn.httpStatus = 401;
    RaiseFailure();
  }
  if (conn.httpStatus == 401) {
    if (++conn.rebuilds > kMaxRequestRepeats) RaiseFailure();
    RunCredentialPrompt(conn);
  } else {
    conn.httpStatus = 401;
  }
  const auto& stored = GetHttpAuthStore().credentials;
  auto found = stored.find(conn.site->Origin());
  net::CNetStatus result;
  if (found != stored.end()) {
    uint32_t scheme = 0;
    for (uint32_t candidate : {net::kNetAuthNegotiate, net::kNetAuthNtlm, net::kNetAuthDigest})
      if (!scheme && (schemes->supported & candidate)) scheme = candidate;
    result = conn.request->SetCredentials(schemes->target, scheme, unicode::Utf16ToUtf8(found->second.first),
                                          unicode::Utf16ToUtf8(found->second.second));
  } else {
    result = conn.request->SetAutoLogonPolicy(net::kNetAutoLogonMedium);
  }
  if (!result) {
    conn.networkErrorCode = static_cast<int32_t>(result.code());
    RaiseFailure();
  }
}

// Streams the upload file in 4096-byte pieces. Only the end of the file ends
// the loop; every piece must be taken, and the whole file must go out.
void WriteStreamedBody(HttpConnection& conn, std::FILE* file, uint64_t length, bool showProgress) {
  if (!conn.request || !file || !conn.site) return;
  bool withProgress = showProgress && conn.resendCount == 0;
  if (withProgress) {
    ProgressBegin(kStringUploading);
    ProgressRange(static_cast<int64_t>(length));
  }
  std::vector<char> chunk(kUploadChunk);
  uint64_t written = 0;
  uint32_t error = 0;
  for (;;) {
    size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) {
      if (std::ferror(file)) error = errno ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
      break;
    }
    net::CResult<size_t, net::NetErrorCode> sent = conn.request->WriteData(chunk.data(), got);
    if (!sent) {
      error = sent.code();
      break;
    }
    written += *sent;
    if (withProgress) ProgressStep(static_cast<int64_t>(*sent));
    if (written > length) break;  // the file grew while it was sent
  }
  if (withProgress) ProgressEnd();
  if (error != 0 || written != length) {
    conn.networkErrorCode = static_cast<int32_t>(error ? error : net::kNetErrorConnectionError);
    RaiseFailure();
  }
}

}  // namespace

void HttpConnection::CloseHandles() {
  request.reset();
  connect.reset();
  session.reset();
}

void HttpConnection::Reset() {
  CloseHandles();
  httpStatus = 0;
  networkErrorCode = 0;
  resendCount = 0;
  cancelledByUser = false;
  site = nullptr;
  proxyAuthRepeats = 0;
  rebuilds = 0;
}

void HttpRequestHolder::Reset() {
  if (!connection) connection = std::make_unique<HttpConnection>();
  connection->Reset();
  MakeCurrent(*this, InitialState());
}

HttpRequestHolder& SharedRequestHolder() {
  static HttpRequestHolder holder;
  return holder;
}

void MakeCurrent(HttpRequestHolder& holder, CHttpRequestState& state) {
  holder.current = &state;
  state.connection = holder.connection.get();
}

CHttpRqtStateInitial& InitialState() {
  static CHttpRqtStateInitial state;
  return state;
}
CHttpRqtStateOpen& OpenState() {
  static CHttpRqtStateOpen state;
  return state;
}
CHttpRqtStateSent& SentState() {
  static CHttpRqtStateSent state;
  return state;
}
CHttpRqtStateEnd& EndState() {
  static CHttpRqtStateEnd state;
  return state;
}

HttpAuthStore& GetHttpAuthStore() {
  static HttpAuthStore store;
  return store;
}

void SetCredentialPrompt(security::CCredentialPrompt* prompt) { g_prompt = prompt; }

net::CNetTransport& HttpTransport() { return g_transport ? *g_transport : net::CurlNetTransport(); }
void SetHttpTransport(net::CNetTransport* transport) { g_transport = transport; }

net::CNetSessionSettings HttpSessionSettings() {
  net::CNetSessionSettings settings;
  settings.userAgent = kUserAgent;
  settings.proxy = net::ReadUserProxySettings();
  settings.extraCaFile = GetDeploymentSettings().extraCaFile;
  return settings;
}

// ---- the base: every operation a state does not allow fails the request

void CHttpRequestState::Open(HttpRequestHolder&, CHttpHeadHelper&) { RaiseFailure(); }
bool CHttpRequestState::Send(HttpRequestHolder&, CHttpPkgBuilder&) { RaiseFailure(); }
bool CHttpRequestState::Receive(HttpRequestHolder&) { RaiseFailure(); }
bool CHttpRequestState::Recover(uint32_t) { return false; }

// ---- Initial: build the request

void CHttpRqtStateInitial::Open(HttpRequestHolder& holder, CHttpHeadHelper& head) {
  HttpConnection* conn = holder.connection.get();
  if (!conn || !conn->site) return;
  conn->CloseHandles();
  HttpUrl& site = *conn->site;

  auto session = HttpTransport().OpenSession(HttpSessionSettings());
  if (!session) return;
  conn->session = std::move(*session);
  uint16_t port = site.HasComponents() ? site.Port() : 80;
  auto connect = conn->session->Connect(unicode::Utf16ToUtf8(site.HostName()), port);
  if (!connect) return;
  conn->connect = std::move(*connect);
  uint32_t flags = site.IsSecure() ? net::kNetFlagSecure : net::kNetFlagRefresh;
  auto request = conn->connect->OpenRequest(unicode::Utf16ToUtf8(head.Verb()), unicode::Utf16ToUtf8(head.ObjectName()), flags);
  if (!request) return;
  conn->request = std::move(*request);

  const auto& stored = GetHttpAuthStore().credentials;
  if (auto found = stored.find(site.Origin()); found != stored.end())
    conn->request->SetCredentials(net::kNetAuthTargetServer, net::kNetAuthNegotiate, unicode::Utf16ToUtf8(found->second.first),
                                  unicode::Utf16ToUtf8(found->second.second));
  else
    conn->request->SetAutoLogonPolicy(net::kNetAutoLogonMedium);

  std::u16string headers;
  head.Headers(headers);
  // A refused header line fails the request: sent without it, the request
  // would go out without its credentials or its content type.
  if (!headers.empty()) {
    if (net::CNetStatus added = conn->request->AddHeaders(unicode::Utf16ToUtf8(headers)); !added) {
      conn->networkErrorCode = static_cast<int32_t>(added.code());
      RaiseFailure();
    }
  }
  MakeCurrent(holder, OpenState());
}

// ---- Open: send it

bool CHttpRqtStateOpen::Send(HttpRequestHolder& holder, CHttpPkgBuilder& body) {
  HttpConnection* conn = holder.connection.get();
  if (!conn || !conn->request) return false;
  HttpUrl* site = conn->site;
  if (site && site->IsSecure() && GetHttpAuthStore().trustedOrigins.count(site->Origin())) {
    uint32_t flags = 0;
    if (auto current = conn->request->QuerySecurityFlags()) flags = *current;
    conn->request->SetSecurityFlags(flags | net::kNetSecurityIgnoreAll);
  }

  // An upload is judged by its progress, anything else by one deadline.
  if (net::CNetStatus limited = conn->request->SetTimeLimits(body.IsStreamed() ? TransferTimeLimits() : MetadataTimeLimits());
      !limited) {
    conn->networkErrorCode = static_cast<int32_t>(limited.code());
    RaiseFailure();
  }
  net::CNetStatus sent;
  std::FILE* file = nullptr;
  if (body.IsStreamed()) {
    file = body.BodyFile();
    if (!file) return false;
    uint64_t length = body.BodyLength();
    sent = conn->request->Send(nullptr, 0, length);
    if (sent) WriteStreamedBody(*conn, file, length, body.ShowsProgress());
  } else {
    PhByteString bytes = body.Body();
    uint64_t length = body.BodyLength();
    const char* data = bytes && !HOST(17, 8, bytes) ? HOST(17, 42, bytes) : nullptr;
    sent = conn->request->Send(data, data ? length : 0, data ? length : 0);
  }
  if (sent) {
    MakeCurrent(holder, SentState());
    return true;
  }
  conn->networkErrorCode = static_cast<int32_t>(sent.code());
  if (Recover(sent.code())) {
    MakeCurrent(holder, InitialState());
    return false;
  }
  RaiseFailure();
}

// A refused certificate: ask once per origin; Yes rebuilds the request with
// the certificate exceptions, anything else ends it without a message.
bool CHttpRqtStateOpen::Recover(uint32_t code) {
  if (code != net::kNetErrorSecureFailure || !connection || !connection->site) return false;
  std::u16string origin = connection->site->Origin();
  auto& trusted = GetHttpAuthStore().trustedOrigins;
  if (trusted.count(origin)) return false;  // accepted already, and still refused
  if (AskTrustCertificate() == kButtonYes) {
    trusted.insert(origin);
    return true;
  }
  connection->cancelledByUser = true;
  return false;
}

// ---- Sent: read the answer

bool CHttpRqtStateSent::Receive(HttpRequestHolder& holder) {
  HttpConnection* conn = holder.connection.get();
  if (!conn || !conn->request) return false;
  uint32_t code = 0;
  if (net::CNetStatus received = conn->request->ReceiveResponse(); !received) {
    code = received.code();
    if (code == net::kNetErrorResendRequest && conn->resendCount < kMaxRequestRepeats) {
      ++conn->resendCount;
      MakeCurrent(holder, OpenState());
      return false;
    }
  } else if (net::CResult<uint32_t, net::NetErrorCode> status = conn->request->QueryStatusCode(); !status) {
    code = status.code();
  } else {
    if (*status != 401) conn->httpStatus = static_cast<int32_t>(*status);
    if (SucceededStatus(*status)) {
      MakeCurrent(holder, EndState());
      return true;
    }
    switch (*status) {
      case 401:
        Authenticate(*conn);
        MakeCurrent(holder, OpenState());
        return false;
      case 407:
        if (++conn->proxyAuthRepeats > kMaxRequestRepeats) RaiseFailure();
        MakeCurrent(holder, OpenState());
        return false;
      default:
        // 403 included: a refusal is the command's answer, to be read as
        // such (the run's retry rule knows Google's rate limits).
        RaiseFailure();
    }
  }
  conn->networkErrorCode = static_cast<int32_t>(code);
  if (Recover(code)) {
    // New credentials only reach a request built again.
    if (++conn->rebuilds > kMaxRequestRepeats) RaiseFailure();
    MakeCurrent(holder, InitialState());
    return false;
  }
  RaiseFailure();
}

// The server refused the login at the protocol level: ask for credentials.
bool CHttpRqtStateSent::Recover(uint32_t code) {
  if (code != net::kNetErrorLoginFailure || !connection) return false;
  RunCredentialPrompt(*connection);
  return true;
}
