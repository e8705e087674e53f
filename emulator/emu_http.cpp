#include "emu_http.h"

#include "emu_server.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace emu {

CRequestState& CurrentRequest() {
  thread_local CRequestState state;
  return state;
}

void SendText(httplib::Response& res, int status, const std::string& body, const char* type) {
  res.status = status;
  res.set_content(body, type);
}

void SendJson(httplib::Response& res, int status, const cJSON* body) {
  SendText(res, status, PrintJsonPretty(body), "application/json; charset=UTF-8");
}

namespace {

// Google files its rate limits and quotas under "usageLimits", the rest under "global".
const char* DomainFor(const std::string& reason) {
  static const char* const kUsageLimits[] = {"rateLimitExceeded", "userRateLimitExceeded", "dailyLimitExceeded",
                                              "storageQuotaExceeded"};
  for (const char* limit : kUsageLimits)
    if (reason == limit) return "usageLimits";
  return "global";
}

}  // namespace

void SendGoogleError(httplib::Response& res, int status, const std::string& reason,
                     const std::string& message, const std::string& locationType,
                     const std::string& location) {
  CJson root(cJSON_CreateObject());
  cJSON* err = cJSON_AddObjectToObject(root.get(), "error");
  cJSON* list = cJSON_AddArrayToObject(err, "errors");
  cJSON* item = cJSON_CreateObject();
  cJSON_AddStringToObject(item, "domain", DomainFor(reason));
  cJSON_AddStringToObject(item, "reason", reason.c_str());
  cJSON_AddStringToObject(item, "message", message.c_str());
  if (!locationType.empty()) cJSON_AddStringToObject(item, "locationType", locationType.c_str());
  if (!location.empty()) cJSON_AddStringToObject(item, "location", location.c_str());
  cJSON_AddItemToArray(list, item);
  cJSON_AddNumberToObject(err, "code", status);
  cJSON_AddStringToObject(err, "message", message.c_str());
  SendJson(res, status, root.get());
}

void SendOAuthError(httplib::Response& res, int status, const std::string& error,
                    const std::string& description) {
  CJson root(cJSON_CreateObject());
  cJSON_AddStringToObject(root.get(), "error", error.c_str());
  cJSON_AddStringToObject(root.get(), "error_description", description.c_str());
  SendJson(res, status, root.get());
  res.set_header("Cache-Control", "no-cache, no-store, max-age=0, must-revalidate");
}

void SendFileRange(httplib::Response& res, const std::string& path, int64_t offset, int64_t length,
                   const std::string& contentType) {
  int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && length > 0) {
    SendGoogleError(res, 500, "backendError", "Backend Error");
    return;
  }
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    if (*p >= 0) close(*p);
    delete p;
  });
  int64_t cut = -1;
  if (auto& f = CurrentRequest().fault; f && f->truncateAfter >= 0) cut = f->truncateAfter;
  res.set_content_provider(
      static_cast<size_t>(length), contentType,
      [file, offset, cut](size_t at, size_t want, httplib::DataSink& sink) {
        // 256 KiB pieces keep memory flat whatever the file's size.
        static constexpr size_t kPiece = 256 * 1024;
        thread_local std::vector<char> buf(kPiece);
        if (cut >= 0 && static_cast<int64_t>(at) >= cut) return false;
        size_t n = std::min(want, kPiece);
        if (cut >= 0) n = std::min(n, static_cast<size_t>(cut - static_cast<int64_t>(at)));
        ssize_t got = pread(*file, buf.data(), n, static_cast<off_t>(offset + at));
        if (got <= 0) return false;
        return sink.write(buf.data(), static_cast<size_t>(got));
      });
}

std::map<std::string, std::string> QueryAndForm(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : req.params) out.emplace(k, v);
  std::string type = req.get_header_value("Content-Type");
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0 && !req.body.empty()) {
    std::map<std::string, std::string> body;
    for (const auto& [k, v] : ParseForm(req.body)) body.emplace(k, v);
    for (const auto& [k, v] : body) out[k] = v;
  }
  return out;
}

bool ParseSingleRange(const httplib::Request& req, int64_t size, int64_t& first, int64_t& last,
                      bool& unsatisfiable) {
  unsatisfiable = false;
  if (!req.has_header("Range")) return false;
  std::string v = req.get_header_value("Range");
  unsatisfiable = true;
  if (v.rfind("bytes=", 0) != 0) return true;
  v = v.substr(6);
  if (v.find(',') != std::string::npos) return true;
  size_t dash = v.find('-');
  if (dash == std::string::npos) return true;
  std::string a = v.substr(0, dash), b = v.substr(dash + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() < 19 && std::all_of(s.begin(), s.end(), ::isdigit);
  };
  if (a.empty()) {
    if (!digits(b) || size == 0) return true;
    int64_t n = std::stoll(b);
    if (n == 0) return true;
    first = std::max<int64_t>(0, size - n);
    last = size - 1;
  } else {
    if (!digits(a) || (!b.empty() && !digits(b))) return true;
    first = std::stoll(a);
    last = b.empty() ? size - 1 : std::min<int64_t>(std::stoll(b), size - 1);
    if (first >= size || last < first) return true;
  }
  unsatisfiable = false;
  return true;
}

std::string HtmlPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
         "</title></head>\n<body>\n" + body + "\n</body></html>\n";
}

namespace {

bool IsLoopback(const std::string& addr) {
  return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

// An answer sent before the body was read: the client must not reuse the
// connection, or the unread body would be taken for its next request.
void CloseIfBodyUnread(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value<uint64_t>("Content-Length") > 0 ||
      req.has_header("Transfer-Encoding"))
    res.set_header("Connection", "close");
}

// Body that is plainly not JSON, like the HTML error pages front ends send.
const char* kNotJsonBody =
    "<!DOCTYPE html><html><head><title>Error</title></head><body>Temporarily unavailable."
    "</body></html>";

const char* ReasonFor(int status) {
  switch (status) {
    case 400: return "badRequest";
    case 401: return "authError";
    case 403: return "rateLimitExceeded";
    case 404: return "notFound";
    case 408: return "requestTimeout";
    case 412: return "conditionNotMet";
    case 413: return "uploadTooLarge";
    case 431: return "requestHeaderFieldsTooLarge";
    case 429: return "rateLimitExceeded";
    case 503: return "backendError";
    default: return status >= 500 ? "backendError" : "badRequest";
  }
}

const char* MessageFor(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Invalid Credentials";
    case 403: return "Rate Limit Exceeded";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 412: return "Precondition Failed";
    case 413: return "Request Too Large";
    case 414: return "Request URI Too Long";
    case 416: return "Requested range not satisfiable";
    case 429: return "Rate Limit Exceeded";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Backend Error" : "Bad Request";
  }
}

// A header value as the log keeps it: credentials by their scheme only
// ("Bearer", "Basic"), anything else cut to a bounded length.
std::string LoggedHeaderValue(const std::string& name, const std::string& value) {
  if (strcasecmp(name.c_str(), "Authorization") == 0 ||
      strcasecmp(name.c_str(), "Proxy-Authorization") == 0)
    return value.substr(0, std::min(value.find(' '), CRequestLog::kMaxHeaderValue));
  if (value.size() <= CRequestLog::kMaxHeaderValue) return value;
  size_t cut = CRequestLog::kMaxHeaderValue;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return value.substr(0, cut);
}

}  // namespace

void LogRequest(CEmuContext& ctx, const httplib::Request& req, int status) {
  // Bytes that did not even parse as a request line are no client request.
  if (req.method.empty() || IsControlPath(req.path)) return;
  CLoggedRequest r;
  r.method = req.method;
  r.path = req.path;
  size_t q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) {
    // Names httplib adds for its own bookkeeping are not the client's.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    r.headers.emplace_back(k, LoggedHeaderValue(k, v));
  }
  int64_t streamed = CurrentRequest().streamedBodyBytes;
  r.bodySize = streamed >= 0 ? streamed : static_cast<int64_t>(req.body.size());
  r.status = status;
  r.remotePort = req.remote_port;
  ctx.log.Add(std::move(r));
}

namespace {

// Retry-After in seconds, or as the HTTP date that many seconds from now.
std::string RetryAfterText(const CFault& fault) {
  if (!fault.retryAfterDate) return std::to_string(fault.retryAfter);
  std::time_t at = std::time(nullptr) + fault.retryAfter;
  std::tm gmt{};
  gmtime_r(&at, &gmt);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[gmt.tm_wday], gmt.tm_mday,
                kMonths[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return text;
}

// Where the request's body starts within its upload: the first byte of a
// resumable chunk's "Content-Range: bytes a-b/N", 0 for anything else.
int64_t UploadOffsetOf(const httplib::Request& req) {
  const std::string range = req.get_header_value("Content-Range");
  if (range.rfind("bytes ", 0) != 0) return 0;
  char* end = nullptr;
  long long first = strtoll(range.c_str() + 6, &end, 10);
  return end != range.c_str() + 6 && *end == '-' && first > 0 ? first : 0;
}

// The members of a JSON object answer, each turned into another type.
void MistypeMembers(httplib::Response& res) {
  CJson body = ParseJson(res.body);
  if (!body || !cJSON_IsObject(body.get())) return;
  CJson out(cJSON_CreateObject());
  for (cJSON* member = body->child; member; member = member->next) {
    if (cJSON_IsString(member))
      cJSON_AddNumberToObject(out.get(), member->string, 1);
    else
      cJSON_AddStringToObject(out.get(), member->string, "mistyped");
  }
  char* text = cJSON_PrintUnformatted(out.get());
  if (!text) return;
  res.set_content(text, res.get_header_value("Content-Type"));
  cJSON_free(text);
}

// A fault's change to a finished answer: another status, mistyped members,
// or a body cut short.
void ApplyAnswerFault(httplib::Response& res) {
  const auto& fault = CurrentRequest().fault;
  if (!fault) return;
  if (fault->replaceStatus > 0 && res.status == 200) res.status = fault->replaceStatus;
  if (fault->wrongTypes && !res.body.empty()) MistypeMembers(res);
  // Streamed bodies cut themselves short (SendFileRange); text bodies are
  // turned into a stream here so the same cut applies.
  if (fault->truncateAfter >= 0 && !res.body.empty()) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    int64_t cut = fault->truncateAfter;
    std::string type = res.get_header_value("Content-Type");
    res.set_content_provider(body->size(), type,
                             [body, cut](size_t at, size_t want, httplib::DataSink& sink) {
                               if (static_cast<int64_t>(at) >= cut) return false;
                               size_t n = std::min<size_t>(want, static_cast<size_t>(cut) - at);
                               return sink.write(body->data() + at, n);
                             });
  }
}

}  // namespace

void InstallCommonHandlers(httplib::Server& svr, CEmuContext& ctx) {
  svr.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    CRequestState& state = CurrentRequest();
    state = CRequestState{};
    // A body longer than the connection layer lets this request have is
    // refused before it is read; a chunked one is stopped where it passes.
    if (req.get_header_value<uint64_t>("Content-Length") > CurrentWire().bodyLimit) {
      SendGoogleError(res, 413, "uploadTooLarge", "Request Too Large");
      CloseIfBodyUnread(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (IsControlPath(req.path)) {
      if (!IsLoopback(req.remote_addr)) {
        SendText(res, 403, "control API is for loopback clients only\n", "text/plain");
        CloseIfBodyUnread(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!AdmitControlRequest(ctx, req, res)) {
        CloseIfBodyUnread(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (int latency = ctx.faults.LatencyNow(); latency > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    // A cut at an upload offset belongs to the request whose body holds that
    // offset; a session expiry to a request of a resumable session.
    const int64_t start = UploadOffsetOf(req);
    const int64_t length = static_cast<int64_t>(req.get_header_value<uint64_t>("Content-Length"));
    const bool ofSession = req.has_param("upload_id");
    std::optional<CFault> fault = ctx.faults.Take(req.method, req.path, [&](const CFault& f) {
      // A request that starts at the offset is the one that resumes after the cut.
      const int64_t at = f.cutRequestAfter;
      if (at >= 0 && (at < start || at > start + length || (at == start && at > 0))) return false;
      return !f.expireSession || ofSession;
    });
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    if (fault->reset) {
      // Nothing of an answer: the connection layer resets it at the first write.
      CurrentWire().resetBeforeAnswer = true;
      state.fault = fault;
      SendText(res, 500, "", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->cutRequestAfter >= 0) CurrentWire().cutBodyAfter = static_cast<uint64_t>(fault->cutRequestAfter - start);
    if (fault->delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(fault->delayMs, 60000)));
    if (fault->drop) {
      CurrentWire().dropAnswer = true;
      CurrentWire().closeAfter = true;
      res.status = 500;
      state.fault = fault;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->status > 0) {
      SendGoogleError(res, fault->status, fault->reason.empty() ? ReasonFor(fault->status) : fault->reason,
                      MessageFor(fault->status));
      if (fault->retryAfter >= 0) res.set_header("Retry-After", RetryAfterText(*fault));
      if (fault->status == 401)
        res.set_header("WWW-Authenticate",
                       "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
      state.fault = fault;
      CloseIfBodyUnread(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->notJson) {
      SendText(res, 200, kNotJsonBody, "text/html; charset=UTF-8");
      CloseIfBodyUnread(req, res);
      state.fault = fault;
      return httplib::Server::HandlerResponse::Handled;
    }
    state.fault = fault;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Runs when the answer is final and before any of it goes out: the log
  // entry is there by the time the client has its answer, so a client that
  // reads the log next always finds its request in it.
  svr.set_post_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    ApplyAnswerFault(res);
    // An answer that says it ends the connection does end it.
    if (res.get_header_value("Connection") == "close") CurrentWire().closeAfter = true;
    // A reset connection got no status at all.
    LogRequest(ctx, req, CurrentWire().resetBeforeAnswer ? 0 : res.status);
  });

  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
    // What the connection layer stopped overrides whatever the handler made
    // of the cut-off request.
    const CWireState& wire = CurrentWire();
    int cut = wire.headTooLarge ? 431 : wire.bodyTooLarge ? 413 : wire.timedOut ? 408 : 0;
    if (cut) {
      res.content_provider_ = nullptr;
      res.status = cut;
      SendGoogleError(res, cut, ReasonFor(cut), MessageFor(cut));
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
    // httplib's own refusals (bad request line, oversized header) leave the
    // rest of the request unread; the connection cannot be trusted after them.
    if (req.method.empty() || res.status == 400 || res.status == 413 || res.status == 414 ||
        res.status == 431)
      res.set_header("Connection", "close");
    if (req.path.find("/_vti_bin/") != std::string::npos) {
      SendText(res, res.status, HtmlPage("Not Found", "<h1>404 NOT FOUND</h1>"),
               "text/html; charset=utf-8");
    } else {
      SendGoogleError(res, res.status, ReasonFor(res.status), MessageFor(res.status));
    }
    return httplib::Server::HandlerResponse::Handled;
  }));

  svr.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendGoogleError(res, 500, "backendError", "Backend Error");
      });

}

std::string RedirectEncode(const std::string& value) { return PercentEncode(value, ":/"); }

std::string AppendQuery(const std::string& uri, const std::string& pairs) {
  size_t hash = uri.find('#');
  std::string base = hash == std::string::npos ? uri : uri.substr(0, hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + pairs;
}

}  // namespace emu
