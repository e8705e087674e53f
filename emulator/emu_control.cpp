// The control API under /_emulator/ that tests and the demo use to set the
// emulator up and look inside it (see emulator/README.md). It answers
// loopback clients only (checked before routing) and is never logged or
// faulted, so it stays usable while a test breaks the services. Every call
// carries the run's control token and sends JSON, so a web page in a
// browser on the same machine cannot call it: it cannot read the token, and
// a cross-origin request with a JSON type or a custom header needs a CORS
// preflight, which is never answered with an Access-Control header.
#include "emu_content.h"
#include "emu_http.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace emu {
namespace {

// Each refusal in the control API goes out in this shape, an object with one "error" string, not
// in the Google error form of the Drive routes. The CJson holder keeps the tree and only lends it
// to SendJson, so callers can return straight after the call.
void SendControlError(httplib::Response& res, int status, const std::string& message) {
  CJson body(cJSON_CreateObject());
  cJSON_AddStringToObject(body.get(), "error", message.c_str());
  SendJson(res, status, body.get());
}

// The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
// strings. It takes the same time wherever the bytes differ, unlike ==. An empty expected value
// matches nothing, so a request without a token cannot pass when no control token is set.
bool SameSecret(const std::string& given, const std::string& expected) {
  return !expected.empty() && given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// Reduces a Content-Type to its bare type: "Application/JSON ; charset=utf-8" is cut at the
// semicolon, loses the trailing blank and becomes "application/json". Without a semicolon find
// gives npos and substr keeps the whole text.
std::string MediaType(const std::string& contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(), ::tolower);
  return type;
}

// The JSON object body of a control request, or an answer already sent.
CJson ObjectBody(const httplib::Request& req, httplib::Response& res) {
  CJson body = ParseJson(req.body);
  // An array or a bare number can parse well and still have no members to read, so it gets the
  // same 400 as a body that is not JSON.
  if (!body || !cJSON_IsObject(body.get())) {
    SendControlError(res, 400, "the body must be a JSON object");
    // Null tells the caller that the response is already filled in, so the caller must return
    // without writing to it again.
    return nullptr;
  }
  return body;
}

void HandleAccounts(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  CJson body = ObjectBody(req, res);
  if (!body) return;
  std::string email = JsonString(body.get(), "email");
  // The name falls back to the e-mail address, which is why email has to be read first.
  std::string name = JsonString(body.get(), "name", email);
  std::string password = JsonString(body.get(), "password");
  // The test asks only for an "@" and clean UTF-8, not for a full address syntax. It runs before
  // the store is touched, so a refused call leaves no account behind.
  if (email.empty() || email.find('@') == std::string::npos || !IsCleanUtf8(email) ||
      !IsCleanUtf8(name))
    return SendControlError(res, 400, "email must be an e-mail address");
  CAccount account;
  // CreateAccount fills in account, which is read below only after ok, since the other two cases
  // return. A second call with the same address is answered 409 and not treated as an update.
  switch (ctx.store.CreateAccount(email, name, password, ctx.NowMs(), account)) {
    case CEmuStore::Result::ok: break;
    case CEmuStore::Result::exists: return SendControlError(res, 409, "account exists: " + email);
    default: return SendControlError(res, 500, "cannot store the account");
  }
  // The answer is built from the stored record, not from the request, because the root folder id
  // and the cid are not known to the caller. The root_id can be sent back as "parent" when files
  // are created.
  CJson out(cJSON_CreateObject());
  cJSON_AddStringToObject(out.get(), "email", account.email.c_str());
  cJSON_AddStringToObject(out.get(), "name", account.name.c_str());
  cJSON_AddStringToObject(out.get(), "root_id", account.rootId.c_str());
  cJSON_AddStringToObject(out.get(), "cid", account.cid.c_str());
  SendJson(res, 201, out.get());
}

void HandleClients(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  CJson body = ObjectBody(req, res);
  if (!body) return;
  CClient client;
  client.clientId = JsonString(body.get(), "client_id");
  client.clientSecret = JsonString(body.get(), "client_secret");
  const cJSON* uris = cJSON_GetObjectItemCaseSensitive(body.get(), "redirect_uris");
  // cJSON_IsArray is false for a null pointer, so a missing redirect_uris is refused here together
  // with one of the wrong type. An empty array passes.
  if (client.clientId.empty() || !cJSON_IsArray(uris))
    return SendControlError(res, 400, "client_id and redirect_uris are required");
  const cJSON* u;
  cJSON_ArrayForEach(u, uris) {
    // Only a string item has a valuestring to copy. The client is stored after the loop, so one
    // bad item means that nothing is registered.
    if (!cJSON_IsString(u)) return SendControlError(res, 400, "redirect_uris holds strings");
    client.redirectUris.emplace_back(u->valuestring);
  }
  ctx.store.PutClient(client);
  CJson out(cJSON_CreateObject());
  cJSON_AddStringToObject(out.get(), "client_id", client.clientId.c_str());
  SendJson(res, 201, out.get());
}

// Mints an access and a refresh token for an existing account directly, with no sign-in or consent
// step, so a test can start at the API calls it cares about.
void HandleToken(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  CJson body = ObjectBody(req, res);
  if (!body) return;
  std::string email = JsonString(body.get(), "email");
  std::string clientId = JsonString(body.get(), "client_id");
  std::string service = JsonString(body.get(), "service", "google");
  // The default scope is picked before the service name is checked. A misspelt service briefly
  // gets the second scope list, but the check below refuses the call before a token is issued.
  std::string scope = JsonString(body.get(), "scope",
                                 service == "google" ? "https://www.googleapis.com/auth/drive"
                                                     : "wl.skydrive wl.offline_access wl.skydrive_update");
  if (!ctx.store.FindAccount(email)) return SendControlError(res, 404, "no account " + email);
  if (service != "google" && service != "live")
    return SendControlError(res, 400, "service is google or live");
  // expires_in <= 0 mints a token that has already expired.
  long long lifetime = JsonInt(body.get(), "expires_in", ctx.accessTokenLifetime.load());
  // The lifetime is capped at 2^30 so that it fits an int: 7200 stays 7200, 5000000000 becomes
  // 1073741824, and 0 or -5 becomes -1. An expired access token is asked for with -1, not 0, as 0
  // is what the refresh token below is issued with.
  int life = lifetime > 0 ? static_cast<int>(std::min<long long>(lifetime, 1LL << 30)) : -1;
  std::string access = IssueToken(ctx, "access", service, email, clientId, "", scope, life);
  std::string refresh = IssueToken(ctx, "refresh", service, email, clientId, "", scope, 0);
  CJson out(cJSON_CreateObject());
  cJSON_AddStringToObject(out.get(), "access_token", access.c_str());
  cJSON_AddStringToObject(out.get(), "refresh_token", refresh.c_str());
  // The internal -1 is reported as 0, so the caller never sees a negative lifetime.
  cJSON_AddNumberToObject(out.get(), "expires_in", life > 0 ? life : 0);
  SendJson(res, 201, out.get());
}

// Creates one folder, one file, or a numbered series of files, in any account and without an
// access token. The owner is looked up first because the default parent and the live_id in the
// answer both come from its account record.
void HandlePutFile(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  CJson body = ObjectBody(req, res);
  if (!body) return;
  std::string owner = JsonString(body.get(), "owner");
  auto account = ctx.store.FindAccount(owner);
  if (!account) return SendControlError(res, 404, "no account " + owner);
  std::string title = JsonString(body.get(), "title", "Untitled");
  std::string parent = JsonString(body.get(), "parent", account->rootId);
  // A caller may write "root" without knowing the real id, as on the Drive routes. A left-out
  // parent already holds the root id at this point.
  if (parent == "root") parent = account->rootId;
  bool folder = JsonBool(body.get(), "folder", false);
  std::string mimeType = JsonString(body.get(), "mimeType",
                                    folder ? "application/vnd.google-apps.folder" : "application/pdf");
  std::string bytes;
  // The presence of content_base64 decides, so it wins when both members are given. It exists for
  // binary content, which a JSON string cannot carry as it is.
  if (cJSON_GetObjectItemCaseSensitive(body.get(), "content_base64")) {
    if (!Base64Decode(JsonString(body.get(), "content_base64"), bytes))
      return SendControlError(res, 400, "content_base64 is not base64");
  } else {
    bytes = JsonString(body.get(), "content");
  }
  long long count = JsonInt(body.get(), "count", 0);
  if (count > 0) {
    // Many small files at once, titled "<title> <n>", for listing tests.
    if (count > 100000) return SendControlError(res, 400, "count is at most 100000");
    CJson out(cJSON_CreateObject());
    cJSON* ids = cJSON_AddArrayToObject(out.get(), "ids");
    for (long long i = 0; i < count; ++i) {
      // Numbering starts at 0: title "Scan" with count 3 gives "Scan 0", "Scan 1" and "Scan 2".
      // All of them share the same bytes, type and parent.
      auto stored = PutFileBytes(ctx, owner, parent, title + " " + std::to_string(i), mimeType, bytes);
      if (!stored) return SendControlError(res, 404, "no folder " + parent + " of " + owner);
      cJSON_AddItemToArray(ids, cJSON_CreateString(stored->id.c_str()));
    }
    return SendJson(res, 201, out.get());
  }
  CFileRecord file;
  // A folder has no content, so it goes straight to the store, while a file goes through
  // PutFileBytes, which takes the bytes as well. Both branches leave their record in file for the
  // steps below.
  if (folder) {
    auto r = ctx.store.CreateFile(owner, title, mimeType, parent, true, ctx.NowMs(), file);
    if (r != CEmuStore::Result::ok) return SendControlError(res, 404, "no folder " + parent);
  } else {
    auto stored = PutFileBytes(ctx, owner, parent, title, mimeType, bytes);
    if (!stored) return SendControlError(res, 404, "no folder " + parent + " of " + owner);
    file = *stored;
  }
  bool trashed = JsonBool(body.get(), "trashed", false), hidden = JsonBool(body.get(), "hidden", false);
  if (trashed || hidden) {
    // SetLabels changes the stored record, and the local copy is set to match so that the answer
    // built from it shows the labels.
    ctx.store.SetLabels(file.id, trashed, hidden);
    file.trashed = trashed;
    file.hidden = hidden;
  }
  CJson out = DriveFileJson(ctx, file);
  // The same file is also reachable under a second id on the Live side, so the answer adds that id
  // to the Drive fields and a test can address the file through either service.
  cJSON_AddStringToObject(out.get(), "live_id", LiveFileId(*account, file).c_str());
  SendJson(res, 201, out.get());
}

void HandleGetContent(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto file = ctx.store.GetFile(req.matches[1]);
  if (!file) return SendControlError(res, 404, "no file " + std::string(req.matches[1]));
  res.status = 200;
  // Sends the stored bytes from offset 0 over the full size, with a neutral content type in place
  // of the file's own. No owner is compared here: the control token alone gives access to the
  // files of all accounts.
  SendFileRange(res, ctx.store.BlobPath(*file), 0, file->size, "application/octet-stream");
}

void HandleGetFileMeta(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto file = ctx.store.GetFile(req.matches[1]);
  if (!file) return SendControlError(res, 404, "no file " + std::string(req.matches[1]));
  CJson out = DriveFileJson(ctx, *file);
  SendJson(res, 200, out.get());
}

void HandleRequests(CEmuContext& ctx, httplib::Response& res) {
  CJson out(cJSON_CreateObject());
  cJSON* list = cJSON_AddArrayToObject(out.get(), "requests");
  for (const auto& r : ctx.log.List()) {
    cJSON* e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "method", r.method.c_str());
    cJSON_AddStringToObject(e, "path", r.path.c_str());
    cJSON_AddStringToObject(e, "query", r.query.c_str());
    cJSON* headers = cJSON_AddObjectToObject(e, "headers");
    // cJSON appends a member without looking for an equal name, so a header recorded twice shows
    // up as two members and not as one overwritten value.
    for (const auto& [k, v] : r.headers) cJSON_AddStringToObject(headers, k.c_str(), v.c_str());
    // cJSON keeps numbers as doubles, hence the cast. Sizes up to 2^53 bytes stay exact.
    cJSON_AddNumberToObject(e, "body_size", static_cast<double>(r.bodySize));
    cJSON_AddNumberToObject(e, "status", r.status);
    cJSON_AddNumberToObject(e, "remote_port", r.remotePort);
    cJSON_AddItemToArray(list, e);
  }
  SendJson(res, 200, out.get());
}

// Takes three kinds of fault and tries them in this order: a time of refused connections, a time
// of added latency, and a rule for matching requests. The first that applies wins, so a status
// sent along with refuse_ms has no effect. On success each echoes the request body with 201.
void HandleAddFault(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  CJson body = ObjectBody(req, res);
  if (!body) return;
  long long refuse = JsonInt(body.get(), "refuse_ms", 0);
  if (refuse > 0) {
    // The hook for refusing connections may be unset, so it is tested before the call and its
    // absence is reported to the caller.
    if (!ctx.refuseConnections) return SendControlError(res, 500, "refusal is not available");
    ctx.refuseConnections(static_cast<int>(std::min(refuse, 60000LL)));
    SendJson(res, 201, body.get());
    return;
  }
  // A period of latency on every request: delay_ms with for_ms.
  if (long long period = JsonInt(body.get(), "for_ms", 0); period > 0) {
    long long delay = JsonInt(body.get(), "delay_ms", 0);
    if (delay < 1) return SendControlError(res, 400, "for_ms needs delay_ms >= 1");
    // Both values are capped, the delay at one minute and the period at one hour, which also makes
    // them fit an int: for_ms 7200000 is applied as 3600000.
    ctx.faults.SetLatency(static_cast<int>(std::min(delay, 60000LL)), static_cast<int>(std::min(period, 3600000LL)));
    SendJson(res, 201, body.get());
    return;
  }
  // Two kinds of "not given" are used below. Where 0 is a real choice, as in truncate_after and
  // cut_request_after, the default is -1; where 0 means nothing, as in status and delay_ms, the
  // default is 0.
  CFault f;
  f.method = JsonString(body.get(), "method", "*");
  f.path = JsonString(body.get(), "path", "*");
  // Without a count the rule is entered for a single use.
  f.remaining = static_cast<int>(JsonInt(body.get(), "count", 1));
  f.status = static_cast<int>(JsonInt(body.get(), "status", 0));
  f.retryAfter = static_cast<int>(JsonInt(body.get(), "retry_after", -1));
  f.delayMs = static_cast<int>(JsonInt(body.get(), "delay_ms", 0));
  f.truncateAfter = JsonInt(body.get(), "truncate_after", -1);
  f.notJson = JsonBool(body.get(), "not_json", false);
  f.replaceStatus = static_cast<int>(JsonInt(body.get(), "replace_status", 0));
  f.wrongMd5 = JsonBool(body.get(), "wrong_md5", false);
  f.wrongSize = JsonBool(body.get(), "wrong_size", false);
  f.reason = JsonString(body.get(), "reason", "");
  f.retryAfterDate = JsonBool(body.get(), "retry_after_date", false);
  f.reset = JsonBool(body.get(), "reset", false);
  f.cutRequestAfter = JsonInt(body.get(), "cut_request_after", -1);
  f.expireSession = JsonBool(body.get(), "expire_session", false);
  f.wrongTypes = JsonBool(body.get(), "wrong_types", false);
  f.drop = JsonBool(body.get(), "drop", false);
  // Only members that cause an effect by themselves count here. retry_after, retry_after_date and
  // reason merely refine another fault, so {"retry_after": 2} alone is refused while {"status":
  // 503, "retry_after": 2} passes. A new effect has to be added to this test, or a rule naming
  // just that effect is turned away.
  bool any = f.reset || f.status || f.delayMs > 0 || f.truncateAfter >= 0 || f.notJson || f.replaceStatus ||
             f.wrongMd5 || f.wrongSize || f.cutRequestAfter >= 0 || f.expireSession ||
             f.wrongTypes || f.drop;
  if (f.remaining < 1 || !any || (f.status && (f.status < 100 || f.status > 599)) ||
      (f.replaceStatus && f.replaceStatus != 202 && f.replaceStatus != 206))
    return SendControlError(res, 400,
                            "a fault needs count >= 1 and one of status, delay_ms, truncate_after, "
                            "not_json, replace_status (202 or 206), wrong_md5, wrong_size, wrong_types, drop, reset, "
                            "cut_request_after, expire_session, refuse_ms, or delay_ms with for_ms");
  ctx.faults.Add(f);
  SendJson(res, 201, body.get());
}

void HandleListFaults(CEmuContext& ctx, httplib::Response& res) {
  CJson out(cJSON_CreateObject());
  cJSON* list = cJSON_AddArrayToObject(out.get(), "faults");
  for (const auto& f : ctx.faults.List()) {
    cJSON* e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "method", f.method.c_str());
    cJSON_AddStringToObject(e, "path", f.path.c_str());
    // Reports the uses still left and not the count first asked for, so a test can tell whether
    // its fault has been used up.
    cJSON_AddNumberToObject(e, "count", f.remaining);
    cJSON_AddItemToArray(list, e);
  }
  SendJson(res, 200, out.get());
}

void SendOk(httplib::Response& res) {
  CJson out(cJSON_CreateObject());
  cJSON_AddBoolToObject(out.get(), "ok", true);
  SendJson(res, 200, out.get());
}

}  // namespace

// The gate in front of the control routes. True lets the request go on; false means that the
// refusal is already in res and no handler may run. The token is checked before the content type,
// so a caller without it learns nothing about the body rules.
bool AdmitControlRequest(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_header_value("X-Emulator-Token");
  std::string auth = req.get_header_value("Authorization");
  // The Authorization header is looked at only when X-Emulator-Token is absent or empty. The
  // prefix must be written exactly "Bearer ", and 7 is its length.
  if (token.empty() && auth.rfind("Bearer ", 0) == 0) token = auth.substr(7);
  if (!SameSecret(token, ctx.controlToken)) {
    SendControlError(res, 403, "the control API needs the token of the ready line (X-Emulator-Token)");
    return false;
  }
  // A chunked body has no Content-Length, so Transfer-Encoding counts as a body too. POST, PUT and
  // PATCH count even when empty, so a bare POST to the reset route still needs the JSON type,
  // while a plain GET or DELETE does not.
  bool hasBody = req.get_header_value<uint64_t>("Content-Length") > 0 ||
                 req.has_header("Transfer-Encoding") || req.method == "POST" ||
                 req.method == "PUT" || req.method == "PATCH";
  if (hasBody && MediaType(req.get_header_value("Content-Type")) != "application/json") {
    SendControlError(res, 415, "control API bodies are application/json");
    return false;
  }
  return true;
}

// The handlers keep a reference to ctx, so the context has to outlive the server they are
// registered on.
void RegisterControlRoutes(httplib::Server& svr, CEmuContext& ctx) {
  using Req = const httplib::Request&;
  using Res = httplib::Response&;
  svr.Post("/_emulator/accounts", [&ctx](Req req, Res res) { HandleAccounts(ctx, req, res); });
  svr.Post("/_emulator/clients", [&ctx](Req req, Res res) { HandleClients(ctx, req, res); });
  svr.Post("/_emulator/token", [&ctx](Req req, Res res) { HandleToken(ctx, req, res); });
  svr.Post("/_emulator/files", [&ctx](Req req, Res res) { HandlePutFile(ctx, req, res); });
  // Revokes a token ({"token"}) or every token of an account ({"email", "service"?}),
  // as a user removing the app's access does: a refresh then answers invalid_grant.
  svr.Post("/_emulator/revoke", [&ctx](Req req, Res res) {
    CJson body = ObjectBody(req, res);
    if (!body) return;
    std::string token = JsonString(body.get(), "token");
    std::string email = JsonString(body.get(), "email");
    // Used only together with email. Left empty it stands for google, so the account's live tokens
    // stay valid unless "live" is named.
    std::string service = JsonString(body.get(), "service");
    // Comparing the two empty() results refuses both wrong cases at once: neither member given,
    // and both given.
    if (token.empty() == email.empty()) return SendControlError(res, 400, "token or email is required");
    if (!token.empty()) {
      auto record = ctx.store.FindToken(token);
      // An authorization code lives in the same store as the tokens but is not one, so it is
      // answered as if it were unknown.
      if (!record || record->kind == "code") return SendControlError(res, 404, "no such token");
      // The expiry is set to 1 and not to 0, because the Drive check reads 0 as "does not expire".
      // One second after the epoch is long past, so the token is kept but counts as expired.
      record->expiresAt = 1;
      ctx.store.PutToken(token, *record);
    } else if (ctx.store.RevokeTokens(email, service.empty() ? "google" : service) == 0) {
      return SendControlError(res, 404, "no tokens for that account");
    }
    SendOk(res);
  });
  svr.Get(R"(/_emulator/files/([^/]+)/content)",
          [&ctx](Req req, Res res) { HandleGetContent(ctx, req, res); });
  // The group excludes "/", so this pattern cannot match an address ending in "/content", and the
  // order of the two registrations does not matter.
  svr.Get(R"(/_emulator/files/([^/]+))", [&ctx](Req req, Res res) { HandleGetFileMeta(ctx, req, res); });
  svr.Get("/_emulator/requests", [&ctx](Req, Res res) { HandleRequests(ctx, res); });
  svr.Delete("/_emulator/requests", [&ctx](Req, Res res) {
    ctx.log.Clear();
    SendOk(res);
  });
  svr.Post("/_emulator/faults", [&ctx](Req req, Res res) { HandleAddFault(ctx, req, res); });
  svr.Get("/_emulator/faults", [&ctx](Req, Res res) { HandleListFaults(ctx, res); });
  svr.Delete("/_emulator/faults", [&ctx](Req, Res res) {
    ctx.faults.Clear();
    SendOk(res);
  });
  svr.Post("/_emulator/reset", [&ctx](Req, Res res) {
    // The stored data and the state the context holds outside the store are reset by two separate
    // calls, so both are needed for a fresh start.
    ctx.store.Reset();
    ctx.ResetVolatile();
    SendOk(res);
  });
  svr.Post("/_emulator/clock", [&ctx](Req req, Res res) {
    CJson body = ObjectBody(req, res);
    if (!body) return;
    long long advance = JsonInt(body.get(), "advance_seconds", 0);
    const long long kTenYears = 10LL * 366 * 24 * 3600;
    // The limit is 316224000 seconds either way, which keeps the multiplication by 1000 below far
    // inside the range of a long long.
    if (advance > kTenYears || advance < -kTenYears)
      return SendControlError(res, 400, "advance_seconds is within ten years");
    // Steps add up: two calls with 3600 move the clock by 7200000 ms in all, and a negative value
    // moves it back.
    ctx.clockOffsetMs += advance * 1000;
    SendOk(res);
  });
  svr.Post("/_emulator/config", [&ctx](Req req, Res res) {
    CJson body = ObjectBody(req, res);
    if (!body) return;
    // The current lifetime is the default, so a body without this member changes nothing. The
    // upper bound is the same 2^30 that the token route uses.
    long long life = JsonInt(body.get(), "access_token_lifetime", ctx.accessTokenLifetime.load());
    if (life < 1 || life > (1LL << 30)) return SendControlError(res, 400, "lifetime out of range");
    ctx.accessTokenLifetime = static_cast<int>(life);
    SendOk(res);
  });
  svr.Post("/_emulator/sharepoint/webs", [&ctx](Req req, Res res) {
    CJson body = ObjectBody(req, res);
    if (!body) return;
    std::string url = JsonString(body.get(), "url");
    if (url.empty() || url[0] != '/') return SendControlError(res, 400, "url is a path from /");
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    // Trailing slashes are gone by now, so "/sites/a/" and "/sites/a" name the same web. The loop
    // stops at one character, which keeps "/" itself.
    ctx.AddWeb(url);
    SendOk(res);
  });
}

}  // namespace emu
