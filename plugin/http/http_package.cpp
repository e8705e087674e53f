/*
 * Turns a numeric request kind into verb, target path and header text, and opens the file an
 * upload streams. The Initial state asks for the head when it builds a request; the Open state
 * then calls BodyFile before BodyLength, an order that matters because the length is read from the
 * open file.
 */
#include "http/http_package.h"

#include <sys/stat.h>

#include "http/http_url.h"
#include "unicode/utf.h"

std::u16string CRPCpkgHeadHelper::Verb() {
  switch (type) {
    case 1: case 2: case 5: case 12: return u"GET";
    case 3: case 14: return u"PUT";
    case 4: return u"OPTIONS";
    case 7: return u"PROPFIND";
    case 8: return u"HEAD";
    case 9: case 13: return u"DELETE";
    case 10: return u"MKCOL";
    // Kinds 6 and 11 end here, as does any unlisted number.
    default: return u"POST";
  }
}

std::u16string CRPCpkgHeadHelper::ObjectName() {
  if (!site) return {};
  switch (type) {
    case 1: case 2: case 3: case 7: case 8: case 9: return site->Path();
    case 5: return site->FolderPath() + u"_vti_inf.html";
    case 6: return site->ServerRelativeWebUrl(command) + u"/_vti_bin/_vti_aut/author.dll";
    // These kinds keep what follows the path: for "/f?id=1", kind 12 asks for "/f?id=1" but kind 1
    // for "/f".
    case 11: case 12: case 13: case 14: return site->Path() + site->ExtraInfo();
    default: return site->FolderPath();
  }
}

void CRPCpkgHeadHelper::Headers(std::u16string& out) {
  if (type == kRpcAuthorDll)
    out += u"Content-Type: application/x-www-form-urlencoded\r\n"
           u"X-Vermeer-Content-Type: application/x-www-form-urlencoded\r\n"
           u"X-FORMS_BASED_AUTH_ACCEPTED: t\r\n";
  CHttpHeadHelper::Headers(out);
  if (out.empty() && !headerText.empty()) out = headerText;
}

void CRPCpkgHeadHelperOneDrive::Headers(std::u16string& out) {
  // "None" means no content header on every call, so a request built again
  // (after a certificate question) never gains one.
  if (unicode::CompareIgnoringCase(contentHeader, u"NONE") != 0) {
    if (!out.empty()) out += u"\r\n";
    out += contentHeader.empty() ? u"Content-Type: application/x-www-form-urlencoded" : contentHeader;
  }
  CRPCpkgHeadHelper::Headers(out);
}

std::FILE* CUploadFilePkgBuilder::BodyFile() {
  // A repeated sending must start at byte 0, so an earlier handle is closed first. The builder
  // owns the new one; callers must not close it.
  CloseFile();
  file_ = std::fopen(unicode::Utf16ToUtf8(path).c_str(), "rb");
  return file_;
}

uint64_t CUploadFilePkgBuilder::BodyLength() {
  struct stat info;
  if (!file_ || fstat(fileno(file_), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

void CUploadFilePkgBuilder::CloseFile() {
  if (file_) std::fclose(file_);
  // Null lets BodyFile and the destructor both call this without closing twice.
  file_ = nullptr;
}
