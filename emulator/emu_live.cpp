// Microsoft account (Live Connect) sign-in, token endpoint, the /v5.0/me
// profile and file content.
//
// The sign-in redirect carries "code" and then "lc" (the locale Microsoft
// appends). The token endpoint takes its parameters from the query (GET, the
// form Live accepted) or from a form body (POST), answers every OAuth error
// with 400 as Live does, and hands out a new refresh token with each answer
// when "wl.offline_access" was granted. File content is answered with a 302
// to a short-lived download address, as Live Connect does.
#include "emu_content.h"
#include "emu_http.h"

#include <strings.h>

#include <algorithm>

namespace emu {
namespace {

// Seconds. HandleToken both issues access tokens with this value and reports it as expires_in, so
// the two agree.
constexpr int kLiveLifetime = 3600;

// A missing parameter and an empty one look the same to the caller; code that must tell them apart
// asks the map itself, as HandleAuthorize does for state.
std::string Param(const std::map<std::string, std::string>& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

// Answers in the browser instead of redirecting. HandleAuthorize needs this while the client and
// redirect address are still unchecked, the later steps when no usable session tells them where to
// redirect.
void SendErrorPage(httplib::Response& res, const std::string& error, const std::string& detail) {
  SendText(res, 400,
           HtmlPage("Sign in", "<h1>We're unable to complete your request</h1>\n<p id=\"error\">" +
                                   HtmlEscape(error) + ": " + HtmlEscape(detail) + "</p>"),
           "text/html; charset=utf-8");
}

// The error shape of the /v5.0 calls, an object with code and message, unlike the flat OAuth body
// of the token endpoint. The inner object belongs to body's tree and is released with it.
void SendApiError(httplib::Response& res, int status, const std::string& code,
                  const std::string& message) {
  CJson body(cJSON_CreateObject());
  cJSON* e = cJSON_AddObjectToObject(body.get(), "error");
  cJSON_AddStringToObject(e, "code", code.c_str());
  cJSON_AddStringToObject(e, "message", message.c_str());
  SendJson(res, status, body.get());
}

// Compares the whole string without normalizing, so a trailing slash or a different letter case
// makes an address unregistered.
bool Registered(const CClient& c, const std::string& uri) {
  return std::find(c.redirectUris.begin(), c.redirectUris.end(), uri) != c.redirectUris.end();
}

// The order of checks matters: client first, then redirect address, and only then anything that is
// answered by redirect. Redirecting earlier would send the browser to an address the client never
// registered.
void HandleAuthorize(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> p(req.params.begin(), req.params.end());
  auto client = ctx.store.FindClient(Param(p, "client_id"));
  if (!client)
    return SendErrorPage(res, "unauthorized_client",
                         "The client does not exist or is not enabled for consumers.");
  std::string redirectUri = Param(p, "redirect_uri");
  if (!Registered(*client, redirectUri))
    return SendErrorPage(res, "invalid_request",
                         "The provided value for the input parameter 'redirect_uri' is not valid.");
  // Decided by presence, not content: a state that was sent empty still comes back as "&state=".
  std::string statePair = p.count("state") ? "&state=" + RedirectEncode(Param(p, "state")) : "";
  if (Param(p, "response_type") != "code") {
    res.set_redirect(AppendQuery(redirectUri, "error=unsupported_response_type" + statePair + "&lc=1033"),
                     302);
    return;
  }
  CPendingAuth auth;
  auth.service = "live";
  auth.clientId = client->clientId;
  auth.redirectUri = redirectUri;
  auth.scope = Param(p, "scope");
  auth.state = Param(p, "state");
  // The session ends 30 minutes after this request. HandleSignIn writes the record back with the
  // same expiresAt, so entering the password does not extend it.
  auth.expiresAt = ctx.NowSec() + 1800;
  // The key returned here travels through both forms as the "session" field and is how the next
  // two handlers find this record.
  std::string session = ctx.NewSession(auth);
  SendText(res, 200, SignInPage("/ppsecure/post.srf", session, "Sign in to your Microsoft account", "", ""),
           "text/html; charset=utf-8");
}

// Second step. A wrong password shows the form again with status 200 and the same session, so the
// user can retry without going back to the client. The service check keeps out sessions begun for
// another service.
void HandleSignIn(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto p = QueryAndForm(req);
  std::string session = Param(p, "session");
  auto auth = ctx.FindSession(session);
  if (!auth || auth->service != "live")
    return SendErrorPage(res, "invalid_request", "This sign-in has expired.");
  std::string email = Param(p, "email");
  if (!ctx.store.CheckPassword(email, Param(p, "password"))) {
    SendText(res, 200,
             SignInPage("/ppsecure/post.srf", session, "Sign in to your Microsoft account",
                        "Your account or password is incorrect.", email),
             "text/html; charset=utf-8");
    return;
  }
  // A non-empty email marks the password step as done; HandleConsent refuses a session without it,
  // so the consent form cannot be posted ahead of the sign-in.
  auth->email = email;
  ctx.UpdateSession(session, *auth);
  SendText(res, 200, ConsentPage("/ppsecure/consent.srf", session, email, auth->clientId, auth->scope),
           "text/html; charset=utf-8");
}

// Last step of the browser flow: turns a signed-in session into either a code or an access_denied
// error, both delivered to the redirect address stored by HandleAuthorize.
void HandleConsent(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto p = QueryAndForm(req);
  std::string session = Param(p, "session");
  auto auth = ctx.FindSession(session);
  if (!auth || auth->service != "live" || auth->email.empty())
    return SendErrorPage(res, "invalid_request", "This sign-in has expired.");
  // Dropped before the decision is looked at, so allow and deny both end the session and posting
  // the form again gets the expired page.
  ctx.DropSession(session);
  // The session holds state as a plain string, so an absent state and an empty one both add
  // nothing here.
  std::string statePair = auth->state.empty() ? "" : "&state=" + RedirectEncode(auth->state);
  // Anything but "allow" counts as a refusal, including a missing decision.
  if (Param(p, "decision") != "allow") {
    res.set_redirect(AppendQuery(auth->redirectUri,
                                 "error=access_denied&error_description=" +
                                     PercentEncode("The user has denied access to the scope "
                                                   "requested by the client application.") +
                                     statePair + "&lc=1033"),
                     302);
    return;
  }
  // The code is good for 300 seconds and carries the redirect address, which HandleToken compares
  // with the one the client sends when redeeming it.
  std::string code = IssueToken(ctx, "code", "live", auth->email, auth->clientId, auth->redirectUri,
                                auth->scope, 300);
  // The code goes in unencoded, unlike state, so IssueToken must return text that needs no
  // encoding in a query.
  res.set_redirect(AppendQuery(auth->redirectUri, "code=" + code + statePair + "&lc=1033"), 302);
}

void SendLiveOAuthError(httplib::Response& res, const std::string& error, const std::string& text) {
  SendOAuthError(res, 400, error, text);
}

// Checks grant type, client, secret and grant in that order. Both branches fill grant, and the
// answer is built from that stored record: user and scope come from what was consented to, not
// from the request.
void HandleToken(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto p = QueryAndForm(req);
  std::string grantType = Param(p, "grant_type");
  if (grantType != "authorization_code" && grantType != "refresh_token")
    return SendLiveOAuthError(res, "unsupported_grant_type",
                              "The provided value for the input parameter 'grant_type' is not valid.");
  std::string clientId = Param(p, "client_id");
  auto client = clientId.empty() ? std::nullopt : ctx.store.FindClient(clientId);
  if (!client)
    return SendLiveOAuthError(res, "invalid_client",
                              "The client does not exist or is not enabled for consumers.");
  if (!ctx.store.CheckClientSecret(clientId, Param(p, "client_secret")))
    return SendLiveOAuthError(res, "invalid_client", "The provided client secret is not valid.");
  std::optional<CTokenRecord> grant;
  if (grantType == "authorization_code") {
    std::string code = Param(p, "code");
    grant = code.empty() ? std::nullopt : ctx.store.FindToken(code);
    // A code is still accepted in the second it expires: with expiresAt 1300 it passes at 1300 and
    // fails at 1301.
    if (!grant || grant->kind != "code" || grant->service != "live" || grant->clientId != clientId ||
        grant->used || grant->expiresAt < ctx.NowSec())
      return SendLiveOAuthError(res, "invalid_grant",
                                "The provided value for the 'code' parameter is not valid.");
    // Checked before the code is consumed, so a request with the wrong address leaves the code
    // redeemable.
    if (Param(p, "redirect_uri") != grant->redirectUri)
      return SendLiveOAuthError(res, "invalid_grant",
                                "The provided value for the 'redirect_uri' is not valid. The value "
                                "must exactly match the redirect URI used to obtain the "
                                "authorization code.");
    // The used flag was read earlier and another request may have redeemed the code since, so a
    // false result is refused just like a used code.
    if (!ctx.store.ConsumeCode(code))
      return SendLiveOAuthError(res, "invalid_grant",
                                "The provided value for the 'code' parameter is not valid.");
  } else {
    std::string refresh = Param(p, "refresh_token");
    grant = refresh.empty() ? std::nullopt : ctx.store.FindToken(refresh);
    // No expiry check, matching the lifetime of 0 given to refresh tokens below. The presented
    // token is not consumed here either; a refresh adds a new one beside it.
    if (!grant || grant->kind != "refresh" || grant->service != "live" || grant->clientId != clientId)
      return SendLiveOAuthError(res, "invalid_grant",
                                "The provided value for the 'refresh_token' parameter is not valid.");
  }
  // A grant can outlive its account. For the code grant the code is already spent when this fails.
  auto account = ctx.store.FindAccount(grant->email);
  if (!account) return SendLiveOAuthError(res, "invalid_grant", "The user does not exist.");
  int lifetime = kLiveLifetime;
  std::string access =
      IssueToken(ctx, "access", "live", grant->email, clientId, "", grant->scope, lifetime);
  CJson body(cJSON_CreateObject());
  cJSON_AddStringToObject(body.get(), "token_type", "bearer");
  cJSON_AddNumberToObject(body.get(), "expires_in", lifetime);
  cJSON_AddStringToObject(body.get(), "scope", grant->scope.c_str());
  cJSON_AddStringToObject(body.get(), "access_token", access.c_str());
  // The new refresh token keeps the whole scope, so a later refresh finds wl.offline_access again
  // and the chain goes on. Without that scope the client gets an access token only.
  if (grant->scope.find("wl.offline_access") != std::string::npos) {
    std::string refresh = IssueToken(ctx, "refresh", "live", grant->email, clientId, "", grant->scope, 0);
    cJSON_AddStringToObject(body.get(), "refresh_token", refresh.c_str());
  }
  cJSON_AddStringToObject(body.get(), "user_id", account->cid.c_str());
  SendJson(res, 200, body.get());
}

// When the result is empty the 401 has already been written, so callers must return without
// touching res.
std::optional<CAccount> Authenticate(CEmuContext& ctx, const httplib::Request& req,
                                     httplib::Response& res) {
  // The query parameter wins; the Authorization header is read only when that is missing or empty.
  std::string token = req.get_param_value("access_token");
  std::string auth = req.get_header_value("Authorization");
  // "Bearer " is 7 characters and its case is ignored, so "bearer abc" yields "abc". Requiring
  // more than 7 makes a header with no token after the scheme count as missing.
  if (token.empty() && auth.size() > 7 && strncasecmp(auth.c_str(), "Bearer ", 7) == 0)
    token = auth.substr(7);
  if (token.empty()) {
    SendApiError(res, 401, "request_token_missing", "This request requires an access token.");
    return std::nullopt;
  }
  auto record = ctx.store.FindToken(token);
  // Tokens of all kinds share one store, so a code, a refresh token or another service's token is
  // found here and must be turned away by kind and service.
  if (!record || record->kind != "access" || record->service != "live") {
    SendApiError(res, 401, "request_token_invalid", "The access token isn't valid.");
    return std::nullopt;
  }
  // An expiresAt of 0 means no expiry. Otherwise the token already fails in the second it expires:
  // 1300 is refused at 1300.
  if (record->expiresAt != 0 && record->expiresAt <= ctx.NowSec()) {
    SendApiError(res, 401, "request_token_expired", "The provided access token has expired.");
    return std::nullopt;
  }
  auto account = ctx.store.FindAccount(record->email);
  // Falls through on purpose: the empty account returned next tells the caller that the answer was
  // sent.
  if (!account) SendApiError(res, 401, "request_token_invalid", "The access token isn't valid.");
  return account;
}

std::string LiveTime(int64_t ms) {
  std::string t = Rfc3339(ms);  // 2026-12-22T18:16:52.000Z
  // Keeps the 19 characters up to the seconds and replaces ".000Z", giving
  // 2026-12-22T18:16:52+0000. Milliseconds are cut, not rounded.
  return t.substr(0, 19) + "+0000";
}

void HandleMe(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  // Split at the first space: "One Two Three" gives first_name "One" and last_name "Two Three". A
  // name without a space goes whole into first_name and leaves last_name empty.
  std::string first = account->name, last;
  size_t space = account->name.find(' ');
  if (space != std::string::npos) {
    first = account->name.substr(0, space);
    last = account->name.substr(space + 1);
  }
  CJson body(cJSON_CreateObject());
  cJSON* b = body.get();
  cJSON_AddStringToObject(b, "id", account->cid.c_str());
  cJSON_AddStringToObject(b, "name", account->name.c_str());
  cJSON_AddStringToObject(b, "first_name", first.c_str());
  cJSON_AddStringToObject(b, "last_name", last.c_str());
  cJSON_AddStringToObject(b, "link", (ctx.baseUrl + "/cid-" + account->cid).c_str());
  cJSON_AddNullToObject(b, "gender");
  cJSON_AddStringToObject(b, "locale", "en_US");
  cJSON_AddStringToObject(b, "updated_time", LiveTime(ctx.NowMs()).c_str());
  SendJson(res, 200, b);
}

// The file a Live id names for this account, or an answer already sent.
std::optional<CFileRecord> OwnedFile(CEmuContext& ctx, const CAccount& account,
                                     const std::string& id, httplib::Response& res) {
  // The digits after the last '!' are the file's row number in the store.
  size_t bang = id.rfind('!');
  std::optional<CFileRecord> file;
  // Needs at least one digit, because all_of accepts an empty string and stoll would throw on it.
  // The length counts the '!' too, so at most 14 digits pass, which always fit a long long.
  if (bang != std::string::npos && bang + 1 < id.size() && id.size() - bang < 16) {
    std::string n = id.substr(bang + 1);
    if (std::all_of(n.begin(), n.end(), ::isdigit)) file = ctx.store.GetFileByRow(std::stoll(n));
  }
  // The row alone proves nothing about the rest of the id. Rebuilding the id and comparing it
  // accepts exactly one spelling per file, and another account's file gets the same 404 as one
  // that does not exist.
  if (!file || file->owner != account.email || LiveFileId(account, *file) != id) {
    SendApiError(res, 404, "resource_not_found", "The resource '" + id + "' doesn't exist.");
    return std::nullopt;
  }
  return file;
}

void HandleContent(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  auto file = OwnedFile(ctx, *account, req.matches[1], res);
  if (!file) return;
  if (file->isFolder)
    return SendApiError(res, 400, "request_url_invalid", "The URL contains the path 'content', which isn't supported.");
  // The ticket stands for the file's row, so the download needs no access token. The title only
  // dresses the address; HandleStorage never reads it.
  std::string location =
      ctx.baseUrl + "/y1p/" + ctx.NewTicket(file->row) + "/" + PercentEncode(file->title);
  // Gives a client that cannot or will not follow redirects the same download address as JSON.
  // Only the exact value "true" counts.
  if (req.get_param_value("suppress_redirects") == "true") {
    CJson body(cJSON_CreateObject());
    cJSON_AddStringToObject(body.get(), "location", location.c_str());
    return SendJson(res, 200, body.get());
  }
  res.set_redirect(location, 302);
}

// There is no Authenticate call: the ticket in the path is all the permission a download needs. An
// unknown ticket and a file gone from the store both give an empty 404.
void HandleStorage(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto row = ctx.FindTicket(req.matches[1]);
  auto file = row ? ctx.store.GetFileByRow(*row) : std::nullopt;
  if (!file) return SendText(res, 404, "", "text/plain");
  // last is inclusive. For an empty file it is -1, which is why an answer without a range uses
  // file->size as its length.
  int64_t first = 0, last = file->size - 1;
  bool unsatisfiable = false;
  bool ranged = ParseSingleRange(req, file->size, first, last, unsatisfiable);
  // httplib parses the Range header too and would apply it to the body itself. Clearing its list
  // leaves the slicing to this handler, so the range is not applied twice.
  const_cast<httplib::Request&>(req).ranges.clear();
  if (ranged && unsatisfiable) {
    // With no range to report, the header gives just the size, so the client can ask again within
    // it.
    res.set_header("Content-Range", "bytes */" + std::to_string(file->size));
    return SendText(res, 416, "", "text/plain");
  }
  res.status = ranged ? 206 : 200;
  if (ranged)
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(file->size));
  // Both ends are included, hence the + 1: "bytes=100-199" of a 1000-byte file sends 100 bytes
  // from offset 100 with "bytes 100-199/1000".
  SendFileRange(res, ctx.store.BlobPath(*file), first, ranged ? last - first + 1 : file->size,
                file->mimeType);
}

// Describes files and folders alike; OwnedFile has already made sure that the item belongs to the
// account.
void HandleMetadata(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  auto file = OwnedFile(ctx, *account, req.matches[1], res);
  if (!file) return;
  std::string id = LiveFileId(*account, *file);
  CJson body(cJSON_CreateObject());
  cJSON* b = body.get();
  cJSON_AddStringToObject(b, "id", id.c_str());
  cJSON* from = cJSON_AddObjectToObject(b, "from");
  cJSON_AddStringToObject(from, "name", account->name.c_str());
  cJSON_AddStringToObject(from, "id", account->cid.c_str());
  cJSON_AddStringToObject(b, "name", file->title.c_str());
  cJSON_AddNullToObject(b, "description");
  // An item whose parent is not in the store gets an explicit null, so the field is present either
  // way.
  if (auto parent = ctx.store.GetFile(file->parentId))
    cJSON_AddStringToObject(b, "parent_id", LiveFileId(*account, *parent).c_str());
  else
    cJSON_AddNullToObject(b, "parent_id");
  // JSON numbers in cJSON are doubles, which hold sizes exactly up to 2^53 bytes.
  cJSON_AddNumberToObject(b, "size", static_cast<double>(file->size));
  cJSON_AddStringToObject(b, "link", (ctx.baseUrl + "/redir?resid=" + id).c_str());
  cJSON_AddStringToObject(b, "type", file->isFolder ? "folder" : "file");
  // Left out for folders, since HandleContent refuses them.
  if (!file->isFolder)
    cJSON_AddStringToObject(b, "source", (ctx.baseUrl + "/v5.0/" + id + "/content").c_str());
  cJSON_AddStringToObject(b, "upload_location", (ctx.baseUrl + "/v5.0/" + id + "/content/").c_str());
  cJSON_AddStringToObject(b, "created_time", LiveTime(file->createdMs).c_str());
  cJSON_AddStringToObject(b, "updated_time", LiveTime(file->modifiedMs).c_str());
  cJSON_AddStringToObject(b, "client_updated_time", LiveTime(file->modifiedMs).c_str());
  SendJson(res, 200, b);
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the server.
void RegisterLiveRoutes(httplib::Server& svr, CEmuContext& ctx) {
  using Req = const httplib::Request&;
  using Res = httplib::Response&;
  svr.Get("/oauth20_authorize.srf", [&ctx](Req req, Res res) { HandleAuthorize(ctx, req, res); });
  svr.Post("/ppsecure/post.srf", [&ctx](Req req, Res res) { HandleSignIn(ctx, req, res); });
  svr.Post("/ppsecure/consent.srf", [&ctx](Req req, Res res) { HandleConsent(ctx, req, res); });
  svr.Get("/oauth20_token.srf", [&ctx](Req req, Res res) { HandleToken(ctx, req, res); });
  svr.Post("/oauth20_token.srf", [&ctx](Req req, Res res) { HandleToken(ctx, req, res); });
  svr.Get("/v5.0/me", [&ctx](Req req, Res res) { HandleMe(ctx, req, res); });
  // The inner group does not capture, so matches[1] is the whole id with its "file." or "folder."
  // prefix, as OwnedFile expects.
  svr.Get(R"(/v5.0/((?:file|folder)\.[^/]+)/content)",
          [&ctx](Req req, Res res) { HandleContent(ctx, req, res); });
  // The id may not contain a slash, so this pattern cannot match a content address and the order
  // of the two routes does not matter.
  svr.Get(R"(/v5.0/((?:file|folder)\.[^/]+))", [&ctx](Req req, Res res) { HandleMetadata(ctx, req, res); });
  // Only the ticket is captured; the title segment may be anything without a slash, even empty.
  svr.Get(R"(/y1p/([A-Za-z0-9_-]+)/[^/]*)", [&ctx](Req req, Res res) { HandleStorage(ctx, req, res); });
}

}  // namespace emu
