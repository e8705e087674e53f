#include "services/drive_transfer_cmds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "http/content_digest.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "net/net_errors.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "shell/google_drive_app.h"
#include "shell/host_api.h"
#include "unicode/utf.h"

namespace {

bool EndsWithPpdf(const std::u16string& title) {
  std::u16string_view tail = title;
  if (tail.size() > 5) tail = tail.substr(tail.size() - 5);
  return CompareIgnoringCase(tail, u".ppdf") == 0;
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
    fd_ = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace

std::u16string DocumentMimeType(const std::u16string& title) {
  return EndsWithPpdf(title) ? u"application/octet-stream" : u"application/pdf";
}

CDownloadFileCmd::CDownloadFileCmd(HttpUrl* site) : CHttpCommand(site) { PresetMessageIds(1030, 1031, 0); }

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
  std::string path = Utf16ToUtf8(localPath);
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A local file that cannot be written is a failure the user hears of.
    SetErrorCodes(0, path.empty() ? ENOENT : errno);
    ReportFailure();
    failed = true;
    return;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (auto etag = SharedRequestHolder().connection->request->QueryHeader("ETag")) received.etag = Utf8ToUtf16(*etag);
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
  PresetMessageIds(1033, 1034, 1035);
}

void CUploadFileCmd::ReportFailure() {
  if (!ifMatch.empty() && errorRecord && errorRecord->httpStatus == 412) return;  // the caller asks the user
  CHttpCommand::ReportFailure();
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
  CDigestingUploadBuilder body(localPath);
  CRPCpkgHeadHelper head(kRpcPutPathQuery);
  // Drive keeps the content type it is sent with the content.
  std::u16string name = localPath.substr(localPath.rfind(u'/') + 1);
  head.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"Content-Type: " + DocumentMimeType(name);
  if (!ifMatch.empty()) head.headerText += u"\r\nIf-Match: " + ifMatch;
  bool ran = RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
  sent.md5Checksum = body.digest.Md5Hex();
  sent.fileSize = static_cast<int64_t>(body.digest.Size());
  if (!ran) {
    failed = true;
    conflict = !ifMatch.empty() && errorRecord && errorRecord->httpStatus == 412;
    return;
  }
  std::u16string text, sizeText;
  if (!ReadResponseText(SharedRequestHolder(), text)) {
    // The answer was cut short: whether Drive kept the bytes is not known,
    // so the save cannot count as done.
    SetErrorCodes(0, static_cast<int32_t>(net::kNetErrorCannotConnect));
    ReportFailure();
    failed = true;
    return;
  }
  {
    CJsonAnswer answer(text);
    if (!answer) {
      // Drive answers an upload with the file's record; another answer (a
      // front end's page) says nothing of whether the bytes were kept.
      failed = true;
      ReportUnknownError();
      return;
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
  CJsonPtr json(cJSON_CreateObject());
  cJSON_AddStringToObject(json.get(), "title", TextToUtf8(title).c_str());
  cJSON_AddStringToObject(json.get(), "mimeType", TextToUtf8(DocumentMimeType(title)).c_str());
  cJSON* parents = cJSON_AddArrayToObject(json.get(), "parents");
  cJSON* parent = cJSON_CreateObject();
  cJSON_AddStringToObject(parent, "id", TextToUtf8(parentId).c_str());
  cJSON_AddItemToArray(parents, parent);
  char* printed = cJSON_Print(json.get());
  HOST(17, 13, body.content.Get(), "");
  if (printed) HOST(17, 15, body.content.Get(), printed);
  cJSON_free(printed);
}
