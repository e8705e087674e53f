// The request machine: four states (Initial, Open, Sent, End) that open,
// send and receive one request over the network layer, and retry where the
// protocol allows it: a certificate the user accepts, single sign-on and
// user-entered credentials after 401, a proxy's 407, and the transport's
// resend signal. Anything else raises a CHttpRequestFailure that only
// RunHttpCommand catches; the connection record says what happened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "net/net_client.h"
#include "security/credential_prompt.h"

class HttpUrl;
class CHttpHeadHelper;
class CHttpPkgBuilder;
class CHttpRequestState;

// Raised inside a request; carries nothing (the connection record does).
struct CHttpRequestFailure {};

// How often a request is sent again for one reason before it fails: a
// proxy that keeps answering 407, a transport that keeps asking for a
// resend, credentials the server keeps refusing.
constexpr int kMaxRequestRepeats = 5;

struct HttpConnection {
  std::unique_ptr<net::CNetSession> session;
  std::unique_ptr<net::CNetConnection> connect;
  std::unique_ptr<net::CNetRequest> request;
  int32_t httpStatus = 0;
  int32_t networkErrorCode = 0;
  bool cancelledByUser = false;
  HttpUrl* site = nullptr;
  uint32_t resendCount = 0;
  // Repetitions of this request, bounded by kMaxRequestRepeats.
  int proxyAuthRepeats = 0;
  int rebuilds = 0;

  void CloseHandles();
  void Reset();
};

struct HttpRequestHolder {
  CHttpRequestState* current = nullptr;
  std::unique_ptr<HttpConnection> connection;

  // Closes the last request, clears the record, makes Initial current.
  void Reset();
};

// The one holder all commands share.
HttpRequestHolder& SharedRequestHolder();

class CHttpRequestState {
 public:
  virtual ~CHttpRequestState() = default;
  virtual void Open(HttpRequestHolder& holder, CHttpHeadHelper& head);
  virtual bool Send(HttpRequestHolder& holder, CHttpPkgBuilder& body);
  virtual bool Receive(HttpRequestHolder& holder);
  virtual bool Recover(uint32_t code);

  HttpConnection* connection = nullptr;
};

class CHttpRqtStateInitial : public CHttpRequestState {
 public:
  void Open(HttpRequestHolder& holder, CHttpHeadHelper& head) override;
};

class CHttpRqtStateOpen : public CHttpRequestState {
 public:
  bool Send(HttpRequestHolder& holder, CHttpPkgBuilder& body) override;
  bool Recover(uint32_t code) override;
};

class CHttpRqtStateSent : public CHttpRequestState {
 public:
  bool Receive(HttpRequestHolder& holder) override;
  bool Recover(uint32_t code) override;
};

class CHttpRqtStateEnd : public CHttpRequestState {};

CHttpRqtStateInitial& InitialState();
CHttpRqtStateOpen& OpenState();
CHttpRqtStateSent& SentState();
CHttpRqtStateEnd& EndState();
void MakeCurrent(HttpRequestHolder& holder, CHttpRequestState& state);

// Credentials the user entered, by origin, and origins whose certificate
// problems the user accepted; in memory for as long as the plug-in is loaded.
struct HttpAuthStore {
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> credentials;
  std::set<std::u16string> trustedOrigins;
};
HttpAuthStore& GetHttpAuthStore();

// The prompt that asks for credentials: the user's terminal unless a test
// or the host's UI replaced it (null: back to the terminal).
void SetCredentialPrompt(security::CCredentialPrompt* prompt);

// The transport requests go over: the real one unless a test replaced it.
net::CNetTransport& HttpTransport();
void SetHttpTransport(net::CNetTransport* transport);  // null: back to the real one

// The session settings of every request (user agent, proxy, CA file).
net::CNetSessionSettings HttpSessionSettings();
