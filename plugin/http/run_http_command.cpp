#include "http/run_http_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <vector>

#include "http/content_digest.h"
#include "http/http_command.h"
#include "http/http_limits.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"

#include "windowing/windowing.h"
#include "resources/resource_ids.h"

namespace {

constexpr size_t kReadChunk = 1024;
// How much of a download is gathered before it is written to its file.
constexpr size_t kWriteBlock = 1024 * 1024;

// The answer's Content-Length into `length` (0 when it has none): 0, or the
// failure code when the header is there but not a length (not a number, or
// past 2^64), which must not pass for "no length" and so switch the
// check of the body's length off.
int32_t AnnouncedLength(net::CNetRequest& request, uint64_t& length) {
  length = 0;
  net::CNetResult<uint64_t> announced = request.QueryContentLength();
  if (announced) {
    length = *announced;
    return 0;
  }
  return announced.code() == net::kNetErrorHeaderNotFound ? 0 : static_cast<int32_t>(announced.code());
}

// Open and Send until the request went out. A Send that did not go out
// opens again: Initial builds the request anew, any other state refuses and
// so fails the request.
void SendUntilSent(HttpRequestHolder& holder, CHttpHeadHelper& head, CHttpPkgBuilder& body) {
  do {
    holder.current->Open(holder, head);
  } while (!holder.current->Send(holder, body));
}

// The request loop: send, then receive until the answer is accepted; a state
// that wants the request again either sends it again or, when it went back
// to Initial, has it built again from the start.
void DriveStates(HttpRequestHolder& holder, CHttpHeadHelper& head, CHttpPkgBuilder& body) {
  SendUntilSent(holder, head, body);
  while (!holder.current->Receive(holder)) {
    if (holder.current == &InitialState() || !holder.current->Send(holder, body)) SendUntilSent(holder, head, body);
  }
}

// The caller's wait hook ended the request: the caller knows, and the user
// asked for it, so there is nothing to tell.
bool CancelledByWaitHook(const HttpConnection& conn) {
  return conn.networkErrorCode == static_cast<int32_t>(net::kNetErrorOperationCancelled);
}

BearerRenewal& Renewal() {
  static BearerRenewal renewal;
  return renewal;
}

constexpr std::u16string_view kBearerPrefix = u"Authorization: Bearer ";

// The bearer token among header lines, or "".
std::u16string BearerTokenOf(const std::u16string& headers) {
  size_t at = headers.find(kBearerPrefix);
  if (at == std::u16string::npos) return {};
  at += kBearerPrefix.size();
  return headers.substr(at, headers.find_first_of(u"\r\n", at) - at);
}

// The same head with another bearer token in its header lines.
class CRenewedBearerHead : public CHttpHeadHelper {
 public:
  CRenewedBearerHead(CHttpHeadHelper& inner, std::u16string spent, std::u16string fresh)
      : inner_(inner), spent_(std::move(spent)), fresh_(std::move(fresh)) {}
  std::u16string Verb() override { return inner_.Verb(); }
  std::u16string ObjectName() override { return inner_.ObjectName(); }
  void Headers(std::u16string& out) override {
    std::u16string lines;
    inner_.Headers(lines);
    std::u16string spentLine = std::u16string(kBearerPrefix) + spent_;
    if (size_t at = lines.find(spentLine); at != std::u16string::npos)
      lines.replace(at, spentLine.size(), std::u16string(kBearerPrefix) + fresh_);
    out += lines;
  }

 private:
  CHttpHeadHelper& inner_;
  std::u16string spent_, fresh_;
};

// One run of the request; a failure is left for the caller to report.
enum class RunResult { ok, failed, reported };
RunResult RunOnce(CHttpHeadHelper& head, HttpUrl* site, HttpRequestHolder& holder, CHttpCommand& command,
                  CHttpPkgBuilder& body) {
  holder.Reset();
  holder.connection->site = site;
  head.site = site;
  head.command = &command;
  try {
    DriveStates(holder, head, body);
    holder.connection->networkErrorCode = 0;  // from here on, only a failed read sets it
    bool read = command.ExpectsXmlResponse()
                    ? ReadResponseXml(&static_cast<CHttpSOAPCommand&>(command).responseDocument, holder)
                    : true;
    // An answer that could not be read whole (cut short, too large) is the
    // request's failure, told like any other.
    if (!read && holder.connection->networkErrorCode != 0 && !CancelledByWaitHook(*holder.connection)) {
      command.SetErrorCodes(0, holder.connection->networkErrorCode);
      command.ReportFailure();
    }
    return read ? RunResult::ok : RunResult::reported;
  } catch (const CHttpRequestFailure&) {
    const HttpConnection& conn = *holder.connection;
    return conn.cancelledByUser || CancelledByWaitHook(conn) ? RunResult::reported : RunResult::failed;
  }
}

}  // namespace

void SetBearerRenewal(BearerRenewal renewal) { Renewal() = std::move(renewal); }

bool RunHttpCommand(CHttpHeadHelper* head, HttpUrl* site, HttpRequestHolder& holder, CHttpCommand* command,
                    CHttpPkgBuilder* body) {
  ShowBusyCursor();
  if (!head || !site || !command || !body) {
    ShowNormalCursor();
    return false;
  }
  RunResult run = RunOnce(*head, site, holder, *command, *body);
  if (run == RunResult::failed && holder.connection->httpStatus == 401 && Renewal()) {
    std::u16string lines;
    head->Headers(lines);
    std::u16string spent = BearerTokenOf(lines);
    std::u16string fresh;
    if (!spent.empty() && Renewal()(spent, fresh) && fresh != spent) {
      CRenewedBearerHead renewed(*head, spent, fresh);
      run = RunOnce(renewed, site, holder, *command, *body);
      head->site = site;
      head->command = command;
    }
  }
  if (run == RunResult::failed) {
    HttpConnection& conn = *holder.connection;
    command->SetErrorCodes(conn.httpStatus, conn.networkErrorCode);
    command->ReportFailure();
  }
  const bool result = run == RunResult::ok;
  ShowNormalCursor();
  return result;
}

bool ReadResponseBytes(HttpRequestHolder& holder, PhByteString bytes) {
  if (!bytes || !holder.connection || !holder.connection->request) return false;
  HttpConnection& conn = *holder.connection;
  HOST(17, 13, bytes, "");
  // Held whole in memory, so bounded: an announced length past the limit
  // fails before a byte is read, any other answer once it passes it.
  const uint64_t limit = GetHttpLimits().maxAnswerBytes;
  uint64_t announced = 0;
  if (int32_t code = AnnouncedLength(*conn.request, announced)) {
    conn.networkErrorCode = code;
    return false;
  }
  if (announced > limit) {
    conn.networkErrorCode = net::kNetErrorResponseTooLarge;
    return false;
  }
  char buffer[kReadChunk];
  uint64_t total = 0;
  for (;;) {
    net::CNetResult<size_t> got = conn.request->ReadData(buffer, sizeof buffer);
    if (!got) {
      conn.networkErrorCode = static_cast<int32_t>(got.code());
      return false;
    }
    if (*got == 0) return true;  // only the transfer's end ends the body
    total += *got;
    if (total > limit) {
      conn.networkErrorCode = net::kNetErrorResponseTooLarge;
      return false;
    }
    HOST(17, 14, bytes, buffer, *got);
  }
}

bool ReadResponseText(HttpRequestHolder& holder, std::u16string& text) {
  CHostByteString bytes;
  if (!ReadResponseBytes(holder, bytes.Get())) return false;
  CHostWideString wide;
  HOST(17, 43, bytes.Get(), wide.Get());
  text = wide.Text();
  return true;
}

bool ReadResponseXml(PhXmlDocument* document, HttpRequestHolder& holder) {
  if (!document) return false;
  CHostByteString bytes;
  if (!ReadResponseBytes(holder, bytes.Get())) return false;
  PhXmlDocument parsed = HOST(126, 0, bytes.Chars(), bytes.Length(), 0, 0);
  if (!parsed) return false;
  if (*document) HOST(126, 5, *document);
  *document = parsed;
  return true;
}

bool DownloadResponseToFile(CHttpCommand& command, int fd, HttpRequestHolder& holder, CContentDigest* digest) {
  if (fd < 0 || !holder.connection || !holder.connection->request) return false;
  net::CNetRequest& request = *holder.connection->request;
  ShowBusyCursor();
  uint64_t contentLength = 0;
  int32_t failure = AnnouncedLength(request, contentLength);
  // The body is judged by its progress, however long it takes.
  if (!failure) {
    if (net::CNetStatus limited = request.SetTimeLimits(TransferTimeLimits()); !limited) failure = static_cast<int32_t>(limited.code());
  }
  ProgressBegin(kStringDownloading);
  ProgressRange(static_cast<int64_t>(std::min<uint64_t>(contentLength, INT64_MAX)));

  // Written in large blocks: one write(2) and one progress step per block.
  // A full block is written (and digested) on a helper thread while the next
  // one is read, so the disk and the checksum do not hold up the network.
  std::vector<char> blocks[2] = {std::vector<char>(kWriteBlock), std::vector<char>(kWriteBlock)};
  int current = 0;
  size_t held = 0;
  uint64_t written = 0;
  std::future<int32_t> pending;
  size_t pendingSize = 0;
  auto finishPending = [&]() -> int32_t {
    if (!pending.valid()) return 0;
    int32_t wrote = pending.get();
    if (wrote) return wrote;
    written += pendingSize;
    ProgressStep(static_cast<int64_t>(pendingSize));
    return 0;
  };
  auto flush = [&]() -> int32_t {
    if (int32_t wrote = finishPending()) return wrote;
    if (held == 0) return 0;
    const char* data = blocks[current].data();
    const size_t size = held;
    pending = std::async(std::launch::async, [fd, data, size, digest]() -> int32_t {
      for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno ? errno : EIO;
        done += static_cast<size_t>(n);
      }
      if (digest) digest->Update(data, size);
      return 0;
    });
    pendingSize = size;
    current ^= 1;
    held = 0;
    return 0;
  };
  while (!failure) {
    std::vector<char>& block = blocks[current];
    net::CNetResult<size_t> got = request.ReadData(block.data() + held, block.size() - held);
    if (!got) {
      failure = static_cast<int32_t>(got.code());
      break;
    }
    if (*got == 0) break;
    held += *got;
    if (held == block.size()) failure = flush();
  }
  // Everything read before the end (or a failed read) is in the file before
  // the length is judged.
  if (int32_t wrote = flush(); wrote && !failure) failure = wrote;
  if (int32_t wrote = finishPending(); wrote && !failure) failure = wrote;
  if (!failure && written < contentLength) failure = net::kNetErrorCannotConnect;
  if (failure) {
    command.SetErrorCodes(0, failure);
    command.ReportFailure();
  }
  ProgressEnd();
  ShowNormalCursor();
  return failure == 0;
}

void DispatchOnePendingMessage() { windowing::DispatchOnePendingMessage(); }
