// Google's OAuth 2.0 pages and token endpoint.
//
// The authorization page checks the client and its redirect address first:
// an unknown client or an unregistered redirect gets Google's error page and
// never a redirect (anything else would send the user's code to a stranger).
// Then a sign-in form (e-mail, password) and a consent form (Allow / Deny)
// lead to a 302 to the redirect address with "code" or "error=access_denied",
// "state" when one was given, and the extra parameters Google adds after the
// code ("scope", "authuser", "prompt").
//
// Desktop ("installed") clients: a client registered with a loopback
// redirect without a port ("http://127.0.0.1", "http://localhost", as the
// client file of Google's Desktop-app type names it) may redirect to any
// port of a loopback address, as Google allows.
// PKCE (RFC 7636): a request with a code_challenge ties its code to it; the
// exchange must then carry the verifier, and a wrong or missing one gets
// Google's invalid_grant answer.
// --google-strict adds Google's rules since 2021-2023: an embedded browser
// (a user agent naming a web view) gets the disallowed_useragent page, and
// the retired approval_prompt parameter and out-of-band redirects are refused.
#include "emu_content.h"
#include "emu_http.h"

#include <openssl/sha.h>
#include <strings.h>

#include <mutex>

namespace emu {
namespace {

// Seconds. The code and its entry in g_challenges both live this long. They must stay in step:
// HandleToken asks for no verifier when a code has no entry, so an entry must not lapse before its
// code.
constexpr int kCodeLifetime = 600;
// Seconds, counted from the authorization request. HandleSignIn leaves expiresAt as it was, so
// sign-in and consent together share this one allowance.
constexpr int kSessionLifetime = 1800;

// A missing parameter and an empty one look the same to the callers, which test for empty() and
// report both as missing.
std::string Param(const std::map<std::string, std::string>& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

// Both texts may quote the request (the redirect address, a method name), so they are escaped for
// the body. The title goes in raw because HtmlPage escapes it itself; escaping it here too would
// show entities to the reader.
void SendErrorPage(httplib::Response& res, int status, const std::string& error,
                   const std::string& detail) {
  std::string body = "<h1>Authorization Error</h1>\n<p id=\"error\">Error " +
                     std::to_string(status) + ": " + HtmlEscape(error) + "</p>\n<p id=\"detail\">" +
                     HtmlEscape(detail) + "</p>";
  SendText(res, status, HtmlPage("Error " + std::to_string(status) + " (" + error + ")", body),
           "text/html; charset=utf-8");
}

bool IsLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "[::1]" || strcasecmp(host.c_str(), "localhost") == 0;
}

// The host of an http URI whose authority is host[:port], or "" for any other.
std::string HttpHost(const std::string& uri, std::string* port = nullptr) {
  if (uri.rfind("http://", 0) != 0) return {};
  std::string authority = uri.substr(7, uri.find_first_of("/?#", 7) - 7);
  if (authority.find('@') != std::string::npos) return {};
  size_t colon = authority.rfind(':');
  // A colon with a ']' behind it belongs to an IPv6 address: "[::1]" has no port, while the last
  // colon of "[::1]:8080" starts one.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    // `port` is written only when there is a colon, so callers pass in an empty string and read
    // "still empty" as "no port".
    if (port) *port = authority.substr(colon + 1);
    return authority.substr(0, colon);
  }
  return authority;
}

bool IsDesktopClient(const CClient& client) {
  for (const auto& u : client.redirectUris) {
    std::string port;
    if (IsLoopbackHost(HttpHost(u, &port)) && port.empty() && u.find_first_of("?#", 7) == std::string::npos)
      return true;
  }
  return false;
}

// An exact, byte-for-byte match serves every kind of client; the loopback rule is tried only after
// that fails.
bool RedirectRegistered(const CClient& client, const std::string& uri) {
  for (const auto& u : client.redirectUris)
    if (u == uri) return true;
  std::string port;
  if (!IsDesktopClient(client) || !IsLoopbackHost(HttpHost(uri, &port))) return false;
  // HttpHost hands over whatever follows the colon, so the port is checked here: "80a" or six
  // digits are refused.
  return port.empty() || (port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos);
}

// The prefix match also takes longer forms of the address, such as the one ending in ":auto".
bool IsOutOfBand(const std::string& uri) { return uri == "oob" || uri.rfind("urn:ietf:wg:oauth:2.0:oob", 0) == 0; }

// A user agent that names an embedded web view (ours says "WebView/",
// Android's says "; wv)").
bool IsEmbeddedUserAgent(const std::string& agent) {
  std::string lower = agent;
  // The cast matters: tolower is undefined for negative values, which a plain char holds for bytes
  // above 127. The needles below must stay in lower case to match.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower.find("webview") != std::string::npos || lower.find("; wv)") != std::string::npos;
}

// Base64 with the URL alphabet and no '=' padding, the form PKCE uses for an S256 challenge. A
// 32-byte digest gives 43 characters: ten full groups make 40, the last two bytes make 3.
std::string Base64Url(const unsigned char* bytes, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    // Packs up to three bytes into 24 bits, first byte highest; bytes past the end count as zero.
    unsigned value = bytes[i] << 16;
    if (i + 1 < size) value |= bytes[i + 1] << 8;
    if (i + 2 < size) value |= bytes[i + 2];
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    // A last group of one byte gives two characters, one of two bytes gives three. The single byte
    // 0xFF becomes "_w": the six-bit values 63 and 48.
    if (i + 1 < size) out += kAlphabet[(value >> 6) & 63];
    if (i + 2 < size) out += kAlphabet[value & 63];
  }
  return out;
}

// The verifier syntax of RFC 7636: 43 to 128 characters, letters, digits and "-._~". The loop
// variable is unsigned because isalnum, like tolower, must not get a negative value.
bool ValidVerifier(const std::string& verifier) {
  if (verifier.size() < 43 || verifier.size() > 128) return false;
  for (unsigned char c : verifier)
    if (!isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  return true;
}

// The challenge each outstanding code was issued for. Codes live ten
// minutes and are spent once, so this stays small; a code unknown here was
// issued without a challenge.
struct CCodeChallenge {
  // As the client sent it: the encoded hash of the verifier for "S256", the verifier itself for
  // "plain".
  std::string challenge;
  // "S256" or "plain", never empty for a remembered code: HandleAuthorize fills in the default and
  // refuses other names.
  std::string method;
  // In seconds on the clock of ctx.NowSec().
  int64_t expiresAt = 0;
};
// Guards g_challenges, since the server may run handlers on several threads at once.
std::mutex g_challengeMutex;
// Keyed by the authorization code. It belongs to the process, not to a CEmuContext, and is held in
// memory only.
std::map<std::string, CCodeChallenge> g_challenges;

void RememberChallenge(const std::string& code, const CCodeChallenge& challenge, int64_t now) {
  std::lock_guard<std::mutex> lock(g_challengeMutex);
  // Entries whose code was never exchanged are removed here and nowhere else, so the map shrinks
  // only when a new challenge arrives. The loop has no increment because erase already returns the
  // next element.
  for (auto it = g_challenges.begin(); it != g_challenges.end();)
    it = it->second.expiresAt < now ? g_challenges.erase(it) : std::next(it);
  g_challenges[code] = challenge;
}

// Removes the entry as it hands it out, so a second call for the same code gets nullopt, which is
// also the answer for a code issued without a challenge.
std::optional<CCodeChallenge> TakeChallenge(const std::string& code) {
  std::lock_guard<std::mutex> lock(g_challengeMutex);
  auto it = g_challenges.find(code);
  if (it == g_challenges.end()) return std::nullopt;
  // Copied first, because erase destroys the element `it` points to.
  CCodeChallenge found = it->second;
  g_challenges.erase(it);
  return found;
}

// Client authentication: the secret comes in the body or query, or as HTTP
// Basic credentials (Google accepts both).
void ClientCredentials(const httplib::Request& req, const std::map<std::string, std::string>& p,
                       std::string& id, std::string& secret) {
  // Body or query values are read first and stay in force when the Basic header is absent, does
  // not decode or holds no colon. Good Basic credentials replace both, so an id and a secret never
  // come from different places.
  id = Param(p, "client_id");
  secret = Param(p, "client_secret");
  std::string auth = req.get_header_value("Authorization");
  if (auth.size() > 6 && strncasecmp(auth.c_str(), "Basic ", 6) == 0) {
    std::string decoded;
    if (Base64Decode(auth.substr(6), decoded)) {
      // The first colon is the separator, so a secret may hold colons. Each half is form-decoded
      // afterwards, as OAuth clients encode them before joining; decoding first could turn an
      // encoded colon into a separator.
      size_t colon = decoded.find(':');
      if (colon != std::string::npos) {
        id = FormDecode(decoded.substr(0, colon));
        secret = FormDecode(decoded.substr(colon + 1));
      }
    }
  }
}

// Everything the later steps need is stored in a CPendingAuth session; the sign-in and consent
// forms carry only its id, so client, redirect address and scope cannot change between the pages.
void HandleAuthorize(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> p(req.params.begin(), req.params.end());
  std::string clientId = Param(p, "client_id");
  std::string redirectUri = Param(p, "redirect_uri");
  if (clientId.empty())
    return SendErrorPage(res, 400, "invalid_request", "Missing required parameter: client_id");
  auto client = ctx.store.FindClient(clientId);
  if (!client) return SendErrorPage(res, 401, "invalid_client", "The OAuth client was not found.");
  if (redirectUri.empty())
    return SendErrorPage(res, 400, "invalid_request", "Missing required parameter: redirect_uri");
  // Read once, so the strict checks of one request agree even if the setting is switched
  // meanwhile.
  const bool strict = ctx.googleStrict.load();
  if (strict && IsEmbeddedUserAgent(req.get_header_value("User-Agent")))
    return SendErrorPage(res, 403, "disallowed_useragent",
                         "This browser or app may not be secure. You can't sign in from this screen: it is "
                         "an embedded browser that Google's OAuth 2.0 policies don't allow. Use a secure "
                         "browser, such as the system's default browser.");
  // Stands before RedirectRegistered so that an out-of-band address is refused even when it is
  // registered for the client.
  if (strict && IsOutOfBand(redirectUri))
    return SendErrorPage(res, 400, "redirect_uri_mismatch",
                         "The out-of-band (OOB) flow has been blocked in order to keep users secure.");
  if (strict && req.has_param("approval_prompt"))
    return SendErrorPage(res, 400, "invalid_request",
                         "Parameter not allowed for this message type: approval_prompt");
  // Redirects to redirectUri are allowed only below this check. Errors above it must stay pages.
  if (!RedirectRegistered(*client, redirectUri))
    return SendErrorPage(res, 400, "redirect_uri_mismatch",
                         "The redirect URI in the request, " + redirectUri +
                             ", does not match the ones authorized for the OAuth client.");
  std::string state = Param(p, "state");
  // Carries its own leading '&', so it can follow any first pair and vanishes when there was no
  // state.
  std::string statePair = state.empty() ? "" : "&state=" + RedirectEncode(state);
  // The one request error reported to the client by redirect: a missing type gives
  // invalid_request, another one such as "token" gives unsupported_response_type.
  if (Param(p, "response_type") != "code") {
    std::string type = Param(p, "response_type");
    res.set_redirect(AppendQuery(redirectUri, "error=" + std::string(type.empty()
                                                                          ? "invalid_request"
                                                                          : "unsupported_response_type") +
                                                  statePair),
                     302);
    return;
  }
  std::string scope = Param(p, "scope");
  if (scope.empty())
    return SendErrorPage(res, 400, "invalid_request", "Missing required parameter: scope");

  std::string challenge = Param(p, "code_challenge");
  std::string method = Param(p, "code_challenge_method");
  // The default is filled in before the two checks below. After them, challenge and method are
  // either both set or both empty.
  if (!challenge.empty() && method.empty()) method = "plain";  // Google's default
  if (!method.empty() && method != "S256" && method != "plain")
    return SendErrorPage(res, 400, "invalid_request", "Invalid code_challenge_method: " + method);
  if (challenge.empty() && !method.empty())
    return SendErrorPage(res, 400, "invalid_request", "Missing required parameter: code_challenge");

  CPendingAuth auth;
  // HandleSignIn and HandleConsent refuse a session that carries another service's name.
  auth.service = "google";
  auth.codeChallenge = challenge;
  auth.codeChallengeMethod = method;
  auth.clientId = clientId;
  auth.redirectUri = redirectUri;
  auth.scope = scope;
  auth.state = state;
  // The e-mail is left unset here; HandleConsent takes an empty one to mean that nobody has signed
  // in yet.
  auth.expiresAt = ctx.NowSec() + kSessionLifetime;
  std::string session = ctx.NewSession(auth);
  SendText(res, 200,
           SignInPage("/o/oauth2/auth/signin", session, "Sign in with your Google Account", "",
                      Param(p, "login_hint")),
           "text/html; charset=utf-8");
}

void HandleSignIn(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  // QueryAndForm lets a form field win over a query parameter of the same name.
  auto p = QueryAndForm(req);
  std::string session = Param(p, "session");
  auto auth = ctx.FindSession(session);
  if (!auth || auth->service != "google")
    return SendErrorPage(res, 400, "invalid_request", "This sign-in has expired. Start again.");
  std::string email = Param(p, "email");
  // A wrong password leaves the session as it is. The form comes back with status 200, the same
  // session id and the typed e-mail, so the user can try again until the session ends.
  if (!ctx.store.CheckPassword(email, Param(p, "password"))) {
    SendText(res, 200,
             SignInPage("/o/oauth2/auth/signin", session, "Sign in with your Google Account",
                        "Wrong email or password. Try again.", email),
             "text/html; charset=utf-8");
    return;
  }
  // Set only after the password check, since this field is what opens the consent step.
  auth->email = email;
  ctx.UpdateSession(session, *auth);
  SendText(res, 200,
           ConsentPage("/o/oauth2/auth/consent", session, email, auth->clientId, auth->scope),
           "text/html; charset=utf-8");
}

void HandleConsent(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto p = QueryAndForm(req);
  std::string session = Param(p, "session");
  auto auth = ctx.FindSession(session);
  // The empty e-mail stops a consent posted with a session that never passed sign-in.
  if (!auth || auth->service != "google" || auth->email.empty())
    return SendErrorPage(res, 400, "invalid_request", "This sign-in has expired. Start again.");
  // Dropped before the decision is looked at, so Allow and Deny both end the session and posting
  // the form again cannot issue a second code. The rest works on `auth`.
  ctx.DropSession(session);
  std::string statePair = auth->state.empty() ? "" : "&state=" + RedirectEncode(auth->state);
  // Anything but "allow", a missing field included, counts as a denial.
  if (Param(p, "decision") != "allow") {
    res.set_redirect(AppendQuery(auth->redirectUri, "error=access_denied" + statePair), 302);
    return;
  }
  // Ties the code to the user, client, redirect address and scope; HandleToken compares client and
  // address with those of the exchange.
  std::string code = IssueToken(ctx, "code", "google", auth->email, auth->clientId,
                                auth->redirectUri, auth->scope, kCodeLifetime);
  // Must be done before the answer goes out, because the client may exchange the code as soon as
  // it has it.
  if (!auth->codeChallenge.empty())
    RememberChallenge(code, {auth->codeChallenge, auth->codeChallengeMethod, ctx.NowSec() + kCodeLifetime},
                      ctx.NowSec());
  // The code stands raw in the query, '/' included, as Google sends it.
  res.set_redirect(AppendQuery(auth->redirectUri, "code=" + code + statePair + "&scope=" +
                                                      RedirectEncode(auth->scope) +
                                                      "&authuser=0&prompt=consent"),
                   302);
}

// The new tokens take e-mail, client and scope from the grant, not from the token request. They
// get an empty redirect address.
void SendTokens(CEmuContext& ctx, httplib::Response& res, const CTokenRecord& grant,
                bool withRefresh) {
  // Read once, so that expires_in states the same lifetime the token was issued with.
  int lifetime = ctx.accessTokenLifetime.load();
  std::string access =
      IssueToken(ctx, "access", "google", grant.email, grant.clientId, "", grant.scope, lifetime);
  CJson body(cJSON_CreateObject());
  cJSON_AddStringToObject(body.get(), "access_token", access.c_str());
  cJSON_AddNumberToObject(body.get(), "expires_in", lifetime);
  if (withRefresh) {
    // Issued with lifetime 0; HandleToken skips the expiry test for a refresh token whose
    // expiresAt is 0.
    std::string refresh =
        IssueToken(ctx, "refresh", "google", grant.email, grant.clientId, "", grant.scope, 0);
    cJSON_AddStringToObject(body.get(), "refresh_token", refresh.c_str());
  }
  cJSON_AddStringToObject(body.get(), "scope", grant.scope.c_str());
  cJSON_AddStringToObject(body.get(), "token_type", "Bearer");
  SendJson(res, 200, body.get());
  // OAuth 2.0 requires answers that carry tokens to be kept out of caches.
  res.set_header("Cache-Control", "no-cache, no-store, max-age=0, must-revalidate");
  res.set_header("Pragma", "no-cache");
}

// Checks the grant type, then the client, then the grant itself, so a caller who fails client
// authentication learns nothing about a code or refresh token.
void HandleToken(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto p = QueryAndForm(req);
  std::string grantType = Param(p, "grant_type");
  if (grantType.empty())
    return SendOAuthError(res, 400, "unsupported_grant_type", "Invalid grant_type: ");
  if (grantType != "authorization_code" && grantType != "refresh_token")
    return SendOAuthError(res, 400, "unsupported_grant_type", "Invalid grant_type: " + grantType);
  std::string clientId, secret;
  ClientCredentials(req, p, clientId, secret);
  auto client = clientId.empty() ? std::nullopt : ctx.store.FindClient(clientId);
  if (!client) return SendOAuthError(res, 401, "invalid_client", "The OAuth client was not found.");
  if (!ctx.store.CheckClientSecret(clientId, secret))
    return SendOAuthError(res, 401, "invalid_client", "Unauthorized");

  if (grantType == "authorization_code") {
    std::string code = Param(p, "code");
    if (code.empty()) return SendOAuthError(res, 400, "invalid_request", "Missing required parameter: code");
    auto grant = ctx.store.FindToken(code);
    // Codes and tokens share one store, so the kind is checked: an access or refresh token sent as
    // a code is refused.
    if (!grant || grant->kind != "code" || grant->service != "google")
      return SendOAuthError(res, 400, "invalid_grant", "Malformed auth code.");
    // The last second still counts: a code with expiresAt 1600 is taken at 1600 and refused at
    // 1601.
    if (grant->clientId != clientId || grant->used || grant->expiresAt < ctx.NowSec())
      return SendOAuthError(res, 400, "invalid_grant", "Bad Request");
    std::string redirectUri = Param(p, "redirect_uri");
    // The refusals up to the address comparison leave the code unspent, so a client that got a
    // parameter wrong can repeat the exchange with the same code.
    if (redirectUri.empty())
      return SendOAuthError(res, 400, "invalid_request", "Missing parameter: redirect_uri");
    if (redirectUri != grant->redirectUri)
      return SendOAuthError(res, 400, "redirect_uri_mismatch", "Bad Request");
    // The challenge is spent with the first try, right or wrong, like the code.
    if (std::optional<CCodeChallenge> challenge = TakeChallenge(code)) {
      std::string verifier = Param(p, "code_verifier");
      if (verifier.empty()) {
        // The challenge is already gone from the map, so the code has to be spent too. Otherwise a
        // second try would find no challenge and pass without a verifier. The same holds for the
        // wrong verifier below.
        ctx.store.ConsumeCode(code);
        return SendOAuthError(res, 400, "invalid_grant", "Missing code verifier.");
      }
      // With "plain" the verifier must equal the challenge itself; for "S256" its encoded SHA-256
      // hash replaces it.
      std::string expected = verifier;
      if (challenge->method == "S256") {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
        expected = Base64Url(digest, sizeof digest);
      }
      // The syntax rule holds for "plain" too, so a plain challenge shorter than 43 characters can
      // never be met.
      if (!ValidVerifier(verifier) || expected != challenge->challenge) {
        ctx.store.ConsumeCode(code);
        return SendOAuthError(res, 400, "invalid_grant", "Invalid code verifier.");
      }
    }
    // Checked and spent in one step so a code cannot be redeemed twice.
    if (!ctx.store.ConsumeCode(code)) return SendOAuthError(res, 400, "invalid_grant", "Bad Request");
    return SendTokens(ctx, res, *grant, true);
  }
  std::string refresh = Param(p, "refresh_token");
  if (refresh.empty())
    return SendOAuthError(res, 400, "invalid_request", "Missing required parameter: refresh_token");
  auto grant = ctx.store.FindToken(refresh);
  // The refresh token must belong to the authenticated client. It is not spent here, so it serves
  // any number of refreshes.
  if (!grant || grant->kind != "refresh" || grant->service != "google" ||
      grant->clientId != clientId)
    return SendOAuthError(res, 400, "invalid_grant", "Bad Request");
  if (grant->expiresAt != 0 && grant->expiresAt < ctx.NowSec())
    return SendOAuthError(res, 400, "invalid_grant", "Token has been expired or revoked.");
  // Google leaves "refresh_token" out of a refresh answer.
  SendTokens(ctx, res, *grant, false);
}

}  // namespace

// Used for the first form and for the retry after a wrong password; an empty `error` leaves out
// the alert line. The e-mail is filled in again, the password never is.
std::string SignInPage(const std::string& action, const std::string& session,
                       const std::string& heading, const std::string& error,
                       const std::string& email) {
  std::string body = "<h1>" + HtmlEscape(heading) + "</h1>\n";
  if (!error.empty()) body += "<p id=\"error\" role=\"alert\">" + HtmlEscape(error) + "</p>\n";
  // All inserted values are escaped, since they stand inside double-quoted attributes where a bare
  // quote would end the value. The hidden session field is the form's only link to the pending
  // authorization.
  body += "<form id=\"signin\" method=\"post\" action=\"" + HtmlEscape(action) + "\">\n"
          "<input type=\"hidden\" name=\"session\" value=\"" + HtmlEscape(session) + "\">\n"
          "<label>Email <input type=\"email\" name=\"email\" value=\"" + HtmlEscape(email) +
          "\"></label>\n"
          "<label>Password <input type=\"password\" name=\"password\"></label>\n"
          "<button type=\"submit\" name=\"signin\" value=\"next\">Next</button>\n</form>";
  return HtmlPage("Sign in", body);
}

// Both buttons submit the same form and differ only in the value of "decision", which
// HandleConsent compares with "allow". Deny comes first, which makes it the form's default button.
std::string ConsentPage(const std::string& action, const std::string& session,
                        const std::string& email, const std::string& clientId,
                        const std::string& scope) {
  std::string body = "<h1>" + HtmlEscape(clientId) + " wants to access your account</h1>\n"
                     "<p id=\"account\">" + HtmlEscape(email) + "</p>\n"
                     "<p id=\"scope\">" + HtmlEscape(scope) + "</p>\n"
                     "<form id=\"consent\" method=\"post\" action=\"" + HtmlEscape(action) + "\">\n"
                     "<input type=\"hidden\" name=\"session\" value=\"" + HtmlEscape(session) + "\">\n"
                     "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>\n"
                     "<button type=\"submit\" name=\"decision\" value=\"allow\">Allow</button>\n"
                     "</form>";
  return HtmlPage("Consent", body);
}

// The handlers hold `ctx` by reference, so it must outlive the server. The form paths must match
// the actions given to SignInPage and ConsentPage.
void RegisterGoogleAuthRoutes(httplib::Server& svr, CEmuContext& ctx) {
  auto authorize = [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleAuthorize(ctx, req, res);
  };
  svr.Get("/o/oauth2/auth", authorize);
  svr.Get("/o/oauth2/v2/auth", authorize);
  svr.Post("/o/oauth2/auth/signin", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleSignIn(ctx, req, res);
  });
  svr.Post("/o/oauth2/auth/consent", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleConsent(ctx, req, res);
  });
  // A redirect address of scheme and host only lands here when it names the
  // emulator itself: a page the sign-in browser can finish loading.
  svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
    SendText(res, 200, HtmlPage("Signed in", "<p id=\"done\">You can close this window.</p>"),
             "text/html; charset=utf-8");
  });
  // One handler answers all three token paths, so clients written for different endpoint versions
  // get the same behaviour.
  auto token = [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleToken(ctx, req, res);
  };
  svr.Post("/token", token);
  svr.Post("/oauth2/v3/token", token);
  svr.Post("/oauth2/v4/token", token);
}

}  // namespace emu
