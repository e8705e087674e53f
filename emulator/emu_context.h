// What every service of the emulator shares while it runs: the store, the
// public base address, the adjustable clock, the fault table, the request log
// and the short-lived state of sign-in pages.
#pragma once

#include "emu_store.h"

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// One injected fault: applies to the next `remaining` requests whose method and
// path match. Path patterns are globs where '*' matches any run of characters.
struct CFault {
  std::string method;  // "*" for any
  std::string path;
  int remaining = 1;
  int status = 0;          // answer with this status instead of the service
  int retryAfter = -1;     // seconds for a Retry-After header, -1 for none
  int delayMs = 0;         // wait before answering
  int64_t truncateAfter = -1;  // close the connection after this many body bytes
  bool notJson = false;    // answer 200 with a body that is not JSON
  int replaceStatus = 0;   // 202 or 206 where the service answers 200
  // The Drive file resource of the answer states a checksum or size that does
  // not match the stored content (a transfer the client must not trust).
  bool wrongMd5 = false;
  bool wrongSize = false;
  std::string reason;          // Google's error reason with `status`; "": the status's usual one
  bool retryAfterDate = false; // Retry-After as an HTTP date instead of seconds
  bool reset = false;          // reset the connection before any byte of the answer
  // The connection drops, unanswered, once the upload has reached this byte
  // offset (a resumable chunk counts from its Content-Range start).
  int64_t cutRequestAfter = -1;
  // A resumable session the request names is forgotten: answered 404.
  bool expireSession = false;
  // The normal JSON answer with each top-level member of another type
  // (strings become numbers, everything else strings): a reader must check
  // the types it relies on.
  bool wrongTypes = false;
  // The connection closes without a byte of the answer, as when a server
  // or a middlebox goes away between the request and its answer.
  bool drop = false;
};

// Latency added to every service request until a moment passes.
struct CLatencyPeriod {
  int delayMs = 0;
  std::chrono::steady_clock::time_point until;
};

class CFaultTable {
 public:
  void Add(const CFault& f);
  void Clear();
  std::vector<CFault> List();
  // The first armed fault that matches (and that `applies` accepts, when
  // given), with its count taken down by one.
  std::optional<CFault> Take(const std::string& method, const std::string& path,
                             const std::function<bool(const CFault&)>& applies = {});
  // Every request waits `delayMs` for the next `forMs` (0 ends a period).
  void SetLatency(int delayMs, int forMs);
  // The latency a request arriving now waits, 0 outside a period.
  int LatencyNow();

 private:
  std::mutex mutex_;
  std::vector<CFault> faults_;
  CLatencyPeriod latency_;
};

struct CLoggedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  int64_t bodySize = 0;
  int status = 0;
  int remotePort = 0;  // the client's port: one per connection it opened

  size_t Bytes() const;  // what the entry holds in text
};

// The requests the services answered, oldest first. Bounded in entries and
// in bytes; the oldest go first when either bound is reached.
class CRequestLog {
 public:
  static constexpr size_t kMaxEntries = 20000;
  static constexpr size_t kMaxBytes = 32u << 20;
  static constexpr size_t kMaxHeaderValue = 1024;  // longer values are cut to this

  void Add(CLoggedRequest r);
  void Clear();
  std::vector<CLoggedRequest> List();

 private:
  std::mutex mutex_;
  std::deque<CLoggedRequest> entries_;
  size_t bytes_ = 0;
};

// A resumable upload between its initiation and its last byte. Bytes arrive
// in order and go straight to a file in the store's tmp/, digested as they
// are written, so a session holds no content in memory.
struct CUploadSession {
  CUploadSession() = default;
  CUploadSession(const CUploadSession&) = delete;
  CUploadSession& operator=(const CUploadSession&) = delete;
  ~CUploadSession();  // removes the bytes of a session that never finished

  std::mutex busy;        // one request of a session at a time
  std::string owner;      // account e-mail
  std::string fileId;     // the file whose content it replaces; empty: a new file
  std::string ifMatch;    // the initiation's If-Match, checked again at the end
  std::string title, mimeType, parentId;  // a new file's metadata
  int64_t total = -1;     // the upload's length, -1 while unknown
  int64_t received = 0;
  std::string tmpPath;
  EVP_MD_CTX* md5 = nullptr;  // owned
  int64_t lastActiveMs = 0;
  std::string doneFileId;     // set once the file was stored
};

// Sessions by upload_id. A session unused for longer than its lifetime is
// gone, as Google forgets one after a week.
class CUploadSessions {
 public:
  // Also lets go of sessions past their lifetime, so abandoned ones do not
  // keep their bytes on disk.
  std::string Add(std::shared_ptr<CUploadSession> session, int64_t nowMs);
  std::shared_ptr<CUploadSession> Find(const std::string& id, int64_t nowMs);
  void Drop(const std::string& id);
  void Clear();
  std::atomic<int64_t> lifetimeMs{int64_t{7} * 24 * 3600 * 1000};

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CUploadSession>> sessions_;
};

// A sign-in in progress between the form pages.
struct CPendingAuth {
  std::string service;  // "google" or "live"
  std::string clientId;
  std::string redirectUri;
  std::string scope;
  std::string state;
  std::string codeChallenge;  // PKCE, when the request carried one
  std::string codeChallengeMethod;
  std::string email;  // set once the password was right
  int64_t expiresAt = 0;
};

class CEmuContext {
 public:
  CEmuStore store;
  std::string baseUrl;  // "https://127.0.0.1:PORT", no trailing slash
  CFaultTable faults;
  CRequestLog log;
  CUploadSessions uploads;
  std::atomic<int> accessTokenLifetime{3599};
  std::atomic<int64_t> clockOffsetMs{0};
  // Every control API call carries it; printed on the ready line only.
  std::string controlToken;
  // --google-strict: refuse embedded browsers, approval_prompt and out-of-band redirects.
  std::atomic<bool> googleStrict{false};
  // Asks the listener to close for this many milliseconds (refused connections).
  std::function<void(int)> refuseConnections;

  int64_t NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
           clockOffsetMs.load();
  }
  int64_t NowSec() const { return NowMs() / 1000; }

  std::string NewSession(const CPendingAuth& auth);
  std::optional<CPendingAuth> FindSession(const std::string& id);
  void UpdateSession(const std::string& id, const CPendingAuth& auth);
  void DropSession(const std::string& id);

  // Short-lived download tickets of the Live content redirect.
  std::string NewTicket(int64_t fileRow);
  std::optional<int64_t> FindTicket(const std::string& ticket);

  void AddWeb(const std::string& serverRelativeUrl);
  std::vector<std::string> Webs();

  void ResetVolatile();

 private:
  std::mutex mutex_;
  std::map<std::string, CPendingAuth> sessions_;
  std::map<std::string, std::pair<int64_t, int64_t>> tickets_;  // ticket -> row, expiry
  std::vector<std::string> webs_;
};

bool GlobMatch(const std::string& pattern, const std::string& text);

}  // namespace emu
