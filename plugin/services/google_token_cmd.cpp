#include "services/google_token_cmd.h"

#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "unicode/utf.h"

namespace {

// The token request's parameters travel in the form body, never in the URL,
// where proxies and servers would log them.
std::string ClientForm() {
  const CGoogleDriveApp& app = GetGoogleDriveApp();
  return "&client_id=" + FormEncode(app.googleClientId + GetDeploymentSettings().googleClientIdSuffix) +
         "&client_secret=" + FormEncode(app.googleClientSecret);
}

struct TokenAnswer {
  bool ok = false;
  bool grantRefused = false;
};

// Runs the request; on success copies the results the caller asked for.
TokenAnswer RequestToken(std::string form, OAuthToken& token, bool takeRefreshToken, bool quietWhenGrantRefused,
                         bool quiet = false) {
  HttpUrl url(GetDeploymentSettings().googleTokenEndpoint);
  CGoogleDocsGetTokenCmd cmd(&url, std::move(form));
  cmd.quietWhenGrantRefused = quietWhenGrantRefused;
  cmd.messagesEnabled = !quiet;
  cmd.Execute();
  if (!cmd.failed && takeRefreshToken && cmd.refresh_token.empty()) {
    // No way to use the account again: nothing of this answer is kept.
    cmd.failed = true;
    cmd.ReportFailure();
  }
  if (cmd.failed) return {false, cmd.grantRefused};
  token.token_type = cmd.token_type;
  token.expires_in = cmd.expires_in;
  token.access_token = cmd.access_token;
  if (takeRefreshToken) token.refresh_token = cmd.refresh_token;
  return {true, false};
}

}  // namespace

void CGoogleDocsGetTokenCmd::Execute() {
  DispatchOnePendingMessage();
  CRPCpkgBuilder body;
  HOST(17, 13, body.content.Get(), form.c_str());
  CRPCpkgHeadHelperOneDrive head(kRpcPostPathQuery, u"Content-Type: application/x-www-form-urlencoded");
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  std::u16string text;
  if (ReadAnswerText(*this, text)) ReadTokenResponse(text);
  // An answer with no usable access token (a portal's page, a body cut
  // short, a token that would break the header it goes into) carries nothing
  // to sign in with.
  if (!IsBearerTokenText(access_token)) {
    access_token.clear();
    failed = true;
    ReportFailure();
  }
}

void CGoogleDocsGetTokenCmd::ReportFailure() {
  if (errorRecord && errorRecord->httpStatus == 400 && !grantRefused) {
    // The error answer is still there to read: Google names the reason.
    std::u16string text;
    if (ReadResponseText(SharedRequestHolder(), text)) {
      CJsonAnswer answer(text);
      grantRefused = answer && answer.Text(answer.Root(), "error") == u"invalid_grant";
    }
  }
  if (grantRefused && quietWhenGrantRefused) return;
  CHttpRPCCommand::ReportFailure();
}

void CGoogleDocsGetTokenCmd::ReadTokenResponse(const std::u16string& text) {
  CJsonAnswer answer(text);
  if (!answer) return;
  token_type = answer.Text(answer.Root(), "token_type");
  access_token = answer.Text(answer.Root(), "access_token");
  refresh_token = answer.Text(answer.Root(), "refresh_token");
  const cJSON* expires = cJSON_GetObjectItem(answer.Root(), "expires_in");
  if (cJSON_IsNumber(expires)) {
    CHostWideString formatted;
    HOST(18, 19, formatted.Get(), u"%d", expires->valueint);
    expires_in = formatted.Text();
  }
}

bool ExchangeGoogleAuthCode(const std::u16string& code, const std::u16string& redirectUri,
                            const std::string& codeVerifier, OAuthToken& token) {
  std::string form = "code=" + FormEncode(code) + ClientForm() + "&redirect_uri=" + FormEncode(redirectUri) +
                     "&grant_type=authorization_code";
  if (!codeVerifier.empty()) form += "&code_verifier=" + FormEncode(unicode::Utf8ToUtf16(codeVerifier));
  return RequestToken(std::move(form), token, true, false).ok;
}

bool ExchangeGoogleAuthCode(const std::u16string& code, OAuthToken& token) {
  return ExchangeGoogleAuthCode(code, GetDeploymentSettings().googleRedirectUri, "", token);
}

bool RequestGoogleRefresh(const std::u16string& refreshToken, OAuthToken& token, bool* grantRefused, bool quiet) {
  TokenAnswer answer = RequestToken("refresh_token=" + FormEncode(refreshToken) + ClientForm() +
                                        "&grant_type=refresh_token",
                                    token, false, grantRefused != nullptr, quiet);
  if (grantRefused) *grantRefused = answer.grantRefused;
  if (answer.ok) token.refresh_token = refreshToken;
  return answer.ok;
}
