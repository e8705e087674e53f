#include "services/drive_transfer_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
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
  bool stored = DownloadResponseToFile(*this, fd, SharedRequestHolder());
  if (::close(fd) != 0 && stored) {
    SetErrorCodes(0, errno);
    ReportFailure();
    stored = false;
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

void CUploadFileCmd::Execute() {
  DispatchOnePendingMessage();
  if (RefuseForeignLink(*this)) return;
  CUploadFilePkgBuilder body(localPath);
  CRPCpkgHeadHelper head(kRpcPutPathQuery);
  // Drive keeps the content type it is sent with the content.
  std::u16string name = localPath.substr(localPath.rfind(u'/') + 1);
  head.headerText = headerText + (headerText.empty() ? u"" : u"\r\n") + u"Content-Type: " + DocumentMimeType(name);
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) failed = true;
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
