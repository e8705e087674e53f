/*
 * Starts a cloud-emulator process in a temporary folder, talks to it over HTTP and takes it down
 * again. The constructor makes the folder and runs Start, which forks the program, waits for one
 * ready line and takes the base URL, CA file, port and control token from it. The helpers for
 * accounts, tokens, files, faults and the clock build a JSON body or a path and go through Call,
 * which owns the single curl handle under a mutex. A failed start leaves its reason in error_
 * instead of throwing. Stop and Kill both reap the child before they forget its pid.
 */
#include "emulator_harness.h"

#include <cJSON.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <thread>

#ifndef DRIVE_BIN_DIR
#error "DRIVE_BIN_DIR must name the folder that holds cloud-emulator"
#endif

namespace drivetest {

// Lowercase hex, high half of each byte first, so the byte 0xAF becomes "af". Empty input still
// gives the 32 digits of the digest of no bytes.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}
namespace {

// Sanitizer builds start slower; the wait is still bounded.
constexpr int kReadyTimeoutMs = 30000;
// How long Stop waits after SIGTERM before it turns to SIGKILL.
constexpr int kStopTimeoutMs = 15000;
// The emulator's descriptor for the read end of its watch pipe.
constexpr int kWatchFd = 3;

struct JsonFree {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// A null object, a missing member and a member that is not a string all read as "". Callers lean
// on this: they pass the result of a failed parse straight in and test for an empty string.
std::string JsonText(const cJSON* obj, const char* name) {
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, name);
  return cJSON_IsString(m) ? m->valuestring : "";
}

// Quotes text as a JSON string.
std::string Quote(const std::string& s) {
  // The printed text already has its surrounding quotes and escapes, so callers join it into a
  // JSON body without adding any.
  cJSON* str = cJSON_CreateString(s.c_str());
  char* printed = cJSON_PrintUnformatted(str);
  std::string out = printed ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(str);
  return out;
}

// Standard Base64 with padding and no line breaks, as the control API reads it.
std::string Base64(const std::string& data) {
  // Four characters for every three bytes begun: 5 bytes give (5 + 2) / 3 = 2 groups, so 8
  // characters. EVP_EncodeBlock also writes a zero byte after them, which lands on the string's
  // own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Returns 0 even when an entry could not be removed, because any other value would end the walk
// and leave the rest of the tree behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// Several harnesses may live in one process, also on different threads; the once flag keeps the
// global setup to a single run.
void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl treats a return value other than the number of bytes it passed as a write error and
// aborts the transfer. The body may arrive in many pieces, hence the append.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// libcurl calls this once per complete header line. Names are stored in lowercase, which
// CHttpReply::Header relies on, and the multimap keeps repeated headers apart.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<std::multimap<std::string, std::string>*>(user);
  std::string line(data, size * n);
  // A new status line (after a redirect or a 100 Continue) starts a new set.
  if (line.rfind("HTTP/", 0) == 0) headers->clear();
  // Only the first colon splits the line, so a value such as a URL keeps its own. The blank line
  // that ends the headers has no colon and is skipped.
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    headers->emplace(name, value);
  }
  return size * n;
}

// A call to this emulator's control API.
bool IsControlUrl(const std::string& url, const std::string& baseUrl) {
  // The slash after the base URL's port matters: without it, a port that merely begins with the
  // same digits could match. An empty base URL, as before a successful start, matches nothing.
  return !baseUrl.empty() && url.rfind(baseUrl + "/_emulator/", 0) == 0;
}

}  // namespace

// Case does not matter in `name`. An absent header and one with an empty value both return "".
std::string CHttpReply::Header(const std::string& name) const {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), ::tolower);
  auto it = headers.find(key);
  return it == headers.end() ? "" : it->second;
}

CEmulatorHarness::CEmulatorHarness() : CEmulatorHarness(COptions{}) {}

CEmulatorHarness::CEmulatorHarness(COptions options) : options_(std::move(options)) {
  CurlGlobalInit();
  curl_ = curl_easy_init();
  const char* tmp = getenv("TMPDIR");
  // mkdtemp replaces the X characters in place, so the template has to be a writable string, and
  // afterwards it holds the real folder name.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/emulator-harness-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    error_ = "cannot make a temporary folder in " + tmpl;
    return;
  }
  // Set only once the folder exists; the destructor takes an empty root_ to mean there is nothing
  // to delete.
  root_ = tmpl;
  dataDir_ = root_ + "/data";
  tlsDir_ = root_ + "/tls";
  Start(0);
}

// The process goes first, so nothing is still writing to the folder while it is removed. Stop may
// swap curl_ for a new handle, so the cleanup has to follow it. FTW_DEPTH visits contents before
// their folder, and FTW_PHYS keeps the walk from following symbolic links out of the tree.
CEmulatorHarness::~CEmulatorHarness() {
  Stop();
  curl_easy_cleanup(static_cast<CURL*>(curl_));
  if (!root_.empty()) nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Call it only while no emulator runs, since it overwrites pid_ and watchFd_. The data and TLS
// folders are the same on every start, so a restarted emulator finds what the previous one stored.
// On failure it sets error_ and leaves no child behind.
bool CEmulatorHarness::Start(int port) {
  std::string program = std::string(DRIVE_BIN_DIR) + "/cloud-emulator";
  std::vector<std::string> args = {program,    "--port",     std::to_string(port), "--data", dataDir_,
                                   "--tls-dir", tlsDir_,     "--watch-fd",          std::to_string(kWatchFd)};
  if (options_.http) args.push_back("--http");
  if (!options_.seedDir.empty()) {
    args.push_back("--seed");
    args.push_back(options_.seedDir);
  }
  args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());

  int out[2], watch[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // Only this process holds the write end (close-on-exec keeps it from any
  // program it starts); when it ends, the emulator reads the end of the pipe.
  if (pipe2(watch, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    close(out[0]);
    close(out[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    error_ = "fork failed";
    for (int fd : {out[0], out[1], watch[0], watch[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // Standard output comes first: out[1] may itself be descriptor 3, which the next step
    // overwrites. dup2 clears close-on-exec on the copy, but does nothing when both numbers are
    // equal, so that case clears the flag by hand.
    dup2(out[1], STDOUT_FILENO);
    if (watch[0] == kWatchFd)
      fcntl(kWatchFd, F_SETFD, 0);
    else
      dup2(watch[0], kWatchFd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output inherited
    // from the parent; the parent sees the pipe close without a ready line.
    _exit(127);
  }
  // The parent must give up its copy of the write end, or read would never report the end of the
  // stream when the child dies early.
  close(out[1]);
  close(watch[0]);
  pid_ = pid;
  watchFd_ = watch[1];

  // Read until the ready line, within a bounded time.
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  bool ready = false;
  while (!ready) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupting signal goes round again, and the time left is worked out anew,
    // so the total wait stays within the one deadline.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    ready = text.find('\n') != std::string::npos;
  }
  close(out[0]);
  const std::string marker = "cloud-emulator ready ";
  size_t at = text.find(marker);
  if (!ready || at == std::string::npos) {
    error_ = program + " did not report ready: " + text;
    Stop();
    return false;
  }
  // One JSON object follows the marker, so paths with spaces or any other
  // character read back whole.
  std::string line = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  Json readyLine(cJSON_Parse(line.c_str()));
  baseUrl_ = JsonText(readyLine.get(), "url");
  caFile_ = JsonText(readyLine.get(), "ca");
  controlToken_ = JsonText(readyLine.get(), "controlToken");
  if (std::string data = JsonText(readyLine.get(), "data"); !data.empty()) dataDir_ = data;
  // The last colon, as the scheme has one too: a URL ending in ":8443" gives 8443. Without a port,
  // the text after the scheme's colon reads as 0 and the check below rejects it.
  size_t colon = baseUrl_.rfind(':');
  port_ = colon == std::string::npos ? 0 : atoi(baseUrl_.c_str() + colon + 1);
  if (baseUrl_.empty() || port_ <= 0) {
    error_ = program + " printed a ready line that does not read: " + line;
    Stop();
    return false;
  }
  error_.clear();
  return true;
}

// Returns the emulator's exit code, or -1 if none was running, a signal ended it, or it outlasted
// the wait and was killed.
int CEmulatorHarness::Stop() {
  if (pid_ <= 0) return -1;
  {
    // Drop pooled connections first, as a client going away would.
    std::lock_guard<std::mutex> lock(curlMutex_);
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = curl_easy_init();
  }
  kill(pid_, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // Once reaped, the pid may be reused by the system, so it is forgotten at once and a later
    // Stop or Kill does nothing.
    if (r == pid_) {
      pid_ = -1;
      CloseWatch();
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  CloseWatch();
  return -1;
}

// Unlike Stop, gives the emulator no chance to finish or save anything, as in a crash.
void CEmulatorHarness::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  CloseWatch();
}

void CEmulatorHarness::CloseWatch() {
  if (watchFd_ >= 0) close(watchFd_);
  watchFd_ = -1;
}

// Tries the old port first so that URLs already handed out stay valid. If that start fails, the
// emulator comes up on another port and callers must read the base URL again.
bool CEmulatorHarness::Restart() {
  int oldPort = port_;
  Stop();
  if (oldPort > 0 && Start(oldPort)) return true;
  return Start(0);
}

// Calls on one harness run one at a time, so a slow one holds up the others until it ends or times
// out. A transport failure shows in curlCode and curlError, with status 0 if no response came.
CHttpReply CEmulatorHarness::Call(const CHttpCall& call) const {
  CHttpReply reply;
  std::lock_guard<std::mutex> lock(curlMutex_);
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) {
    reply.curlError = "curl_easy_init failed";
    return reply;
  }
  // Clears the options of the previous call but keeps its open connections for reuse.
  curl_easy_reset(c);
  std::string url = call.url.rfind("http", 0) == 0 ? call.url : baseUrl_ + call.url;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
  // This changes only the method's word. HEAD also needs NOBODY, or libcurl would wait for a body
  // that does not come.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!call.body.empty() || call.method == "POST" || call.method == "PUT") {
    // libcurl keeps this pointer without copying, so call.body must outlast the transfer. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  }
  curl_slist* list = nullptr;
  bool namesToken = false;
  for (const auto& h : call.headers) {
    list = curl_slist_append(list, h.c_str());
    // 17 is the length of the header name with its colon. A token the caller names itself
    // suppresses the automatic one, so a test can send a wrong one.
    namesToken = namesToken || strncasecmp(h.c_str(), "X-Emulator-Token:", 17) == 0;
  }
  if (call.sendControlToken && !namesToken && IsControlUrl(url, baseUrl_))
    list = curl_slist_append(list, ("X-Emulator-Token: " + controlToken_).c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, call.followRedirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, call.timeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.headers);
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(c);
  reply.curlCode = rc;
  reply.curlError = errbuf;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) reply.effectiveUrl = effective;
  // libcurl does not copy the list, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  return reply;
}

CHttpReply CEmulatorHarness::Get(const std::string& url, const std::vector<std::string>& headers) const {
  CHttpCall call;
  call.url = url;
  call.headers = headers;
  return Call(call);
}

CHttpReply CEmulatorHarness::PostJson(const std::string& url, const std::string& json) const {
  CHttpCall call;
  call.method = "POST";
  call.url = url;
  call.body = json;
  call.headers = {"Content-Type: application/json"};
  return Call(call);
}

// `rootId` may be null, and is written only when the account was created.
bool CEmulatorHarness::CreateAccount(const std::string& email, const std::string& name,
                                     const std::string& password, std::string* rootId) const {
  CHttpReply r = PostJson("/_emulator/accounts", "{\"email\":" + Quote(email) + ",\"name\":" +
                                                     Quote(name) + ",\"password\":" + Quote(password) + "}");
  if (r.status != 201) return false;
  if (rootId) {
    Json j(cJSON_Parse(r.body.c_str()));
    *rootId = JsonText(j.get(), "root_id");
  }
  return true;
}

bool CEmulatorHarness::RegisterClient(const std::string& clientId, const std::string& secret,
                                      const std::vector<std::string>& redirectUris) const {
  std::string uris;
  for (const auto& u : redirectUris) uris += (uris.empty() ? "" : ",") + Quote(u);
  return PostJson("/_emulator/clients", "{\"client_id\":" + Quote(clientId) + ",\"client_secret\":" +
                                            Quote(secret) + ",\"redirect_uris\":[" + uris + "]}")
             .status == 201;
}

// An `expiresIn` of 0 leaves the member out of the request; any other value, negative ones
// included, is sent. On failure both tokens are empty.
CMintedToken CEmulatorHarness::MintToken(const std::string& email, const std::string& clientId,
                                         int expiresIn, const std::string& service) const {
  std::string body = "{\"email\":" + Quote(email) + ",\"client_id\":" + Quote(clientId) +
                     ",\"service\":" + Quote(service);
  if (expiresIn != 0) body += ",\"expires_in\":" + std::to_string(expiresIn);
  body += "}";
  CHttpReply r = PostJson("/_emulator/token", body);
  CMintedToken t;
  if (r.status != 201) return t;
  Json j(cJSON_Parse(r.body.c_str()));
  t.accessToken = JsonText(j.get(), "access_token");
  t.refreshToken = JsonText(j.get(), "refresh_token");
  return t;
}

std::string CEmulatorHarness::PutFile(const std::string& owner, const std::string& title,
                                      const std::string& bytes, const std::string& parent,
                                      const std::string& mimeType, bool folder) const {
  std::string body = "{\"owner\":" + Quote(owner) + ",\"title\":" + Quote(title) + ",\"parent\":" +
                     Quote(parent) + ",\"mimeType\":" + Quote(mimeType) +
                     ",\"folder\":" + (folder ? "true" : "false") + ",\"content_base64\":\"" +
                     Base64(bytes) + "\"}";
  CHttpReply r = PostJson("/_emulator/files", body);
  // Kept before the status check, so the reply to a refused upload can still be read.
  lastPut_ = r.body;
  if (r.status != 201) return "";
  Json j(cJSON_Parse(r.body.c_str()));
  return JsonText(j.get(), "id");
}

std::string CEmulatorHarness::PutFolder(const std::string& owner, const std::string& title,
                                        const std::string& parent) const {
  return PutFile(owner, title, "", parent, "application/vnd.google-apps.folder", true);
}

// An empty result means either an empty file or a failed request.
std::string CEmulatorHarness::FileContent(const std::string& id) const {
  CHttpReply r = Get("/_emulator/files/" + id + "/content");
  return r.status == 200 ? r.body : "";
}

// A failed request or an unreadable reply gives an empty list, because the cJSON loop runs zero
// times over null.
std::vector<CLoggedRequest> CEmulatorHarness::Requests() const {
  std::vector<CLoggedRequest> out;
  CHttpReply r = Get("/_emulator/requests");
  Json j(cJSON_Parse(r.body.c_str()));
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(j.get(), "requests");
  const cJSON* e;
  cJSON_ArrayForEach(e, list) {
    CLoggedRequest q;
    q.method = JsonText(e, "method");
    q.path = JsonText(e, "path");
    q.query = JsonText(e, "query");
    const cJSON* h;
    cJSON_ArrayForEach(h, cJSON_GetObjectItemCaseSensitive(e, "headers")) {
      if (cJSON_IsString(h)) q.headers[h->string] = h->valuestring;
    }
    const cJSON* size = cJSON_GetObjectItemCaseSensitive(e, "body_size");
    // Read from the double, since cJSON clamps valueint to the range of int and a large body would
    // be cut to that.
    q.bodySize = cJSON_IsNumber(size) ? static_cast<long long>(size->valuedouble) : 0;
    const cJSON* status = cJSON_GetObjectItemCaseSensitive(e, "status");
    q.status = cJSON_IsNumber(status) ? status->valueint : 0;
    const cJSON* port = cJSON_GetObjectItemCaseSensitive(e, "remote_port");
    q.remotePort = cJSON_IsNumber(port) ? port->valueint : 0;
    out.push_back(std::move(q));
  }
  return out;
}

bool CEmulatorHarness::ClearRequests() const {
  CHttpCall call;
  call.method = "DELETE";
  call.url = "/_emulator/requests";
  return Call(call).status == 200;
}

// `json` goes out unchanged; CEmuFault::Json builds text of this form.
bool CEmulatorHarness::InjectFault(const std::string& json) const {
  return PostJson("/_emulator/faults", json).status == 201;
}

bool CEmulatorHarness::ClearFaults() const {
  CHttpCall call;
  call.method = "DELETE";
  call.url = "/_emulator/faults";
  return Call(call).status == 200;
}

bool CEmulatorHarness::Reset() const { return PostJson("/_emulator/reset", "{}").status == 200; }

bool CEmulatorHarness::AdvanceClock(long long seconds) const {
  return PostJson("/_emulator/clock", "{\"advance_seconds\":" + std::to_string(seconds) + "}").status ==
         200;
}

}  // namespace drivetest
