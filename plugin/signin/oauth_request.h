// The pieces of an OAuth 2.0 sign-in that do not depend on how the user sees
// it (system browser or embedded dialog): the one-time secrets of a sign-in
// (state, and the PKCE verifier with its S256 challenge, RFC 7636), Google's
// authorization address, and the recognition of the redirect that carries
// the answer.
#pragma once

#include <optional>
#include <string>

// One sign-in's secrets, fresh from OpenSSL's generator: `state` (32 random
// bytes) ties the answer to this request, `verifier` (32 random bytes, 43
// characters) proves to the token endpoint that the code is ours.
struct OAuthSecrets {
  std::string state;
  std::string verifier;
  std::string challenge;  // BASE64URL(SHA-256(verifier)), no padding
};
// False when the random generator failed (nothing may be signed in then).
bool MakeOAuthSecrets(OAuthSecrets& secrets);
std::string Base64UrlEncode(const unsigned char* bytes, size_t size);
std::string PkceChallenge(const std::string& verifier);

// Google's authorization page for our client and `redirectUri`, offline
// access with consent (a refresh token every time), the scope setting,
// state and S256 challenge; `loginHint` (an address) when not empty. Every
// value is percent-encoded.
std::u16string GoogleAuthorizationUrl(const std::u16string& redirectUri, const OAuthSecrets& secrets,
                                      const std::u16string& loginHint);

// What a redirect carries. Only the members present were found.
struct OAuthRedirect {
  std::optional<std::string> code;   // percent-decoded
  std::optional<std::string> state;
  std::optional<std::string> error;  // "access_denied", ...
};
// The answer when `url` is the redirect address `redirectUri` (same scheme,
// host and port, ignoring case where URLs do, and the same path; an empty
// path is "/") and its query names a code or an error; nullopt for any
// other address. The query is read as a query: the parameters may come in
// any order, and a parameter counts only by its whole name.
std::optional<OAuthRedirect> ReadOAuthRedirect(const std::string& url, const std::string& redirectUri);
