// An OAuth 2.0 token answer as the plug-in keeps it: six texts, all empty
// when the record is made.
#pragma once

#include <string>

struct OAuthToken {
  std::u16string token_type;
  std::u16string expires_in;
  std::u16string scope;
  std::u16string access_token;
  std::u16string refresh_token;
  std::u16string user_id;
};
