// OAuth 2.0 token requests to Google: exchanging an authorization code, and
// renewing an access token with a refresh token.
#pragma once

#include <string>

#include "http/http_command.h"
#include "services/oauth_token.h"

class CGoogleDocsGetTokenCmd : public CHttpRPCCommand {
 public:
  // `form` is the request body, already form-encoded.
  CGoogleDocsGetTokenCmd(HttpUrl* site, std::string form) : CHttpRPCCommand(site), form(std::move(form)) {}
  void Execute() override;

  std::string form;
  std::u16string token_type, expires_in, scope, access_token, refresh_token, user_id;

 private:
  void ReadTokenResponse(const std::u16string& text);
};

// Exchanges the code from the sign-in page. On true `token` has its type,
// lifetime, access and refresh token replaced; on false it is unchanged.
bool ExchangeGoogleAuthCode(const std::u16string& code, OAuthToken& token);
// Renews the access token; `token.refresh_token` keeps its value.
bool RefreshGoogleAccessToken(const std::u16string& refreshToken, OAuthToken& token);
