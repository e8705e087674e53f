// Signing in to Google, in the way the deployment settings choose: the
// user's browser with a loopback listener (the default), or the embedded
// dialog. Either way the request carries a fresh state and PKCE challenge,
// and what comes back is the code with what its exchange needs.
#pragma once

#include <string>

struct GoogleAuthorization {
  std::u16string code;
  std::u16string redirectUri;  // the exchange names the same one
  std::string verifier;        // the PKCE verifier of this sign-in
  bool denied = false;
};

// Shows the sign-in (with `loginHint`, an account's address, when not
// empty). True with a code; false when the user closed it, denied access,
// or the answer was not ours. It shows no message.
bool RunGoogleSignIn(const std::u16string& loginHint, GoogleAuthorization& result);
