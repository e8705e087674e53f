#include "services/drive_transfer_cmds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "http/content_digest.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/retry_policy.h"
#include "http/run_http_command.h"
#include "net/net_errors.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "base/deployment_settings.h"
#include "base/plugin_messages.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

bool EndsWithPpdf(const std::u16string& title) {
  std::u16string_view tail = title;
  if (tail.size() > 5) tail = tail.substr(tail.size() - 5);
  return unicode::CompareIgnoringCase(tail, u".ppdf") == 0;
}

// Refuses, without sending anything, a link that would carry the bearer
// token anywhere but the API host.
bool RefuseForeignLink(CHttpCommand& command, const std::u16string& tokenHost = {}) {
  if (command.site && (tokenHost.empty() ? IsGoogleApiLink(*command.site) : IsLinkOnHost(*command.site, tokenHost)))
    return false;
  command.failed = true;
  command.ReportFailure();
  return true;
}

// The upload body read from the local file through a stream that passes
// every byte it hands the transport through `digest`. The transport opens
// the body anew for each sending, which starts the digest over, so it
// always describes the last sending.
class CDigestingUploadBuilder : public CUploadFilePkgBuilder {
 public:
  using CUploadFilePkgBuilder::CUploadFilePkgBuilder;
  ~CDigestingUploadBuilder() override { CloseStream(); }

  std::FILE* BodyFile() override {
    CloseStream();
    digest.Reset();
    fd_ = ::open(unicode::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return nullptr;
    cookie_io_functions_t io{&Read, nullptr, nullptr, &Close};
    stream_ = fopencookie(this, "rb", io);
    if (!stream_) {
      ::close(fd_);
      fd_ = -1;
    }
    return stream_;
  }

  uint64_t BodyLength() override {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_size);
  }

  CContentDigest digest;

 private:
  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* self = static_cast<CDigestingUploadBuilder*>(cookie);
    ssize_t got;
    do got = ::read(self->fd_, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got > 0) self->digest.Update(buffer, static_cast<size_t>(got));
    return got;
  }
  static int Close(void* cookie) {
    auto* self = static_cast<CDigestingUploadBuilder*>(cookie);
    int result = self->fd_ >= 0 ? ::close(self->fd_) : 0;
    self->fd_ = -1;
    return result;
  }
  void CloseStream() {
    if (stream_) std::fclose(stream_);  // closes fd_ through Close
    stream_ = nullptr;
  }

  std::FILE* stream_ = nullptr;
  int fd_ = -1;
};

// A decimal fileSize as Drive writes it, or -1 when the text is anything else.
int64_t ParseExactSize(const std::u16string& text) {
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::u16string LowerHex(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

bool HasLineBreak(const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; }

// ---- resumable sessions

// How much of the file one read takes.
constexpr size_t kReadBlock = 1024 * 1024;

// How many recoveries in a row may leave the session where it stood.
constexpr int kMaxRecoveriesWithoutProgress = 5;

// The file's digest taken on a helper thread, one block behind the reads,
// so that the checksum does not hold up the network. Finish before reading it.
class CBackgroundDigest {
 public:
  ~CBackgroundDigest() { Finish(); }
  void Update(const char* data, size_t size) {
    std::vector<char>& block = blocks_[current_];
    block.assign(data, data + size);
    Finish();
    pending_ = std::async(std::launch::async, [this, &block] { digest.Update(block.data(), block.size()); });
    current_ ^= 1;
  }
  void Finish() {
    if (pending_.valid()) pending_.get();
  }

  CContentDigest digest;

 private:
  std::vector<char> blocks_[2];
  int current_ = 0;
  std::future<void> pending_;
};

// One part of the local file, [offset, offset + length), as a streamed body.
// Bytes past what `digest` has taken in go through it, so that it describes
// the file in order however often a part is sent again.
class CFilePartBuilder : public CRPCpkgBuilder {
 public:
  CFilePartBuilder(int fd, uint64_t offset, uint64_t length, CBackgroundDigest& digest, uint64_t& digested)
      : fd_(fd), offset_(offset), length_(length), digest_(digest), digested_(digested) {}
  ~CFilePartBuilder() override { CloseStream(); }
  bool IsStreamed() override { return true; }
  bool ShowsProgress() override { return false; }
  PhByteString Body() override { return nullptr; }
  uint64_t BodyLength() override { return length_; }
  std::FILE* BodyFile() override {
    CloseStream();
    at_ = 0;
    cookie_io_functions_t io{&Read, nullptr, nullptr, nullptr};
    stream_ = fopencookie(this, "rb", io);
    // The transport takes the body in small pieces; the file is read in large ones.
    buffer_.resize(kReadBlock);
    if (stream_) std::setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
    return stream_;
  }

 private:
  static ssize_t Read(void* cookie, char* buffer, size_t size) {
    auto* self = static_cast<CFilePartBuilder*>(cookie);
    size = static_cast<size_t>(std::min<uint64_t>(size, self->length_ - self->at_));
    if (size == 0) return 0;
    const uint64_t from = self->offset_ + self->at_;
    ssize_t got;
    do got = ::pread(self->fd_, buffer, size, static_cast<off_t>(from));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    self->at_ += static_cast<uint64_t>(got);
    const uint64_t end = from + static_cast<uint64_t>(got);
    if (end > self->digested_ && from <= self->digested_) {
      const uint64_t skip = self->digested_ - from;
      self->digest_.Update(buffer + skip, static_cast<size_t>(end - self->digested_));
      self->digested_ = end;
    }
    return got;
  }
  void CloseStream() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
  }

  int fd_;
  uint64_t offset_, length_, at_ = 0;
  CBackgroundDigest& digest_;
  uint64_t& digested_;
  std::vector<char> buffer_;  // the stream's; it outlives the stream
  std::FILE* stream_ = nullptr;
};

// A step of a session: its failures are judged by the session, never shown.
class CSessionStep : public CHttpCommand {
 public:
  explicit CSessionStep(HttpUrl* site) : CHttpCommand(site) { messagesEnabled = false; }
  void Execute() override {}
};

// What one request of a session came back with.
struct StepAnswer {
  int32_t status = 0;       // 0: no answer (the connection failed)
  int32_t networkCode = 0;
  bool cancelled = false;   // the user ended it
  std::optional<std::string> range;     // 308: the Range header
  std::optional<std::string> location;  // the Location header
};

StepAnswer RunStep(CHttpHeadHelper& head, HttpUrl& url, CHttpPkgBuilder& body) {
  CSessionStep step(&url);
  HttpRequestHolder& holder = SharedRequestHolder();
  RunHttpCommand(&head, &url, holder, &step, &body);
  StepAnswer answer;
  const HttpConnection& conn = *holder.connection;
  answer.cancelled = conn.cancelledByUser || conn.networkErrorCode == static_cast<int32_t>(net::kNetErrorOperationCancelled);
  answer.status = conn.httpStatus;
  answer.networkCode = conn.networkErrorCode;
  if (conn.request && answer.status != 0) {
    if (auto r = conn.request->QueryHeader("Range")) answer.range = *r;
    if (auto l = conn.request->QueryHeader("Location")) answer.location = *l;
  }
  return answer;
}

// The first byte the session still wants, from a 308's "Range: bytes=0-K"
// (none: nothing arrived); -1 when the header is not that form.
int64_t NextOffsetOf(const std::optional<std::string>& range) {
  if (!range) return 0;
  const std::string& text = *range;
  if (text.rfind("bytes=0-", 0) != 0 || text.size() == 8 || text.size() > 26) return -1;
  int64_t last = 0;
  for (size_t i = 8; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    last = last * 10 + (text[i] - '0');
  }
  return last + 1;
}

bool IsServerError(int32_t status) { return status >= 500 && status <= 599; }
bool SessionForgotten(int32_t status) { return status == 404 || status == 410; }

// A descriptor closed when it goes out of scope.
struct CFileDescriptor {
  explicit CFileDescriptor(int fd) : fd(fd) {}
  ~CFileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  int fd;
};

// The progress of a whole session, one step per chunk Drive confirmed.
struct CSessionProgress {
  explicit CSessionProgress(uint64_t total) {
    ProgressBegin(1001);
    ProgressRange(static_cast<int64_t>(total));
  }
  ~CSessionProgress() { ProgressEnd(); }
  void Reached(uint64_t offset) {
    if (offset > shown) ProgressStep(static_cast<int64_t>(offset - shown));
    shown = std::max(shown, offset);
  }
  uint64_t shown = 0;
};

// The media upload address turned into the resumable one.
std::u16string ResumableAddress(const std::u16string& mediaAddress) {
  std::u16string text = mediaAddress;
  constexpr std::u16string_view kMedia = u"uploadType=media";
  if (size_t at = text.find(kMedia); at != std::u16string::npos) return text.replace(at, kMedia.size(), u"uploadType=resumable");
  return text + (text.find(u'?') == std::u16string::npos ? u"?" : u"&") + u"uploadType=resumable";
}

std::string NewFileMetadataJson(const std::u16string& title, const std::u16string& parentId) {
  CJsonPtr json(cJSON_CreateObject());
  cJSON_AddStringToObject(json.get(), "title", TextToUtf8(title).c_str());
  cJSON_AddStringToObject(json.get(), "mimeType", TextToUtf8(DocumentMimeType(title)).c_str());
  cJSON* parents = cJSON_AddArrayToObject(json.get(), "parents");
  cJSON* parent = cJSON_CreateObject();
  cJSON_AddStringToObject(parent, "id", TextToUtf8(parentId).c_str());
  cJSON_AddItemToArray(parents, parent);
  char* printed = cJSON_Print(json.get());
  std::string text = printed ? printed : "";
  cJSON_free(printed);
  return text;
}

}  // namespace

bool UsesResumableUpload(uint64_t size) { return size > GetDeploymentSettings().resumableThreshold; }

std::u16string DocumentMimeType(const std::u16string& title) {
  return EndsWithPpdf(title) ? u"application/octet-stream" : u"application/pdf";
}

CDownloadFileCmd::CDownloadFileCmd(HttpUrl* site) : CHttpCommand(site) {
  PresetMessageIds(kStringDownloadNetworkError, kStringDownloadServerError, 0);
}

void CDownloadFileCmd::Execute() {
  DispatchOnePendingMessage();
  if (RefuseForeignLink(*this, tokenHost)) return;
  CRPCpkgBuilder body;
  CRPCpkgHeadHelper head(kRpcGetPathQuery);
  head.headerText = headerText;
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  std::string path = unicode::Utf16ToUtf8(localPath);
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A local file that cannot be written is a failure the user hears of.
    SetErrorCodes(0, path.empty() ? ENOENT : errno);
    ReportFailure();
    failed = true;
    return;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (auto etag = SharedRequestHolder().connection->request->QueryHeader("ETag")) received.etag = unicode::Utf8ToUtf16(*etag);
  CContentDigest digest;
  bool stored = DownloadResponseToFile(*this, fd, SharedRequestHolder(), &digest);
  if (::close(fd) != 0 && stored) {
    SetErrorCodes(0, errno);
    ReportFailure();
    stored = false;
  }
  if (stored) {
    received.md5Checksum = digest.Md5Hex();
    received.fileSize = static_cast<int64_t>(digest.Size());
    bool md5Known = !expected.md5Checksum.empty(), sizeKnown = expected.fileSize >= 0;
    mismatch = (md5Known && LowerHex(expected.md5Checksum) != received.md5Checksum) ||
               (sizeKnown && expected.fileSize != received.fileSize);
    verified = md5Known && sizeKnown && !mismatch;
    if (mismatch) {
      // The bytes are not the ones Drive keeps: the copy must not be opened.
      SetErrorCodes(0, static_cast<int32_t>(net::kNetErrorInvalidServerResponse));
      ReportFailure();
      stored = false;
    }
  }
  if (!stored) {
    ::unlink(path.c_str());  // closed first: no partial copy stays behind
    failed = true;
  }
}

CUploadFileCmd::CUploadFileCmd(HttpUrl* site, std::u16string localPath)
    : CHttpCommand(site), localPath(std::move(localPath)) {
  PresetMessageIds(kStringUploadNetworkError, kStringUploadServerError, kStringUploadUnknownError);
}

void CUploadFileCmd::ReportFailure() {
  if (!ifMatch.empty() && errorRecord && errorRecord->httpStatus == 412) return;  // the caller asks the user
  CHttpCommand::ReportFailure();
}

std::u16string CUploadFileCmd::MediaType() const {
  // Drive keeps the content type it is sent with the content.
  return DocumentMimeType(localPath.substr(localPath.rfind(u'/') + 1));
}

void CUploadFileCmd::Execute() {
  DispatchOnePendingMessage();
  if (RefuseForeignLink(*this)) return;
  // An etag is the service's text; one that would end the header line is not sent.
  if (HasLineBreak(ifMatch)) {
    failed = true;
    ReportUnknownError();
    return;
  }
  struct stat info;
  if (resumable && ::stat(unicode::Utf16ToUtf8(localPath).c_str(), &info) == 0 &&
      UsesResumableUpload(static_cast<uint64_t>(info.st_size))) {
    HttpUrl start(ResumableAddress(site->Text()));
    std::u16string answer;
    if (!RunResumable(start, kRpcPutPathQuery, {}, {}, answer)) return;
    JudgeAnswer(answer);
    return;
  }
  CDigestingUploadBuilder body(localPath);
  CRPCpkgHeadHelper head(kRpcPutPathQuery);
  head.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"Content-Type: " + MediaType();
  if (!ifMatch.empty()) head.headerText += u"\r\nIf-Match: " + ifMatch;
  bool ran = RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
  sent.md5Checksum = body.digest.Md5Hex();
  sent.fileSize = static_cast<int64_t>(body.digest.Size());
  if (!ran) {
    failed = true;
    conflict = !ifMatch.empty() && errorRecord && errorRecord->httpStatus == 412;
    return;
  }
  std::u16string text;
  if (!ReadResponseText(SharedRequestHolder(), text)) {
    // The answer was cut short: whether Drive kept the bytes is not known,
    // so the save cannot count as done.
    SetErrorCodes(0, static_cast<int32_t>(net::kNetErrorCannotConnect));
    ReportFailure();
    failed = true;
    return;
  }
  JudgeAnswer(text);
}

bool CUploadFileCmd::JudgeAnswer(const std::u16string& text) {
  std::u16string sizeText;
  {
    CJsonAnswer answer(text);
    if (!answer) {
      // Drive answers an upload with the file's record; another answer (a
      // front end's page) says nothing of whether the bytes were kept.
      failed = true;
      ReportUnknownError();
      return false;
    }
    stored.etag = answer.Text(answer.Root(), "etag");
    stored.md5Checksum = LowerHex(answer.Text(answer.Root(), "md5Checksum"));
    sizeText = answer.Text(answer.Root(), "fileSize");
    stored.fileSize = ParseExactSize(sizeText);
    stored.modifiedDate = answer.Text(answer.Root(), "modifiedDate");
  }
  bool md5Stated = !stored.md5Checksum.empty(), sizeStated = !sizeText.empty();
  mismatch = (md5Stated && stored.md5Checksum != sent.md5Checksum) ||
             (sizeStated && stored.fileSize != sent.fileSize);
  verified = md5Stated && sizeStated && !mismatch;
  if (mismatch) {
    // Drive holds other bytes than were sent: the save did not succeed.
    failed = true;
    ReportUnknownError();
  }
  return !mismatch;
}

// The session: opened once, started over once when Drive forgot it. Each
// chunk goes from the offset Drive confirmed; a dropped connection or a 5xx
// asks the session where it stands ("bytes */N") and goes on from there.
bool CUploadFileCmd::RunResumable(HttpUrl& start, int32_t verb, const std::string& metadata,
                                  std::initializer_list<int32_t> refusedStatuses, std::u16string& answerText) {
  CFileDescriptor file(::open(unicode::Utf16ToUtf8(localPath).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    SetErrorCodes(0, errno ? errno : ENOENT);
    ReportFailure();
    failed = true;
    return false;
  }
  posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const uint64_t total = static_cast<uint64_t>(info.st_size);
  const uint64_t chunk = GetDeploymentSettings().uploadChunkBytes;
  const std::u16string totalText = unicode::Utf8ToUtf16(std::to_string(total));
  auto fail = [&](int32_t status, int32_t code) {
    failed = true;
    conflict = status == 412 && !ifMatch.empty();
    SetErrorCodes(status, code);
    ReportFailure();
    return false;
  };
  // The user ended it, or the service refused the session: nothing to show.
  auto quietly = [&](bool refusedAtStart) {
    failed = true;
    startRefused = refusedAtStart;
    return false;
  };
  CSessionProgress progress(total);
  for (int session = 0; session < 2; ++session) {
    CBackgroundDigest digest;
    uint64_t digested = 0;
    // Open the session.
    CRPCpkgBuilder startBody;
    if (!metadata.empty()) HOST(17, 15, startBody.content.Get(), metadata.c_str());
    CRPCpkgHeadHelper startHead(verb);
    startHead.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"X-Upload-Content-Type: " +
                           MediaType() + u"\r\nX-Upload-Content-Length: " + totalText;
    if (!metadata.empty()) startHead.headerText += u"\r\nContent-Type: application/json; charset=UTF-8";
    if (!ifMatch.empty()) startHead.headerText += u"\r\nIf-Match: " + ifMatch;
    StepAnswer opened = RunStep(startHead, start, startBody);
    if (opened.cancelled) return quietly(false);
    if (opened.status != 200 || !opened.location) {
      for (int32_t refused : refusedStatuses)
        if (opened.status == refused) return quietly(true);
      return fail(opened.status == 200 ? 0 : opened.status,
                  opened.status == 200 ? static_cast<int32_t>(net::kNetErrorInvalidServerResponse) : opened.networkCode);
    }
    HttpUrl sessionUrl(unicode::Utf8ToUtf16(*opened.location));
    // The session address gets the bearer token too: it must be the API's.
    if (!IsGoogleApiLink(sessionUrl)) return fail(0, static_cast<int32_t>(net::kNetErrorInvalidServerResponse));
    auto askStatus = [&]() {
      CRPCpkgBuilder empty;
      CRPCpkgHeadHelper query(kRpcPutPathQuery);
      query.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"Content-Range: bytes */" + totalText;
      return RunStep(query, sessionUrl, empty);
    };

    uint64_t offset = 0;
    int stalled = 0;
    // The waits between recoveries start again whenever the session moves on.
    CRetrySchedule backoff(GetDeploymentSettings().retryBaseMs);
    bool ask = false;  // the next step asks where the session stands
    for (;;) {
      StepAnswer answer;
      if (ask || offset == total) {
        answer = askStatus();
      } else {
        const uint64_t length = std::min(chunk, total - offset);
        CFilePartBuilder part(file.fd, offset, length, digest, digested);
        CRPCpkgHeadHelper head(kRpcPutPathQuery);
        head.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"Content-Range: bytes " +
                          unicode::Utf8ToUtf16(std::to_string(offset) + "-" + std::to_string(offset + length - 1)) + u"/" +
                          totalText;
        answer = RunStep(head, sessionUrl, part);
      }
      ask = false;
      if (answer.cancelled) return quietly(false);
      // A connection that failed, or a server error: ask where the session stands.
      if (answer.status == 0 || IsServerError(answer.status) || answer.status == 429) {
        // The same backoff as the request run's retries, spent while the
        // window messages keep flowing; the user may end it there.
        std::optional<uint64_t> wait = backoff.NextWait(std::nullopt);
        if (++stalled > kMaxRecoveriesWithoutProgress || !wait) return fail(answer.status, answer.networkCode);
        if (!WaitBeforeRetry(*wait)) return quietly(false);
        ask = true;
        continue;
      }
      if (answer.status == 200 || answer.status == 201) {
        if (!ReadResponseText(SharedRequestHolder(), answerText)) {
          // Stored, most likely, but the answer that says so was cut off.
          if (++stalled > kMaxRecoveriesWithoutProgress) return fail(0, static_cast<int32_t>(net::kNetErrorCannotConnect));
          ask = true;
          continue;
        }
        // The digest holds the file as read, in order, up to what was sent.
        digest.Finish();
        sent.md5Checksum = digest.digest.Md5Hex();
        sent.fileSize = static_cast<int64_t>(digest.digest.Size());
        progress.Reached(total);
        return true;
      }
      if (SessionForgotten(answer.status)) {
        if (session == 0) break;  // started over once
        return fail(answer.status, 0);
      }
      if (answer.status != 308) return fail(answer.status, answer.networkCode);
      int64_t next = NextOffsetOf(answer.range);
      if (next < 0 || static_cast<uint64_t>(next) > total)
        return fail(0, static_cast<int32_t>(net::kNetErrorInvalidServerResponse));
      if (static_cast<uint64_t>(next) > offset) {
        stalled = 0;
        backoff = CRetrySchedule(GetDeploymentSettings().retryBaseMs);
      } else if (++stalled > kMaxRecoveriesWithoutProgress) {
        return fail(308, 0);
      }
      offset = static_cast<uint64_t>(next);
      progress.Reached(offset);
    }
  }
  return fail(404, 0);
}

void CGoogleDocsUploadNewFileCmd::Execute() {
  DispatchOnePendingMessage();
  if (RefuseForeignLink(*this)) return;
  std::u16string answer;
  if (!RunResumable(*site, kRpcPostPathQuery, NewFileMetadataJson(title, parentId), {400, 403, 404, 501}, answer)) {
    refused = startRefused;
    return;
  }
  if (!JudgeAnswer(answer)) return;
  if (CJsonAnswer parsed(answer); parsed) createdId = parsed.Text(parsed.Root(), "id");
  if (createdId.empty()) {
    failed = true;
    ReportUnknownError();
  }
}

void CGoogleDocsCreateFileCmd::Execute() {
  DispatchOnePendingMessage();
  if (RefuseForeignLink(*this)) return;
  CRPCpkgBuilder body;
  BuildMetadataBody(body);
  std::u16string header = BearerHeader(GetGoogleDriveApp().currentToken.access_token) +
                          u"\r\nContent-Type: application/json; charset=UTF-8";
  CRPCpkgHeadHelperOneDrive head(kRpcPostPathQuery, header);
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  std::u16string text;
  if (ReadResponseText(SharedRequestHolder(), text)) {
    if (CJsonAnswer answer(text); answer) createdId = answer.Text(answer.Root(), "id");
  }
  // Without an id there is nothing to upload into.
  if (createdId.empty()) {
    failed = true;
    ReportFailure();
  }
}

void CGoogleDocsCreateFileCmd::BuildMetadataBody(CRPCpkgBuilder& body) {
  HOST(17, 13, body.content.Get(), "");
  std::string text = NewFileMetadataJson(title, parentId);
  if (!text.empty()) HOST(17, 15, body.content.Get(), text.c_str());
}
