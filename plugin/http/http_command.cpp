/*
 * Remembers why a command's request failed and chooses the message the user sees. The ids are
 * preset, the codes and reason are recorded as the failure becomes known, and the report methods
 * pick from that record. With a delegate set, both objects keep the codes and reason, but the
 * delegate does the showing, by its own ids and flags.
 */
#include "http/http_command.h"

#include "base/host_api.h"
#include "base/plugin_messages.h"
#include "resources/resource_ids.h"

void CHttpErrorHandler::PresetMessageIds(int32_t network, int32_t server, int32_t unknown) {
  if (!errorRecord) errorRecord = std::make_unique<HttpErrorRecord>();
  errorRecord->networkErrorMessageId = network;
  errorRecord->serverErrorMessageId = server;
  errorRecord->unknownErrorMessageId = unknown;
}

void CHttpErrorHandler::SetErrorCodes(int32_t httpStatus, int32_t networkErrorCode) {
  if (!errorRecord) errorRecord = std::make_unique<HttpErrorRecord>();
  // Two zeros mean no failure, so codes recorded earlier stay as they were.
  if (httpStatus == 0 && networkErrorCode == 0) return;
  if (delegate) delegate->SetErrorCodes(httpStatus, networkErrorCode);
  errorRecord->httpStatus = httpStatus;
  errorRecord->networkErrorCode = networkErrorCode;
}

void CHttpErrorHandler::SetErrorReason(const std::string& googleReason) {
  if (!errorRecord) errorRecord = std::make_unique<HttpErrorRecord>();
  if (delegate) delegate->SetErrorReason(googleReason);
  errorRecord->googleReason = googleReason;
}

// A full Drive has its own message, whatever the command; then the server's message when a status came back, else the network message
// with the error code, else the generic "could not connect" text.
void CHttpErrorHandler::ReportFailure() {
  // This object's own switch can silence a report before it reaches the delegate. When forwarding,
  // reported stays unset here, and the delegate's flag stops a second message.
  if (!messagesEnabled || reported) return;
  if (delegate) {
    delegate->ReportFailure();
    return;
  }
  const HttpErrorRecord* r = errorRecord.get();
  // A 403 with another reason falls through to the server message, with 403 as its number.
  if (r && r->httpStatus == 403 && r->googleReason == "storageQuotaExceeded")
    ShowPluginError(kStringDriveFull, messageOwner);
  else if (r && r->httpStatus != 0 && r->serverErrorMessageId != 0)
    ShowPluginErrorWithNumber(r->serverErrorMessageId, r->httpStatus, messageOwner);
  else if (r && r->networkErrorCode != 0 && r->networkErrorMessageId != 0)
    ShowPluginErrorWithNumber(r->networkErrorMessageId, r->networkErrorCode, messageOwner);
  else
    ShowPluginError(kStringCannotConnect, messageOwner);
  reported = true;
}

void CHttpErrorHandler::ReportUnknownError() {
  if (!messagesEnabled) return;
  if (delegate) {
    delegate->ReportUnknownError();
    return;
  }
  // Without a record or with an id of 0 nothing is shown; there is no generic text as in
  // ReportFailure.
  if (errorRecord && errorRecord->unknownErrorMessageId != 0)
    ShowPluginError(errorRecord->unknownErrorMessageId, messageOwner);
}

CHttpSOAPCommand::~CHttpSOAPCommand() {
  if (responseDocument) HOST(126, 5, responseDocument);
}
