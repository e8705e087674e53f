// What one request sends: the head (verb, object path, extra header lines)
// and the body (inline bytes or a file streamed from disk).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin_host_sdk.h"
#include "base/host_strings.h"

class HttpUrl;
class CHttpCommand;

class CHttpHeadHelper {
 public:
  virtual ~CHttpHeadHelper() = default;
  virtual std::u16string Verb() { return u"POST"; }
  virtual std::u16string ObjectName() { return {}; }
  virtual void Headers(std::u16string& /*out*/) {}

  HttpUrl* site = nullptr;         // set by RunHttpCommand
  CHttpCommand* command = nullptr; // set by RunHttpCommand
};

// Request kinds of the RPC head (the verb and object path depend on them).
enum RpcRequestType : int32_t {
  kRpcGetPath = 1,
  kRpcGetPath2 = 2,
  kRpcPutPath = 3,
  kRpcOptionsFolder = 4,
  kRpcGetVtiInf = 5,
  kRpcAuthorDll = 6,
  kRpcPropfindPath = 7,
  kRpcHeadPath = 8,
  kRpcDeletePath = 9,
  kRpcMkcolFolder = 10,
  kRpcPostPathQuery = 11,
  kRpcGetPathQuery = 12,
  kRpcDeletePathQuery = 13,
  kRpcPutPathQuery = 14,
};

class CRPCpkgHeadHelper : public CHttpHeadHelper {
 public:
  explicit CRPCpkgHeadHelper(int32_t type) : type(type) {}
  std::u16string Verb() override;
  std::u16string ObjectName() override;
  void Headers(std::u16string& out) override;

  int32_t type;
  std::u16string headerText;  // lines the command adds ("Authorization: Bearer ...")
};

class CRPCpkgHeadHelperOneDrive : public CRPCpkgHeadHelper {
 public:
  CRPCpkgHeadHelperOneDrive(int32_t type, std::u16string contentHeader)
      : CRPCpkgHeadHelper(type), contentHeader(std::move(contentHeader)) {}
  void Headers(std::u16string& out) override;

  std::u16string contentHeader;  // "None" (any case): no content header
};

class CHttpPkgBuilder {
 public:
  virtual ~CHttpPkgBuilder() = default;
  virtual std::u16string BodyHeaders() { return {}; }
  virtual bool IsStreamed() { return false; }
  // Inline bodies: the bytes to send.
  virtual PhByteString Body() { return content.Get(); }
  // Streamed bodies: the file, opened anew for every sending; null when it cannot be opened.
  virtual std::FILE* BodyFile() { return nullptr; }
  virtual uint64_t BodyLength() { return content.Length(); }
  // Whether sending a streamed body shows the upload progress; a body that
  // is one part of a larger upload leaves it to the caller.
  virtual bool ShowsProgress() { return true; }

  CHostByteString content;
};

class CRPCpkgBuilder : public CHttpPkgBuilder {};

class CUploadFilePkgBuilder : public CRPCpkgBuilder {
 public:
  explicit CUploadFilePkgBuilder(std::u16string path) : path(std::move(path)) {}
  ~CUploadFilePkgBuilder() override { CloseFile(); }
  bool IsStreamed() override { return true; }
  PhByteString Body() override { return nullptr; }
  std::FILE* BodyFile() override;
  uint64_t BodyLength() override;

  std::u16string path;

 private:
  void CloseFile();
  std::FILE* file_ = nullptr;
};
