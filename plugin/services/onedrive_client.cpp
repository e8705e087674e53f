/*
 * Gets OneDrive tokens and the signed-in user's name over HTTP. The exchange and refresh functions
 * differ only in the form they build; both run one token command and copy its results out if it
 * did not fail. Each command sends its request through the shared request holder, reads the answer
 * from there and checks it before filling its result fields. The user name request needs an access
 * token obtained earlier.
 */
#include "services/onedrive_client.h"

#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"

namespace {

// The token request's parameters travel in the form body, never in the URL.
std::string TokenForm(const char* grantParameter, const std::u16string& grantValue, const char* grantType) {
  const CGoogleDriveApp& app = GetGoogleDriveApp();
  // The grant's value sits under a parameter name that depends on the grant: a code goes out as
  // "code=...&grant_type=authorization_code", a renewal as
  // "refresh_token=...&grant_type=refresh_token".
  return "client_id=" + FormEncode(app.oneDriveClientId) +
         "&redirect_uri=" + FormEncode(GetDeploymentSettings().oneDrivePersonalRedirectUri) +
         "&client_secret=" + FormEncode(app.oneDriveClientSecret) + "&" + grantParameter + "=" +
         FormEncode(grantValue) + "&grant_type=" + grantType;
}

bool RequestToken(std::string form, OAuthToken& token) {
  HttpUrl url(u"https://" + GetDeploymentSettings().oneDriveAuthHost + u"/oauth20_token.srf");
  COneDriveGetTokenCmd cmd(&url, std::move(form));
  cmd.Execute();
  if (cmd.failed) return false;
  // The whole record is replaced, so a member the answer lacked becomes empty here. On failure the
  // caller's token is left as it was.
  token = {cmd.token_type, cmd.expires_in, cmd.scope, cmd.access_token, cmd.refresh_token, cmd.user_id};
  return true;
}

}  // namespace

void COneDriveGetTokenCmd::Execute() {
  CRPCpkgBuilder body;
  HOST(17, 13, body.content.Get(), form.c_str());
  CRPCpkgHeadHelperOneDrive head(kRpcPostPathQuery, u"");  // the form content type
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  // A body cut short, one that is not JSON, or one without an access token
  // signs nobody in: a failure, with the results left empty.
  std::u16string text;
  if (!ReadAnswerText(*this, text)) {
    failed = true;
    ReportFailure();
    return;
  }
  CJsonAnswer answer(text);
  const cJSON* root = answer.Root();
  // The access token is checked before any field is filled, so a refused answer leaves no partial
  // result. A missing token reads as empty text, which IsBearerTokenText rejects too.
  if (!answer || !IsBearerTokenText(answer.Text(root, "access_token"))) {
    failed = true;
    ReportFailure();
    return;
  }
  token_type = answer.Text(root, "token_type");
  scope = answer.Text(root, "scope");
  access_token = answer.Text(root, "access_token");
  refresh_token = answer.Text(root, "refresh_token");
  user_id = answer.Text(root, "user_id");
  // The lifetime is kept as decimal text: the number 3600 becomes "3600". If it is missing or not
  // a number, expires_in stays empty.
  if (const cJSON* expires = cJSON_GetObjectItem(root, "expires_in"); cJSON_IsNumber(expires)) {
    CHostWideString formatted;
    HOST(18, 19, formatted.Get(), u"%d", expires->valueint);
    expires_in = formatted.Text();
  }
}

void COneDriveGetUserDataCmd::Execute() {
  CRPCpkgBuilder body;
  CRPCpkgHeadHelperOneDrive head(kRpcGetPathQuery, u"None");
  head.headerText = BearerHeader(accessToken);
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  std::u16string text;
  if (!ReadAnswerText(*this, text)) {
    failed = true;
    ReportFailure();
    return;
  }
  CJsonAnswer answer(text);
  // Text gives an empty result both for a missing name and for an empty one, so the member's type
  // is tested first: "name": "" succeeds, no name fails.
  if (!answer || !cJSON_IsString(cJSON_GetObjectItem(answer.Root(), "name"))) {
    failed = true;
    ReportFailure();
    return;
  }
  name = answer.Text(answer.Root(), "name");
}

bool ExchangeOneDriveCode(const std::u16string& code, OAuthToken& token) {
  return RequestToken(TokenForm("code", code, "authorization_code"), token);
}

bool RefreshOneDriveToken(const std::u16string& refreshToken, OAuthToken& token) {
  return RequestToken(TokenForm("refresh_token", refreshToken, "refresh_token"), token);
}

bool FetchOneDriveUserName(const std::u16string& accessToken) {
  HttpUrl url(u"https://" + GetDeploymentSettings().oneDriveApiHost + u"/v5.0/me");
  COneDriveGetUserDataCmd cmd(&url, accessToken);
  cmd.Execute();
  if (cmd.failed) return false;
  // Reached only on success, so a failed request keeps the name stored before.
  GetGoogleDriveApp().oneDriveUserName = cmd.name;
  return true;
}
