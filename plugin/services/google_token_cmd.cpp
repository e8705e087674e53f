#include "services/google_token_cmd.h"

#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/host_api.h"

namespace {

// The token request's parameters travel in the form body, never in the URL,
// where proxies and servers would log them.
std::string TokenForm(const char* grantParameter, const std::u16string& grantValue, const char* grantType) {
  const CGoogleDriveApp& app = GetGoogleDriveApp();
  const DeploymentSettings& settings = GetDeploymentSettings();
  return std::string(grantParameter) + "=" + FormEncode(grantValue) +
         "&client_id=" + FormEncode(app.googleClientId + settings.googleClientIdSuffix) +
         "&client_secret=" + FormEncode(app.googleClientSecret) +
         "&redirect_uri=" + FormEncode(settings.googleRedirectUri) + "&grant_type=" + grantType;
}

// Runs the request; on success copies the results the caller asked for.
bool RequestToken(std::string form, OAuthToken& token, bool takeRefreshToken) {
  HttpUrl url(GetDeploymentSettings().googleTokenEndpoint);
  CGoogleDocsGetTokenCmd cmd(&url, std::move(form));
  cmd.Execute();
  if (cmd.failed) return false;
  token.token_type = cmd.token_type;
  token.expires_in = cmd.expires_in;
  token.access_token = cmd.access_token;
  if (takeRefreshToken) token.refresh_token = cmd.refresh_token;
  return true;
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

bool ExchangeGoogleAuthCode(const std::u16string& code, OAuthToken& token) {
  return RequestToken(TokenForm("code", code, "authorization_code"), token, true);
}

bool RefreshGoogleAccessToken(const std::u16string& refreshToken, OAuthToken& token) {
  return RequestToken(TokenForm("refresh_token", refreshToken, "refresh_token"), token, false);
}
