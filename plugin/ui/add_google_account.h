// Adding a Google account from the File page: sign in, learn which account
// it is, keep it with its places, and open the browse dialog at its root.
// And signing in again to an account whose refresh token Google no longer
// takes.
#pragma once

#include <string>

#include "services/oauth_token.h"

// mode 0 from the Open page's action, 1 from the Save As page's.
void AddGoogleAccount(int mode);

// Signs in (with `loginHint` when not empty), exchanges the code and asks
// which account it is. True with `token` and `email` filled; false when the
// user stopped or a step failed (that step has shown its message).
bool SignInGoogleAccount(const std::u16string& loginHint, OAuthToken& token, std::u16string& email);

// `refreshToken` was refused by Google. Asks the user to sign in again to
// the account that kept it ("Google Drive needs you to sign in again as
// ..."); on Yes and a sign-in to that same account, stores the new refresh
// token for it and returns true with `token` holding the new tokens.
bool SignInAgainForToken(const std::u16string& refreshToken, OAuthToken& token);
