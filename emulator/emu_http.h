// The HTTP side shared by the emulator's services: answering JSON and the
// services' error shapes, streaming file content, reading parameters the way
// the real services do, applying faults, and the per-request state that fault
// injection leaves for the handlers. Each service registers its routes with
// one Register*Routes function. Stored content and tokens are in emu_content.h.
#pragma once

#include "emu_context.h"
#include "emu_util.h"

#include <httplib.h>

#include <map>
#include <optional>
#include <string>

namespace emu {

// State of the request the current thread is answering.
struct CRequestState {
  std::optional<CFault> fault;  // a fault that shapes the answer (truncation, status swap)
  int64_t streamedBodyBytes = -1;  // body bytes a streaming handler received
};
CRequestState& CurrentRequest();

void SendJson(httplib::Response& res, int status, const cJSON* body);
void SendText(httplib::Response& res, int status, const std::string& body, const char* type);

// Google's JSON error body of the Drive API:
// {"error":{"errors":[{domain,reason,message,locationType,location}],"code","message"}}.
void SendGoogleError(httplib::Response& res, int status, const std::string& reason,
                     const std::string& message, const std::string& locationType = {},
                     const std::string& location = {});
// Google's OAuth 2.0 error body: {"error": code, "error_description": text}.
void SendOAuthError(httplib::Response& res, int status, const std::string& error,
                    const std::string& description);

// Streams bytes [offset, offset+length) of a file on disk; a truncation fault
// of the current request cuts the stream short and closes the connection.
void SendFileRange(httplib::Response& res, const std::string& path, int64_t offset, int64_t length,
                   const std::string& contentType);

// Query parameters merged with an application/x-www-form-urlencoded body;
// where a name appears in both, the body wins.
std::map<std::string, std::string> QueryAndForm(const httplib::Request& req);

// A single "bytes=a-b", "bytes=a-" or "bytes=-n" range against size.
// Returns false when the header is absent; sets unsatisfiable when it is
// present but cannot be served.
bool ParseSingleRange(const httplib::Request& req, int64_t size, int64_t& first, int64_t& last,
                      bool& unsatisfiable);

// Page HTML wrapped in a minimal document with a title.
std::string HtmlPage(const std::string& title, const std::string& body);

// The sign-in form (fields "email", "password", hidden "session") and the
// consent form (buttons "decision" = "allow" / "deny") both services use.
std::string SignInPage(const std::string& action, const std::string& session,
                       const std::string& heading, const std::string& error,
                       const std::string& email);
std::string ConsentPage(const std::string& action, const std::string& session,
                        const std::string& email, const std::string& clientId,
                        const std::string& scope);

void RegisterGoogleAuthRoutes(httplib::Server& svr, CEmuContext& ctx);
void RegisterDriveRoutes(httplib::Server& svr, CEmuContext& ctx);

void RegisterLiveRoutes(httplib::Server& svr, CEmuContext& ctx);
void RegisterSharePointRoutes(httplib::Server& svr, CEmuContext& ctx);
void RegisterControlRoutes(httplib::Server& svr, CEmuContext& ctx);
// Lets a control API call through when it carries the run's control token
// and, with a body, a JSON content type; otherwise answers 403 or 415.
bool AdmitControlRequest(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res);
// Adds a request to the log (control requests and unparsable ones excepted).
void LogRequest(CEmuContext& ctx, const httplib::Request& req, int status);
// Pre- and post-routing hooks, logging and default error bodies.
void InstallCommonHandlers(httplib::Server& svr, CEmuContext& ctx);

// Percent-encodes a query value the way the services' redirects do: ':' and
// '/' stay as they are.
std::string RedirectEncode(const std::string& value);
// Appends "name=value" pairs (already encoded) to a redirect address.
std::string AppendQuery(const std::string& uri, const std::string& pairs);

}  // namespace emu
