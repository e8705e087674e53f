// Commands: one object per service request. A command holds its inputs,
// runs its request to the end on the UI thread (Execute), keeps the results
// in its fields and reports a failure with at most one message box.
//
// Execute returns nothing: callers read `failed` and the result fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugin_host_sdk.h"

class HttpUrl;
class CSOAPpkgBuilder;

// The message ids a command shows for its failures, and what failed.
struct HttpErrorRecord {
  int32_t networkErrorMessageId = 0;  // shown with networkErrorCode in its "%d"
  int32_t serverErrorMessageId = 0;   // shown with httpStatus in its "%d"
  int32_t unknownErrorMessageId = 0;  // shown by ReportUnknownError
  int32_t httpStatus = 0;
  int32_t networkErrorCode = 0;
  // The reason of Google's error body for a 403 ("storageQuotaExceeded"), or "".
  std::string googleReason;
};

class CErrorHandler {
 public:
  virtual ~CErrorHandler() = default;
};

class CHttpErrorHandler : public CErrorHandler {
 public:
  // Records a failure (either value non-zero); the delegate records it too.
  void SetErrorCodes(int32_t httpStatus, int32_t networkErrorCode);
  // Records the reason Google gave with a refusal; the delegate records it too.
  void SetErrorReason(const std::string& googleReason);
  // Shows the one failure message of this command (see the .cpp for the rules).
  virtual void ReportFailure();
  // An answer arrived but cannot be used: shows the unknown-error message.
  virtual void ReportUnknownError();

  // Presets the message ids (constructors of commands that have them).
  void PresetMessageIds(int32_t network, int32_t server, int32_t unknown);
  const HttpErrorRecord* errorRecordPtr() const { return errorRecord.get(); }

  std::unique_ptr<HttpErrorRecord> errorRecord;
  CHttpErrorHandler* delegate = nullptr;  // not owned: reporting is forwarded to it
  bool messagesEnabled = true;
  bool reported = false;
  // The window that owns the messages, 0 for the host's main window.
  PhWindow messageOwner = 0;
};

class CBaseCommand {
 public:
  virtual ~CBaseCommand() = default;
  virtual void Execute() = 0;
};

class CHttpCommand : public CBaseCommand, public CHttpErrorHandler {
 public:
  explicit CHttpCommand(HttpUrl* site) : site(site) {}
  virtual bool ExpectsXmlResponse() { return false; }
  virtual bool ExpectsSecondQuery() { return false; }
  // Whether the request may go out again after a transient failure: true
  // only where sending it twice does no more than sending it once. By
  // default a GET or HEAD; a create never is.
  virtual bool MaySendAgain(const std::u16string& verb) { return verb == u"GET" || verb == u"HEAD"; }

  HttpUrl* site;  // not owned
  bool failed = false;
};

class CHttpRPCCommand : public CHttpCommand {
 public:
  using CHttpCommand::CHttpCommand;
  virtual bool ExpectsThirdQuery() { return false; }
};

class CHttpSOAPCommand : public CHttpCommand {
 public:
  using CHttpCommand::CHttpCommand;
  ~CHttpSOAPCommand() override;
  bool ExpectsXmlResponse() override { return true; }
  virtual bool BuildSoapRequest(CSOAPpkgBuilder& body) = 0;

  PhXmlDocument responseDocument = nullptr;  // owned
};
