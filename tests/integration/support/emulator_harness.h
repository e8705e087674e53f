// Test harness around a cloud-emulator process.
//
// CEmulatorHarness starts DRIVE_BIN_DIR/cloud-emulator on a free port of
// 127.0.0.1 with a fresh temporary data folder and TLS folder, waits (bounded)
// for its ready line, and stops it in its destructor, removing the folder.
// The emulator also ends by itself when the process that started it ends in
// any way (a crash, SIGKILL, a test's time-out): it watches a pipe whose
// other end only this process holds.
// It exposes the base URL and the CA file to trust, a libcurl client that
// trusts that CA, and helpers over the emulator's control API (accounts,
// clients, tokens, files, the request log, faults, the clock); every call to
// the control API carries the run's control token.
//
// Nothing here throws; failures show as empty results, false, or status 0
// with a curl error text, so tests can assert on them.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emu_fault.h"

namespace drivetest {

// The MD5 of `bytes` in lower-case hex, as Drive states a file's md5Checksum.
std::string Md5Hex(const std::string& bytes);

struct CHttpReply {
  long status = 0;          // 0 when no HTTP answer arrived
  int curlCode = 0;         // CURLcode of the transfer
  std::string curlError;
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string effectiveUrl;

  // First value of a header (name in any case), empty when absent.
  std::string Header(const std::string& name) const;
};

struct CHttpCall {
  std::string method = "GET";
  std::string url;                   // absolute, or a path that is put after baseUrl
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  bool followRedirects = false;
  long timeoutMs = 30000;
  // Calls under /_emulator/ carry the control token unless this is false or
  // headers already name X-Emulator-Token.
  bool sendControlToken = true;
};

struct CMintedToken {
  std::string accessToken;
  std::string refreshToken;
};

// One request as the emulator's log shows it.
struct CLoggedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::map<std::string, std::string> headers;
  long long bodySize = 0;
  int status = 0;
  int remotePort = 0;  // the client's port: requests on one connection share it
};

class CEmulatorHarness {
 public:
  struct COptions {
    bool http = false;              // plain HTTP instead of HTTPS
    std::string seedDir;            // --seed
    std::vector<std::string> extraArgs;
  };

  CEmulatorHarness();
  explicit CEmulatorHarness(COptions options);
  ~CEmulatorHarness();
  CEmulatorHarness(const CEmulatorHarness&) = delete;
  CEmulatorHarness& operator=(const CEmulatorHarness&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  const std::string& CaFile() const { return caFile_; }
  const std::string& DataDir() const { return dataDir_; }
  // The token the control API asks for, as the ready line printed it.
  const std::string& ControlToken() const { return controlToken_; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // SIGTERM and a bounded wait; returns the exit status (-1 if it had to be killed).
  int Stop();
  // SIGKILL, for tests of what a crash leaves behind.
  void Kill();
  // Starts again on the same data and TLS folders (same port when it is free).
  bool Restart();

  // One request with the emulator's CA trusted.
  CHttpReply Call(const CHttpCall& call) const;
  CHttpReply Get(const std::string& url, const std::vector<std::string>& headers = {}) const;
  CHttpReply PostJson(const std::string& url, const std::string& json) const;

  // Control API helpers; see emulator/README.md.
  bool CreateAccount(const std::string& email, const std::string& name, const std::string& password,
                     std::string* rootId = nullptr) const;
  bool RegisterClient(const std::string& clientId, const std::string& secret,
                      const std::vector<std::string>& redirectUris) const;
  // expiresIn 0 takes the emulator's lifetime; negative mints an expired token.
  CMintedToken MintToken(const std::string& email, const std::string& clientId,
                         int expiresIn = 0, const std::string& service = "google") const;
  // Stores a file (or a folder when folder is set); returns its Drive id, or "".
  std::string PutFile(const std::string& owner, const std::string& title, const std::string& bytes,
                      const std::string& parent = "root", const std::string& mimeType = "application/pdf",
                      bool folder = false) const;
  std::string PutFolder(const std::string& owner, const std::string& title,
                        const std::string& parent = "root") const;
  // The JSON the control API answered for the last PutFile (e.g. for "live_id").
  const std::string& LastPutJson() const { return lastPut_; }
  std::string FileContent(const std::string& id) const;
  std::vector<CLoggedRequest> Requests() const;
  bool ClearRequests() const;
  // A fault built with CEmuFault; false when the control API refused it.
  bool InjectFault(const CEmuFault& fault) const { return InjectFault(fault.Json()); }
  // The control API's body as given (for tests of what it refuses).
  bool InjectFault(const std::string& json) const;
  bool ClearFaults() const;
  bool Reset() const;
  bool AdvanceClock(long long seconds) const;

 private:
  bool Start(int port);
  void CloseWatch();

  COptions options_;
  std::string root_;
  std::string dataDir_;
  std::string tlsDir_;
  std::string baseUrl_;
  std::string caFile_;
  std::string controlToken_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
  int watchFd_ = -1;  // the end of the emulator's watch pipe this process holds
  mutable std::string lastPut_;
  // One libcurl handle for every call, so connections are reused.
  mutable std::mutex curlMutex_;
  void* curl_ = nullptr;
};

}  // namespace drivetest
