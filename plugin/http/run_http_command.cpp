#include "http/run_http_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "http/block_sink.h"
#include "http/content_digest.h"
#include "http/http_command.h"
#include "http/http_limits.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "base/deployment_settings.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "http/retry_policy.h"

#include "windowing/windowing.h"
#include "resources/resource_ids.h"

namespace {

constexpr size_t kReadChunk = 1024;
// How much of a download is gathered before it is written to its file.
constexpr size_t kWriteBlock = 1024 * 1024;
// How many blocks a download holds at most: enough to ride out a slow
// moment of the disk or the checksum, few enough to keep memory small.
constexpr size_t kWriteBlocksHeld = 8;

// The answer's Content-Length into `length` (0 when it has none): 0, or the
// failure code when the header is there but not a length (not a number, or
// past 2^64), which must not pass for "no length" and so switch the
// check of the body's length off.
int32_t AnnouncedLength(net::CNetRequest& request, uint64_t& length) {
  length = 0;
  net::CResult<uint64_t, net::NetErrorCode> announced = request.QueryContentLength();
  if (announced) {
    length = *announced;
    return 0;
  }
  return announced.code() == net::kNetErrorHeaderNotFound ? 0 : static_cast<int32_t>(announced.code());
}

// The operation of the current state: Initial opens, Open sends, Sent
// receives. True when it moved the request on.
bool RunCurrentOperation(HttpRequestHolder& holder, CHttpHeadHelper& head, CHttpPkgBuilder& body) {
  CHttpRequestState& state = *holder.current;
  if (&state == &InitialState()) {
    state.Open(holder, head);
    return holder.current != &state;
  }
  if (&state == &OpenState()) return state.Send(holder, body);
  return state.Receive(holder);
}

// The request loop. Each state's operation moves the request on:
//
//   state    operation  outcome                                        next
//   Initial  Open       request handle made, headers added             Open
//   Initial  Open       no site, session, connection or request        (fails)
//   Open     Send       sent, streamed body written whole              Sent
//   Open     Send       refused certificate, the user trusts it        Initial
//   Open     Send       no request handle, streamed body missing       (fails)
//   Open     Send       any other send failure                         raises
//   Sent     Receive    200, 201, 204, 207                             End
//   Sent     Receive    401 with a scheme to answer, 407, resend       Open
//   Sent     Receive    login refused, credentials entered             Initial
//   Sent     Receive    no request handle                              (fails)
//   Sent     Receive    any other status (403 too), transport failure  raises
//
// A false result that leaves the state as it was fails the request; the
// repetitions are bounded inside the states (kMaxRequestRepeats). A status
// the states refuse is the command's answer: whether it is worth sending
// again is the run's retry rule, not the loop's.
void DriveStates(HttpRequestHolder& holder, CHttpHeadHelper& head, CHttpPkgBuilder& body) {
  while (holder.current != &EndState()) {
    const CHttpRequestState* before = holder.current;
    if (!RunCurrentOperation(holder, head, body) && holder.current == before) throw CHttpRequestFailure{};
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

// One try with the refresh-once rule: a request that carried a bearer token
// and was answered 401 goes out once more with the token the renewal gives.
// `renewed` keeps that head for the tries that follow, so the spent token is
// never sent again and the renewal happens once per run.
RunResult RunWithRenewal(CHttpHeadHelper& head, HttpUrl* site, HttpRequestHolder& holder, CHttpCommand& command,
                         CHttpPkgBuilder& body, std::unique_ptr<CRenewedBearerHead>& renewed) {
  RunResult run = RunOnce(renewed ? *renewed : head, site, holder, command, body);
  if (renewed || run != RunResult::failed || holder.connection->httpStatus != 401 || !Renewal()) return run;
  std::u16string lines;
  head.Headers(lines);
  std::u16string spent = BearerTokenOf(lines);
  std::u16string fresh;
  if (spent.empty() || !Renewal()(spent, fresh) || fresh == spent) return run;
  renewed = std::make_unique<CRenewedBearerHead>(head, spent, fresh);
  return RunOnce(*renewed, site, holder, command, body);
}

// What ended the last sending; a 403's Google reason is read from its body
// (the body is the refusal's only detail, and nobody reads it after this).
RetryFailure FailureOf(HttpRequestHolder& holder) {
  HttpConnection& conn = *holder.connection;
  RetryFailure failure{conn.httpStatus, conn.networkErrorCode, {}};
  if (conn.httpStatus == 403 && conn.request) {
    CHostByteString bytes;
    const int32_t code = conn.networkErrorCode;
    if (ReadResponseBytes(holder, bytes.Get())) failure.googleReason = GoogleErrorReason({bytes.Chars(), bytes.Length()});
    conn.networkErrorCode = code;
  }
  return failure;
}

std::optional<uint64_t> RetryAfterOf(HttpRequestHolder& holder, uint32_t unitMs) {
  HttpConnection& conn = *holder.connection;
  if (conn.httpStatus == 0 || !conn.request) return std::nullopt;
  net::CResult<std::string, net::NetErrorCode> value = conn.request->QueryHeader("Retry-After");
  if (!value) return std::nullopt;
  return RetryAfterMs(*value, RetryClock().Now(), unitMs);
}


}  // namespace

// Waits `ms` before a request goes out again, in the slices a request's own
// wait uses, calling the thread's wait hook between them (the dialog that
// waits pumps its messages there). False when the hook asked to stop.
bool WaitBeforeRetry(uint64_t ms) {
  for (uint64_t waited = 0; waited < ms;) {
    // Taken out while it runs, as the network layer does: it is not called again from inside.
    net::NetWaitHook hook = net::SetNetWaitHook({});
    const bool goOn = !hook || hook();
    net::SetNetWaitHook(std::move(hook));
    if (!goOn) return false;
    const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(ms - waited, net::kNetWaitHookIntervalMs));
    RetryClock().Sleep(slice);
    waited += slice;
  }
  return true;
}

void SetBearerRenewal(BearerRenewal renewal) { Renewal() = std::move(renewal); }

// Runs the request until it succeeds, fails for good, or the retry rule
// (retry_policy.h) gives up; the last failure is the one the user is told.
bool RunHttpCommand(CHttpHeadHelper* head, HttpUrl* site, HttpRequestHolder& holder, CHttpCommand* command,
                    CHttpPkgBuilder* body) {
  ShowBusyCursor();
  if (!head || !site || !command || !body) {
    ShowNormalCursor();
    return false;
  }
  const bool mayRepeat = command->MaySendAgain(head->Verb());
  const uint32_t unitMs = GetDeploymentSettings().retryBaseMs;
  CRetrySchedule schedule(unitMs);
  std::unique_ptr<CRenewedBearerHead> renewed;
  RunResult run = RunWithRenewal(*head, site, holder, *command, *body, renewed);
  RetryFailure failure;
  while (run == RunResult::failed) {
    failure = FailureOf(holder);
    if (!mayRepeat || !IsTransientFailure(failure)) break;
    std::optional<uint64_t> wait = schedule.NextWait(RetryAfterOf(holder, unitMs));
    if (!wait) break;
    if (!WaitBeforeRetry(*wait)) {
      run = RunResult::reported;  // the user cancelled: nothing to tell
      break;
    }
    run = RunWithRenewal(*head, site, holder, *command, *body, renewed);
  }
  // The head the caller gave is the one its fields name.
  head->site = site;
  head->command = command;
  if (run == RunResult::failed) {
    HttpConnection& conn = *holder.connection;
    command->SetErrorCodes(conn.httpStatus, conn.networkErrorCode);
    if (!failure.googleReason.empty()) command->SetErrorReason(failure.googleReason);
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
    net::CResult<size_t, net::NetErrorCode> got = conn.request->ReadData(buffer, sizeof buffer);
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
  // The blocks are written and digested on helper threads while the next
  // ones are read, so neither the disk nor the checksum holds up the network.
  CBlockSink sink(fd, digest, kWriteBlock, kWriteBlocksHeld);
  uint64_t written = 0;
  auto stepProgress = [&] {
    sink.TakeStored([&](size_t size) {
      written += size;
      ProgressStep(static_cast<int64_t>(size));
    });
  };
  char* block = nullptr;
  size_t held = 0;
  while (!failure) {
    if (!block && !(block = sink.Acquire())) break;  // a write failed
    net::CResult<size_t, net::NetErrorCode> got = request.ReadData(block + held, kWriteBlock - held);
    if (!got) {
      failure = static_cast<int32_t>(got.code());
      break;
    }
    if (*got == 0) break;
    held += *got;
    if (held == kWriteBlock) {
      sink.Submit(held);
      block = nullptr;
      held = 0;
      stepProgress();
    }
  }
  // Everything read before the end (or a failed read) is in the file before
  // the length is judged.
  if (block && held > 0) sink.Submit(held);
  if (int32_t wrote = sink.Finish(); wrote && !failure) failure = wrote;
  stepProgress();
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
