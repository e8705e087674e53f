// Adding a Google account from the File page: sign in, learn which account
// it is, keep it with its places, and open the browse dialog at its root.
// And signing in again to an account whose refresh token Google no longer
// takes, which is where renewing an access token can end.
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

// Renews the access token. On true `token.refresh_token` is `refreshToken`,
// the one its access token came from. When Google no longer takes the
// refresh token (revoked, expired, dropped), the user is asked to sign in
// to its account again; a sign-in that succeeds stores the new token and
// the result is true, with `token` holding the new tokens.
bool RefreshGoogleAccessToken(const std::u16string& refreshToken, OAuthToken& token);

// The engine's bearer renewal (SetBearerRenewal): a fresh access token for
// the current account when `spentToken` is its access token, with one
// refresh (and, when Google refuses the refresh token, the offer to sign in
// again). currentToken holds the new token afterwards.
bool RenewGoogleBearerToken(const std::u16string& spentToken, std::u16string& freshToken);

// The File page above this layer gives a newly stored account its places;
// the lifecycle installs how (nullptr: no File page to tell).
using AccountPlacesAdder = bool (*)(const std::u16string& key);
void SetAccountPlacesAdder(AccountPlacesAdder adder);
