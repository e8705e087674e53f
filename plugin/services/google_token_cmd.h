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
  // A 400 whose answer is Google's "invalid_grant" sets grantRefused; with
  // quietWhenGrantRefused it shows nothing (the caller asks the user to sign
  // in again instead of showing a status).
  void ReportFailure() override;
  // A token request only hands out a token: asking twice is harmless.
  bool MaySendAgain(const std::u16string&) override { return true; }

  std::string form;
  std::u16string token_type, expires_in, scope, access_token, refresh_token, user_id;
  bool quietWhenGrantRefused = false;
  bool grantRefused = false;

 private:
  void ReadTokenResponse(const std::u16string& text);
};

// Exchanges the code from the sign-in page, naming the sign-in's redirect
// address and PKCE verifier (empty: none was sent). On true `token` has its
// type, lifetime, access and refresh token replaced; on false it is
// unchanged. An answer without a refresh token fails (message 1011): an
// account could not be used again without one.
bool ExchangeGoogleAuthCode(const std::u16string& code, const std::u16string& redirectUri,
                            const std::string& codeVerifier, OAuthToken& token);
// The same with the redirect setting and no verifier.
bool ExchangeGoogleAuthCode(const std::u16string& code, OAuthToken& token);
// The refresh alone, quiet about a refused grant when `grantRefused` is
// given (it tells), and quiet about everything with `quiet`.
bool RequestGoogleRefresh(const std::u16string& refreshToken, OAuthToken& token, bool* grantRefused = nullptr,
                          bool quiet = false);
