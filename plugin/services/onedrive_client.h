// The OneDrive (Microsoft account) side of the client: the token requests of
// the authorization-code grant and the signed-in user's name. Both run
// silently: a failure returns false and shows nothing.
#pragma once

#include <string>

#include "http/http_command.h"
#include "services/oauth_token.h"

class COneDriveGetTokenCmd : public CHttpRPCCommand {
 public:
  COneDriveGetTokenCmd(HttpUrl* site, std::string form) : CHttpRPCCommand(site), form(std::move(form)) {
    messagesEnabled = false;
  }
  void Execute() override;
  // A token request only hands out a token: asking twice is harmless.
  bool MaySendAgain(const std::u16string&) override { return true; }

  std::string form;  // the form body, already encoded
  std::u16string token_type, expires_in, scope, access_token, refresh_token, user_id;
};

class COneDriveGetUserDataCmd : public CHttpRPCCommand {
 public:
  COneDriveGetUserDataCmd(HttpUrl* site, std::u16string accessToken)
      : CHttpRPCCommand(site), accessToken(std::move(accessToken)) {
    messagesEnabled = false;
  }
  void Execute() override;

  std::u16string accessToken;
  std::u16string name;
};

bool ExchangeOneDriveCode(const std::u16string& code, OAuthToken& token);
bool RefreshOneDriveToken(const std::u16string& refreshToken, OAuthToken& token);
// Stores the signed-in user's name in the application object.
bool FetchOneDriveUserName(const std::u16string& accessToken);
