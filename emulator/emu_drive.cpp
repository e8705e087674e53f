// Drive REST API v2: about, file metadata, children listing with paging,
// media download with ranges, metadata create and update, and media and
// resumable uploads.
//
// Every change of a file (content or metadata) gives it a new version and a
// new etag. A content or metadata update that carries "If-Match" with an
// etag other than the current one ("*" matches any) is refused with 412
// conditionNotMet, as Google answers it, and changes nothing.
//
// Access tokens come from "Authorization: Bearer" or the "access_token" query
// parameter, as Google accepts both. A missing, unknown or expired token is a
// 401 with Google's error body and a WWW-Authenticate challenge; a file of
// another account is a 404, exactly as for a file that does not exist, so
// ids of other users cannot be probed. Ids are checked against the id
// alphabet before any lookup.
#include "emu_drive_query.h"
#include "emu_content.h"
#include "emu_http.h"
#include "emu_server.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

namespace emu {
namespace {

// The type alone marks a folder in a create request: HandleCreate compares against this text to
// decide whether the new record is a folder.
constexpr const char* kFolderType = "application/vnd.google-apps.folder";
constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 1000;

// Accepts 1 to 128 letters, digits, "-" and "_". Slashes, dots and quotes therefore never reach a
// lookup through OwnedFile. The lambda takes an unsigned char because isalnum is undefined for
// negative values.
bool ValidId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(),
                     [](unsigned char c) { return isalnum(c) || c == '-' || c == '_'; });
}

// The challenge depends on whether a token was sent. Without one it names only the realm; with one
// it adds error="invalid_token", which tells a client to renew its token and not just to sign in.
void SendUnauthorized(httplib::Response& res, const std::string& reason, const std::string& message,
                      bool tokenGiven) {
  SendGoogleError(res, 401, reason, message, "header", "Authorization");
  res.set_header("WWW-Authenticate",
                 tokenGiven ? "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\""
                            : "Bearer realm=\"https://accounts.google.com/\"");
}

// The account the request's access token belongs to, or an answer already sent.
// Whether a granted scope list lets the token read (any Drive scope) or write
// (full Drive or per-file access).
bool ScopeAllows(const std::string& scopes, bool write) {
  static const std::string kDrive = "https://www.googleapis.com/auth/drive";
  // Walks the blank-separated list. With ".../drive.readonly" a read is allowed and a write is
  // not, ".../drive.file" allows both, and ".../drivex" allows neither because the prefix test
  // includes the dot. An empty list allows nothing.
  size_t pos = 0;
  while (pos < scopes.size()) {
    size_t end = scopes.find(' ', pos);
    if (end == std::string::npos) end = scopes.size();
    std::string scope = scopes.substr(pos, end - pos);
    if (scope == kDrive || scope == kDrive + ".file") return true;
    if (!write && scope.rfind(kDrive + ".", 0) == 0) return true;
    // Steps over the blank. After the last scope end equals the size, so pos moves past it and the
    // loop ends.
    pos = end + 1;
  }
  return false;
}

// Checks in order that there is a token, that its record is usable, that its scope covers the
// call, and that its account still exists. An empty result means the answer is already sent.
// Handlers that change data must pass write = true, since the default asks for read access only.
std::optional<CAccount> Authenticate(CEmuContext& ctx, const httplib::Request& req,
                                     httplib::Response& res, bool write = false) {
  std::string token;
  std::string auth = req.get_header_value("Authorization");
  if (!auth.empty()) {
    // The scheme name is matched without regard to case. An Authorization header of another scheme
    // leaves the token empty, and the query parameter is then not consulted, so the request is
    // answered as one without a login.
    if (auth.size() > 7 && strncasecmp(auth.c_str(), "Bearer ", 7) == 0) token = auth.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
  } else {
    token = req.get_param_value("access_token");
  }
  if (token.empty()) {
    SendUnauthorized(res, "required", "Login Required", false);
    return std::nullopt;
  }
  auto record = ctx.store.FindToken(token);
  // Refresh tokens, codes and tokens of the other service are in the same store, so kind and
  // service are both compared. An expiresAt of 0 means no expiry; otherwise the token ends at that
  // very second, so 1000 is accepted at time 999 and refused at 1000.
  if (!record || record->kind != "access" || record->service != "google" ||
      (record->expiresAt != 0 && record->expiresAt <= ctx.NowSec())) {
    SendUnauthorized(res, "authError", "Invalid Credentials", true);
    return std::nullopt;
  }
  // The token is good but does not reach far enough, so this is a 403. A 401 would send the client
  // off to renew a token that would come back with the same scope.
  if (!ScopeAllows(record->scope, write)) {
    SendGoogleError(res, 403, "insufficientPermissions", "Insufficient Permission");
    return std::nullopt;
  }
  auto account = ctx.store.FindAccount(record->email);
  // The token can outlast its account. The empty account is then returned after the 401, so
  // callers see the same signal as for the other refusals.
  if (!account) SendUnauthorized(res, "authError", "Invalid Credentials", true);
  return account;
}

// Whether an If-Match header lets a change of a file with this etag go on:
// absent, "*", or the current etag.
bool IfMatchHolds(const std::string& ifMatch, const std::string& etag) {
  return ifMatch.empty() || ifMatch == "*" || ifMatch == etag;
}

void SendPreconditionFailed(httplib::Response& res) {
  SendGoogleError(res, 412, "conditionNotMet", "Precondition Failed", "header", "If-Match");
}

void SendNotFound(httplib::Response& res, const std::string& id) {
  SendGoogleError(res, 404, "notFound", "File not found: " + id, "parameter", "fileId");
}

// The file an id names for this account (with "root" for the root folder),
// or an answer already sent.
std::optional<CFileRecord> OwnedFile(CEmuContext& ctx, const CAccount& account,
                                     const std::string& rawId, httplib::Response& res) {
  // The alias is resolved before the alphabet check and the lookup. The error answers still use
  // rawId, so the client reads back the id it sent.
  std::string id = rawId == "root" ? account.rootId : rawId;
  if (!ValidId(id)) {
    SendNotFound(res, rawId);
    return std::nullopt;
  }
  auto file = ctx.store.GetFile(id);
  if (!file || file->owner != account.email) {
    SendNotFound(res, rawId);
    return std::nullopt;
  }
  return file;
}

// Returns a bare node that nobody owns yet: the caller has to attach it to a tree, which then
// frees it. isAuthenticatedUser is fixed to true because the callers pass either the signed-in
// account or a file's owner.
cJSON* UserJson(const CAccount& account) {
  cJSON* u = cJSON_CreateObject();
  cJSON_AddStringToObject(u, "kind", "drive#user");
  cJSON_AddStringToObject(u, "displayName", account.name.c_str());
  cJSON_AddBoolToObject(u, "isAuthenticatedUser", true);
  cJSON_AddStringToObject(u, "permissionId", account.cid.c_str());
  cJSON_AddStringToObject(u, "emailAddress", account.email.c_str());
  return u;
}

std::string FileLink(CEmuContext& ctx, const std::string& id) {
  return ctx.baseUrl + "/drive/v2/files/" + id;
}

void HandleAbout(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  CJson about(cJSON_CreateObject());
  cJSON* a = about.get();
  cJSON_AddStringToObject(a, "kind", "drive#about");
  // Derived from the e-mail address alone, so it is the same on each call for an account. The
  // quotes are part of the etag's value.
  cJSON_AddStringToObject(a, "etag", ("\"" + Sha256Hex(account->email).substr(0, 27) + "\"").c_str());
  cJSON_AddStringToObject(a, "selfLink", (ctx.baseUrl + "/drive/v2/about").c_str());
  cJSON_AddStringToObject(a, "name", account->name.c_str());
  cJSON_AddItemToObject(a, "user", UserJson(*account));
  // The quota figures are fixed and do not follow what is stored. They are strings because Drive
  // v2 writes 64-bit numbers that way in JSON.
  cJSON_AddStringToObject(a, "quotaBytesTotal", "16106127360");
  cJSON_AddStringToObject(a, "quotaBytesUsed", "0");
  cJSON_AddStringToObject(a, "quotaBytesUsedAggregate", "0");
  cJSON_AddStringToObject(a, "quotaBytesUsedInTrash", "0");
  cJSON_AddStringToObject(a, "quotaType", "LIMITED");
  cJSON_AddStringToObject(a, "largestChangeId", "1");
  cJSON_AddStringToObject(a, "rootFolderId", account->rootId.c_str());
  cJSON_AddStringToObject(a, "domainSharingPolicy", "allowed");
  cJSON_AddStringToObject(a, "permissionId", account->cid.c_str());
  cJSON_AddBoolToObject(a, "isCurrentAppInstalled", false);
  cJSON_AddStringToObject(a, "languageCode", "en");
  SendJson(res, 200, a);
}

void SendMedia(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res,
               const CFileRecord& file) {
  if (file.isFolder) {
    SendGoogleError(res, 403, "fileNotDownloadable",
                    "Only files with binary content can be downloaded.", "parameter", "alt");
    return;
  }
  // These bounds stand for the whole file, both ends included; for an empty file last is -1.
  // ParseSingleRange replaces them when the request asks for a part.
  int64_t first = 0, last = file.size - 1;
  bool unsatisfiable = false;
  bool ranged = ParseSingleRange(req, file.size, first, last, unsatisfiable);
  // httplib would apply the Range header a second time over our own answer.
  const_cast<httplib::Request&>(req).ranges.clear();
  if (ranged && unsatisfiable) {
    SendGoogleError(res, 416, "requestedRangeNotSatisfiable", "Request range not satisfiable");
    res.set_header("Content-Range", "bytes */" + std::to_string(file.size));
    return;
  }
  // For bytes 100 to 199 of a 1000-byte file this gives 206, "bytes 100-199/1000" and a length of
  // 199 - 100 + 1 = 100. Without a range it is 200 and the full size.
  res.status = ranged ? 206 : 200;
  if (ranged)
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(file.size));
  res.set_header("ETag", file.etag);
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Last-Modified", HttpDate(file.modifiedMs / 1000));
  SendFileRange(res, ctx.store.BlobPath(file), first, ranged ? last - first + 1 : file.size,
                file.mimeType);
}

void HandleGetFile(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  auto file = OwnedFile(ctx, *account, req.matches[1], res);
  if (!file) return;
  std::string alt = req.get_param_value("alt");
  // Media is handled before the If-None-Match test below, so the 304 answer applies to metadata
  // only.
  if (alt == "media") return SendMedia(ctx, req, res, *file);
  // A missing alt means JSON, the same as alt=json. Any other value is refused, not ignored.
  if (!alt.empty() && alt != "json")
    return SendGoogleError(res, 400, "invalid", "Invalid value for alt: " + alt, "parameter", "alt");
  if (req.get_header_value("If-None-Match") == file->etag) {
    res.status = 304;
    return;
  }
  CJson json = DriveFileJson(ctx, *file);
  SendJson(res, 200, json.get());
  res.set_header("ETag", file->etag);
}

// Packs the listing's scope and the next offset into one opaque text, so no paging state is kept
// on the server. Scope "ab" with offset 100 becomes the prefix followed by the twelve hex digits
// of "ab:100". ReadPageToken is the inverse, and the two must change together.
std::string PageToken(const std::string& folder, int64_t offset) {
  std::string text = folder + ":" + std::to_string(offset);
  return "~!!~" + HexOf(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

bool ReadPageToken(const std::string& token, const std::string& folder, int64_t& offset) {
  if (token.rfind("~!!~", 0) != 0) return false;
  std::string hex = token.substr(4), text;
  // Each byte takes two digits, so an odd length cannot be valid. The longest token made here fits
  // well: a 128-character id, the colon and 12 digits are 141 bytes, or 282 hex digits.
  if (hex.size() % 2 != 0 || hex.size() > 400) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long v = strtol(pair.c_str(), &end, 16);
    // strtol alone would accept a leading blank or sign, so the first character must be a hex
    // digit. A bad second character, as in "4g" or "0x", leaves end before the terminator and is
    // refused by the other test.
    if (*end || !isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    text += static_cast<char>(v);
  }
  // The split is at the last colon because the scope may hold one itself: files.list uses "list:"
  // and a hash. The part before it must equal the scope of this request, so a token from another
  // folder or query is refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || text.substr(0, colon) != folder) return false;
  std::string n = text.substr(colon + 1);
  // Twelve digits at most keep stoll from throwing. The digit test also rules out a negative
  // offset.
  if (n.empty() || n.size() > 12 || !std::all_of(n.begin(), n.end(), ::isdigit)) return false;
  offset = std::stoll(n);
  return true;
}

// The page size a listing asks for (maxResults: 0 or absent is the default,
// more than a page holds is a page); false, with Google's 400 sent, when the
// value is not a number in range.
bool ReadMaxResults(const httplib::Request& req, httplib::Response& res, int64_t& limit) {
  limit = kDefaultPage;
  if (!req.has_param("maxResults")) return true;
  std::string v = req.get_param_value("maxResults");
  // Only digits pass, so "-1" is a 400. With ten digits at most stoll cannot overflow an int64_t,
  // and a large value such as 5000 is then cut to 1000 below.
  if (v.empty() || v.size() > 10 || !std::all_of(v.begin(), v.end(), ::isdigit)) {
    SendGoogleError(res, 400, "invalid", "Invalid value '" + v + "'. Values must be within the range: [0, 2147483647]",
                    "parameter", "maxResults");
    return false;
  }
  limit = std::stoll(v);
  if (limit == 0) limit = kDefaultPage;
  limit = std::min<int64_t>(limit, kMaxPage);
  return true;
}

void HandleChildren(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  auto folder = OwnedFile(ctx, *account, req.matches[1], res);
  if (!folder) return;
  int64_t limit = kDefaultPage;
  if (!ReadMaxResults(req, res, limit)) return;
  int64_t offset = 0;
  // The token is compared with folder->id, not with the id in the address, so a token works the
  // same for "root" and for the root folder's real id.
  if (req.has_param("pageToken") &&
      !ReadPageToken(req.get_param_value("pageToken"), folder->id, offset))
    return SendGoogleError(res, 400, "invalid", "Invalid Value", "parameter", "pageToken");
  // Asks for one child more than a page holds, to learn whether another page exists without
  // counting. With a limit of 100, getting 101 means there is more and the extra one is dropped;
  // exactly 100 means this is the last page.
  auto children = ctx.store.ListChildren(folder->id, offset, limit + 1);
  bool more = static_cast<int64_t>(children.size()) > limit;
  if (more) children.pop_back();

  std::string listLink = FileLink(ctx, folder->id) + "/children";
  CJson list(cJSON_CreateObject());
  cJSON* l = list.get();
  cJSON_AddStringToObject(l, "kind", "drive#childList");
  cJSON_AddStringToObject(l, "etag", folder->etag.c_str());
  cJSON_AddStringToObject(l, "selfLink", listLink.c_str());
  if (more) {
    // The offset counts children already passed, so the next page begins at offset + limit, which
    // is the child that was just dropped.
    std::string token = PageToken(folder->id, offset + limit);
    cJSON_AddStringToObject(l, "nextPageToken", token.c_str());
    // The page size is repeated in the link because the token holds only the scope and the offset;
    // without it the next page would fall back to the default size.
    cJSON_AddStringToObject(
        l, "nextLink",
        (listLink + "?maxResults=" + std::to_string(limit) + "&pageToken=" + PercentEncode(token)).c_str());
  }
  cJSON* items = cJSON_AddArrayToObject(l, "items");
  for (const auto& child : children) {
    cJSON* c = cJSON_CreateObject();
    cJSON_AddStringToObject(c, "kind", "drive#childReference");
    cJSON_AddStringToObject(c, "id", child.id.c_str());
    cJSON_AddStringToObject(c, "selfLink", (listLink + "/" + child.id).c_str());
    cJSON_AddStringToObject(c, "childLink", FileLink(ctx, child.id).c_str());
    cJSON_AddItemToArray(items, c);
  }
  SendJson(res, 200, l);
}

// The members a partial answer of files.list may name: those of FileList
// and, below "items", those of the File resource (the discovery document's).
bool KnownSelection(const CFieldSelection& selection, std::string& bad) {
  static const std::set<std::string> kList = {"etag", "incompleteSearch", "items", "kind",
                                              "nextLink", "nextPageToken", "selfLink", "*"};
  static const std::set<std::string> kFile = {
      "alternateLink", "appDataContents", "canComment", "canReadRevisions", "capabilities",
      "contentRestrictions", "copyRequiresWriterPermission", "copyable", "createdDate",
      "defaultOpenWithLink", "description", "downloadUrl", "driveId", "editable", "embedLink", "etag",
      "explicitlyTrashed", "exportLinks", "fileExtension", "fileSize", "folderColorRgb",
      "fullFileExtension", "hasAugmentedPermissions", "hasThumbnail", "headRevisionId", "iconLink", "id",
      "imageMediaMetadata", "indexableText", "isAppAuthorized", "kind", "labelInfo", "labels",
      "lastModifyingUser", "lastModifyingUserName", "lastViewedByMeDate", "linkShareMetadata",
      "markedViewedByMeDate", "md5Checksum", "mimeType", "modifiedByMeDate", "modifiedDate",
      "openWithLinks", "originalFilename", "ownedByMe", "ownerNames", "owners", "parents",
      "permissionIds", "permissions", "properties", "quotaBytesUsed", "resourceKey", "selfLink",
      "sha1Checksum", "sha256Checksum", "shareable", "shared", "sharedWithMeDate", "sharingUser",
      "shortcutDetails", "spaces", "teamDriveId", "thumbnail", "thumbnailLink", "thumbnailVersion",
      "title", "trashedDate", "trashingUser", "userPermission", "version", "videoMediaMetadata",
      "webContentLink", "webViewLink", "writersCanShare", "*"};
  for (const auto& [name, below] : selection.members) {
    // The comma expression stores the offending name for the error message and then returns false.
    if (!kList.count(name)) return bad = name, false;
    if (name != "items") continue;
    // Only "items" is checked one level down, and the name is reported with its path: an unknown
    // member foo there gives "items/foo". Deeper levels, and members below other names, are not
    // examined.
    for (const auto& [member, unused] : below.members)
      if (!kFile.count(member)) return bad = "items/" + member, false;
  }
  return true;
}

// files.list: the account's files matching q, a page at a time, whole or
// as the partial answer `fields` asks for.
void HandleListFiles(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res);
  if (!account) return;
  CFileQuery query;
  std::string q = req.get_param_value("q");
  if (req.has_param("q") && !ParseFileQuery(q, query))
    return SendGoogleError(res, 400, "invalid", "Invalid Value", "parameter", "q");
  CFieldSelection selection;
  // Without a fields parameter the answer goes out complete. When the parameter is present the
  // flag is cleared first, so that the parsed selection decides.
  selection.whole = true;
  if (req.has_param("fields")) {
    std::string bad;
    selection.whole = false;
    if (!ParseFieldSelection(req.get_param_value("fields"), selection, bad) || !KnownSelection(selection, bad))
      return SendGoogleError(res, 400, "invalidParameter", "Invalid field selection " + bad, "parameter",
                             "fields");
  }
  int64_t limit = kDefaultPage;
  if (!ReadMaxResults(req, res, limit)) return;
  // A page token belongs to the query it came from.
  const std::string scope = "list:" + Sha256Hex(q).substr(0, 16);
  int64_t offset = 0;
  if (req.has_param("pageToken") && !ReadPageToken(req.get_param_value("pageToken"), scope, offset))
    return SendGoogleError(res, 400, "invalid", "Invalid Value", "parameter", "pageToken");
  // The query parser does not know the account, so "root" is turned into the account's real folder
  // id only here.
  if (query.parentId && *query.parentId == "root") query.parentId = account->rootId;
  std::vector<CFileRecord> files;
  // A query whose conditions exclude each other matches nothing, so the store is not asked and the
  // client gets an empty list with 200, not an error. Otherwise one record more than the page is
  // fetched, as in the children listing.
  if (!query.contradictory) files = ctx.store.ListFiles(account->email, query.parentId, query.trashed, offset, limit + 1);
  bool more = static_cast<int64_t>(files.size()) > limit;
  if (more) files.pop_back();

  const std::string listLink = ctx.baseUrl + "/drive/v2/files";
  CJson list(cJSON_CreateObject());
  cJSON* l = list.get();
  cJSON_AddStringToObject(l, "kind", "drive#fileList");
  cJSON_AddStringToObject(l, "etag", ("\"" + Sha256Hex(account->email + q).substr(0, 27) + "\"").c_str());
  cJSON_AddStringToObject(l, "selfLink", listLink.c_str());
  if (more) {
    std::string token = PageToken(scope, offset + limit);
    cJSON_AddStringToObject(l, "nextPageToken", token.c_str());
    std::string next = listLink + "?maxResults=" + std::to_string(limit) + "&pageToken=" + PercentEncode(token);
    // The query has to travel with the link, since the token carries only a hash of it and would
    // be refused when sent with a different q or none.
    if (req.has_param("q")) next += "&q=" + PercentEncode(q);
    cJSON_AddStringToObject(l, "nextLink", next.c_str());
  }
  cJSON_AddBoolToObject(l, "incompleteSearch", false);
  cJSON* items = cJSON_AddArrayToObject(l, "items");
  // release() hands the tree over to the array. Without it the temporary CJson would free the
  // nodes while the list still points to them.
  for (const auto& file : files) cJSON_AddItemToArray(items, DriveFileJson(ctx, file).release());
  // The selection is applied to the finished tree, so the code above can build the full answer
  // without knowing which members were asked for.
  ApplyFieldSelection(l, selection);
  SendJson(res, 200, l);
}

// Receives a request body into a temporary blob, computing its MD5. Returns
// false when the connection broke or the disk failed (the blob is removed).
bool ReceiveBody(CEmuContext& ctx, const httplib::ContentReader& reader, std::string& tmp,
                 int64_t& size, std::string& md5) {
  // Links the two callback styles: WriteTempBlob offers a sink, and the lambda lets httplib's
  // reader push each piece of the body into it.
  bool ok = WriteTempBlob(ctx, [&reader](const CChunkSink& sink) { return reader(sink); }, tmp, size, md5);
  // A body read through a ContentReader does not end up in req.body, so its size is recorded here
  // by hand, also when the transfer failed.
  CurrentRequest().streamedBodyBytes = size;
  return ok;
}

// Reads and drops a body that will not be stored, so the connection stays usable.
void DrainBody(const httplib::ContentReader& reader) {
  int64_t n = 0;
  // Returning true keeps the reader going to the end of the body. Handlers call this after filling
  // in a refusal; unread bytes would otherwise be taken for the start of the next request on the
  // connection.
  reader([&n](const char*, size_t len) {
    n += static_cast<int64_t>(len);
    return true;
  });
  CurrentRequest().streamedBodyBytes = n;
}

// Knows the media and resumable forms; any other value, multipart included, is a 400. On false the
// answer is set but the body is still unread, so the caller has to drain it.
bool CheckUploadType(const httplib::Request& req, httplib::Response& res) {
  std::string type = req.get_param_value("uploadType");
  if (type == "media" || type == "resumable") return true;
  if (type.empty())
    SendGoogleError(res, 400, "required", "Required parameter: uploadType", "parameter", "uploadType");
  else
    SendGoogleError(res, 400, "invalid", "Invalid value for uploadType: " + type, "parameter",
                    "uploadType");
  return false;
}

// ---- resumable uploads: an initiation opens a session, PUTs to the session
// address carry the bytes in order ("Content-Range: bytes a-b/N"), and each
// is answered 308 with the Range received so far until the last one stores
// the file. "bytes */N" asks where the session stands.

bool ReadNewFileMetadata(CEmuContext& ctx, const CAccount& account, const std::string& type,
                         const std::string& body, httplib::Response& res, std::string& title,
                         std::string& mimeType, std::string& parent);

// 262144 bytes. Chunks other than the last must have a multiple of this length, which
// HandleSessionPut enforces.
constexpr int64_t kChunkGranule = 256 * 1024;
constexpr size_t kMaxMetadataBody = 1 << 20;

// Reads a small body whole; false when it broke off or passed `limit`.
bool ReadSmallBody(const httplib::ContentReader& reader, std::string& body, size_t limit) {
  bool within = true;
  bool ok = reader([&](const char* data, size_t n) {
    // The limit is tested before the append, so body never grows past it. The assignment doubles
    // as the return value, and false makes the reader stop.
    if (body.size() + n > limit) return within = false;
    body.append(data, n);
    return true;
  });
  return ok && within;
}

// A decimal count, or -1 when the text is anything else.
int64_t ParseCount(const std::string& text) {
  // Eighteen digits are always below 2^63, so stoll cannot throw. A sign, a blank or an empty text
  // gives -1, which callers can tell from a real count because no count is negative.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return -1;
  return std::stoll(text);
}

// "bytes a-b/N", "bytes a-b/*", "bytes */N" or "bytes */*".
struct CContentRange {
  bool query = false;  // "*" before the slash: a status query
  // Both ends are inclusive, so 0 to 0 is one byte and the default 0 to -1 is an empty range.
  int64_t first = 0, last = -1;
  int64_t total = -1;  // -1: "*"
};

// Takes "bytes 0-262143/1000000" apart into first 0, last 262143 and total 1000000. The fields of
// out are meaningful only when the result is true, as some may already be set when a later part
// fails.
bool ParseContentRange(const std::string& text, CContentRange& out) {
  if (text.rfind("bytes ", 0) != 0) return false;
  std::string spec = text.substr(6);
  size_t slash = spec.find('/');
  if (slash == std::string::npos) return false;
  std::string range = spec.substr(0, slash), total = spec.substr(slash + 1);
  if (total != "*" && (out.total = ParseCount(total)) < 0) return false;
  // A status query has no bounds to check, so it is accepted once the total is read. The
  // assignment also supplies the true result.
  if (range == "*") return out.query = true;
  size_t dash = range.find('-');
  if (dash == std::string::npos) return false;
  out.first = ParseCount(range.substr(0, dash));
  out.last = ParseCount(range.substr(dash + 1));
  // A malformed number arrives here as -1 and fails one of the first two tests. The last byte must
  // lie below a known total, so "bytes 0-1000/1000" is refused and "bytes 0-999/1000" is accepted.
  return out.first >= 0 && out.last >= out.first && (out.total < 0 || out.last < out.total);
}

void SendResumeIncomplete(httplib::Response& res, const CUploadSession& session) {
  res.status = 308;
  // The header names the last byte held, so 262144 bytes received give "bytes=0-262143". With
  // nothing received it is left out, because an inclusive range cannot express zero bytes.
  if (session.received > 0) res.set_header("Range", "bytes=0-" + std::to_string(session.received - 1));
  res.set_header("Content-Length", "0");
}

void SendSessionNotFound(httplib::Response& res) {
  SendGoogleError(res, 404, "notFound", "Upload session not found or expired");
}

// Opens a session for a new file (`file` null) or for the content of `file`.
void StartResumable(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader, const CAccount& account, const CFileRecord* file) {
  std::string body;
  if (!ReadSmallBody(reader, body, kMaxMetadataBody)) {
    SendGoogleError(res, 400, "badRequest", "The request body could not be read");
    // Part of the body may still be unread, and a next request on this connection would begin in
    // the middle of it, so the connection is given up.
    res.set_header("Connection", "close");
    return;
  }
  auto session = std::make_shared<CUploadSession>();
  session->owner = account.email;
  std::string lengthText = req.get_header_value("X-Upload-Content-Length");
  if (!lengthText.empty() && (session->total = ParseCount(lengthText)) < 0)
    return SendGoogleError(res, 400, "invalid", "Invalid Value", "header", "X-Upload-Content-Length");
  // bodyLimit is an unsigned 64-bit value. It is cut to INT64_MAX before the cast, or a very large
  // limit would turn negative and refuse every upload.
  if (session->total > static_cast<int64_t>(std::min<uint64_t>(CurrentWire().bodyLimit, INT64_MAX)))
    return SendGoogleError(res, 413, "uploadTooLarge", "Request Too Large");
  std::string mediaType = req.get_header_value("X-Upload-Content-Type");
  if (file) {
    session->fileId = file->id;
    // The condition is kept with the session and tested again at the commit, since the file can
    // change during the time between the opening and the last chunk.
    session->ifMatch = req.get_header_value("If-Match");
  } else {
    session->title = "Untitled";
    // The type starts from the upload header and may be replaced by a mimeType in the JSON body,
    // which ReadNewFileMetadata reads next. The title and parent defaults work the same way.
    session->mimeType = mediaType.empty() ? "application/octet-stream" : mediaType;
    session->parentId = account.rootId;
    if (!ReadNewFileMetadata(ctx, account, req.get_header_value("Content-Type"), body, res, session->title,
                             session->mimeType, session->parentId))
      return;
  }
  session->tmpPath = ctx.store.NewTempPath();
  // Only an empty file is made here; the chunks reopen it by path. O_EXCL makes the call fail if
  // the path already exists, so two sessions cannot share a file.
  int fd = open(session->tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No file was created, so the session must not go on naming one.
    session->tmpPath.clear();
    return SendGoogleError(res, 500, "backendError", "Backend Error");
  }
  close(fd);
  // One digest context lives in the session and is fed by each chunk, so the MD5 is ready at the
  // end without reading the file again.
  session->md5 = EVP_MD_CTX_new();
  EVP_DigestInit_ex(session->md5, EVP_md5(), nullptr);
  session->lastActiveMs = ctx.NowMs();
  // The session is registered last, after every check that can refuse, so a failed opening leaves
  // no upload id behind.
  std::string id = ctx.uploads.Add(session, session->lastActiveMs);
  res.status = 200;
  // The address repeats the path of this request, so the later PUTs arrive at the route with a
  // file id or at the one without, and both lead to HandleSessionPut.
  res.set_header("Location", ctx.baseUrl + req.path + "?uploadType=resumable&upload_id=" + id);
  res.set_header("Content-Length", "0");
}

// Appends the part of a chunk past what the session holds; every byte that
// arrived is kept, also when the connection breaks off.
bool AppendChunk(const httplib::ContentReader& reader, CUploadSession& session, int64_t first) {
  // Opened without O_CREAT, so a vanished temporary file is an error and not a fresh start.
  // O_APPEND puts each write at the end, which matches received only because HandleSessionPut
  // refuses a chunk that starts past it.
  int fd = open(session.tmpPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  int64_t at = first;
  bool diskOk = true;
  bool ok = reader([&](const char* data, size_t n) {
    // The overlap with bytes already held is skipped. With 300 received and a piece of 250 bytes
    // starting at 200, skip is 100, the other 150 are written and received becomes 450. A piece
    // that lies wholly in the held part is skipped in full.
    int64_t skip = std::clamp<int64_t>(session.received - at, 0, static_cast<int64_t>(n));
    at += static_cast<int64_t>(n);
    // write may take fewer bytes than it was given, so the loop repeats. Digest and received
    // advance only by what was written, which keeps both in step with the file when a write fails
    // half way.
    for (size_t done = static_cast<size_t>(skip); done < n;) {
      ssize_t w = write(fd, data + done, n - done);
      if (w <= 0) return diskOk = false;
      EVP_DigestUpdate(session.md5, data + done, static_cast<size_t>(w));
      session.received += w;
      done += static_cast<size_t>(w);
    }
    return true;
  });
  // Counts the bytes that arrived, including skipped ones, and not the bytes added to the file.
  CurrentRequest().streamedBodyBytes = at - first;
  ok = ok && diskOk;
  // close can report a write error that was held back until then, so it takes part in the result.
  if (close(fd) != 0) ok = false;
  return ok;
}

// Stores what a finished session received as the file's content.
void FinishSession(CEmuContext& ctx, httplib::Response& res, CUploadSession& session,
                   const std::string& uploadId) {
  int fd = open(session.tmpPath.c_str(), O_RDONLY | O_CLOEXEC);
  // The data is forced to disk before the commit, so that a stored record does not point at
  // content a crash could still lose.
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  // Returning before the digest is finalised leaves the session as it was, so a later status query
  // finds all bytes received and comes back to this function.
  if (!synced) return SendGoogleError(res, 500, "backendError", "Backend Error");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(session.md5, digest, &len);
  std::string fileId = session.fileId;
  // An empty fileId means a new file. Its record is created only now, so an upload given up
  // earlier leaves no empty file in the account. From here on both cases commit content to an
  // existing record.
  if (fileId.empty()) {
    CFileRecord created;
    if (ctx.store.CreateFile(session.owner, session.title, session.mimeType, session.parentId, false, ctx.NowMs(),
                             created) != CEmuStore::Result::ok)
      return SendGoogleError(res, 500, "backendError", "Backend Error");
    fileId = created.id;
  }
  CFileRecord updated;
  CEmuStore::Result stored =
      ctx.store.CommitContent(fileId, session.tmpPath, session.received, HexOf(digest, len), session.ifMatch,
                              ctx.NowMs(), updated);
  session.tmpPath.clear();  // renamed away, or removed by the failed commit
  if (stored != CEmuStore::Result::ok) {
    // The commit has used up the temporary file whatever its result, so the session has nothing
    // left to resume from and is dropped.
    ctx.uploads.Drop(uploadId);
    if (stored == CEmuStore::Result::conflict) return SendPreconditionFailed(res);
    if (stored == CEmuStore::Result::notFound) return SendNotFound(res, fileId);
    return SendGoogleError(res, 500, "backendError", "Backend Error");
  }
  // The session is not dropped on success. Its doneFileId lets a client that missed this answer
  // repeat the PUT and still receive the file.
  session.doneFileId = updated.id;
  CJson json = DriveFileJson(ctx, updated);
  SendJson(res, 200, json.get());
  res.set_header("ETag", updated.etag);
}

// A PUT to a session address: a chunk, or a status query.
void HandleSessionPut(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
  const std::string uploadId = req.get_param_value("upload_id");
  // The shared pointer keeps the session alive for this request even when it is dropped from the
  // table meanwhile, as the fault below does.
  std::shared_ptr<CUploadSession> session = ctx.uploads.Find(uploadId, ctx.NowMs());
  // The fault really removes the session and does not just fake one answer, so later PUTs to the
  // address also get 404, as after a true expiry.
  if (session && CurrentRequest().fault && CurrentRequest().fault->expireSession) {
    ctx.uploads.Drop(uploadId);
    session.reset();
  }
  if (!session) {
    SendSessionNotFound(res);
    return DrainBody(reader);
  }
  // Lets one PUT at a time work on a session, since received, the digest and the temporary file
  // must change together. A second PUT waits here and then sees the new count.
  std::lock_guard<std::mutex> lock(session->busy);
  session->lastActiveMs = ctx.NowMs();
  // The upload is already stored, so a repeated PUT is drained and answered with the record as it
  // is now, which may be newer than the uploaded version.
  if (!session->doneFileId.empty()) {
    DrainBody(reader);
    auto file = ctx.store.GetFile(session->doneFileId);
    if (!file) return SendSessionNotFound(res);
    CJson json = DriveFileJson(ctx, *file);
    SendJson(res, 200, json.get());
    res.set_header("ETag", file->etag);
    return;
  }
  // Compared below with the width of the Content-Range: "bytes 0-99/1000" needs a Content-Length
  // of 100.
  const int64_t length = static_cast<int64_t>(req.get_header_value<uint64_t>("Content-Length"));
  CContentRange range;
  std::string rangeText = req.get_header_value("Content-Range");
  if (rangeText.empty()) {
    // One PUT of the whole file, as Google prefers it.
    range.first = 0;
    range.last = length - 1;
    range.total = length;
    if (length == 0) range.query = session->total != 0;
  } else if (!ParseContentRange(rangeText, range) || (!range.query && range.last - range.first + 1 != length)) {
    SendGoogleError(res, 400, "invalid", "Invalid Value", "header", "Content-Range");
    return DrainBody(reader);
  }
  if (range.total >= 0) {
    // The total may be first learned at the opening or from any chunk, but once known it is fixed.
    // A chunk that gives "*" skips this block and leaves the total alone.
    if (session->total >= 0 && session->total != range.total) {
      SendGoogleError(res, 400, "invalid", "The upload's length does not match the session's", "header",
                      "Content-Range");
      return DrainBody(reader);
    }
    // The limit is tested here as well, because a session can be opened without stating a length.
    if (range.total > static_cast<int64_t>(std::min<uint64_t>(CurrentWire().bodyLimit, INT64_MAX))) {
      SendGoogleError(res, 413, "uploadTooLarge", "Request Too Large");
      return DrainBody(reader);
    }
    session->total = range.total;
  }
  if (range.query) {
    DrainBody(reader);
    if (session->total >= 0 && session->received == session->total) return FinishSession(ctx, res, *session, uploadId);
    return SendResumeIncomplete(res, *session);
  }
  // With a total of 600000, a chunk 524288-599999 is the last one, as 599999 + 1 equals the total,
  // so its odd length of 75712 is allowed. While the total is unknown no chunk counts as the last.
  const bool last = session->total >= 0 && range.last + 1 == session->total;
  // A start past received would leave a gap in the file. A start before it is fine, because
  // AppendChunk skips the bytes already held, so a client may resend a chunk.
  if (range.first > session->received || (!last && length % kChunkGranule != 0)) {
    SendGoogleError(res, 400, "invalid",
                    range.first > session->received ? "The chunk starts past the bytes received"
                                                    : "A chunk other than the last must be a multiple of 256 KiB",
                    "header", "Content-Range");
    return DrainBody(reader);
  }
  if (!AppendChunk(reader, *session, range.first)) {
    // Whatever arrived stays; the client asks where the session stands.
    SendResumeIncomplete(res, *session);
    // The rest of the chunk may be unread, so the connection cannot carry another request.
    res.set_header("Connection", "close");
    return;
  }
  // Completion is judged by the bytes held and not by the range that was announced.
  if (session->total >= 0 && session->received == session->total) return FinishSession(ctx, res, *session, uploadId);
  SendResumeIncomplete(res, *session);
}

// Replaces the content of an existing file. The checks run from the account to the file to its
// etag before the body is read, and each refusal among them fills in the answer first and then
// drains the body.
void HandleUpload(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
  // The session address is the credential of a resumable upload's PUTs.
  if (req.has_param("upload_id")) return HandleSessionPut(ctx, req, res, reader);
  auto account = Authenticate(ctx, req, res, true);
  if (!account || !CheckUploadType(req, res)) return DrainBody(reader);
  auto file = OwnedFile(ctx, *account, req.matches[1], res);
  if (!file) return DrainBody(reader);
  if (file->isFolder) {
    SendGoogleError(res, 400, "badRequest", "A folder has no content to replace");
    return DrainBody(reader);
  }
  std::string ifMatch = req.get_header_value("If-Match");
  // An early test that saves receiving a body which would be refused anyway. It does not replace
  // the one in CommitContent, since another request can change the file while this body is
  // streaming in.
  if (!IfMatchHolds(ifMatch, file->etag)) {
    SendPreconditionFailed(res);
    return DrainBody(reader);
  }
  if (req.get_param_value("uploadType") == "resumable") return StartResumable(ctx, req, res, reader, *account, &*file);
  std::string tmp, md5;
  int64_t size = 0;
  if (!ReceiveBody(ctx, reader, tmp, size, md5)) {
    SendGoogleError(res, 400, "badRequest", "The request body could not be read");
    res.set_header("Connection", "close");
    return;
  }
  CFileRecord updated;
  // Passes the temporary file on together with the If-Match text, so a conflict that arose during
  // the transfer still ends in 412. The temporary file is not used again here, whatever the
  // result.
  switch (ctx.store.CommitContent(file->id, tmp, size, md5, ifMatch, ctx.NowMs(), updated)) {
    case CEmuStore::Result::ok: break;
    case CEmuStore::Result::conflict: return SendPreconditionFailed(res);
    case CEmuStore::Result::notFound: return SendNotFound(res, req.matches[1]);
    default: return SendGoogleError(res, 500, "backendError", "Backend Error");
  }
  CJson json = DriveFileJson(ctx, updated);
  SendJson(res, 200, json.get());
  res.set_header("ETag", updated.etag);
}

// A label member of an update body: absent stays absent; anything but a
// boolean is refused.
bool ReadLabel(const cJSON* labels, const char* name, std::optional<bool>& out) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(labels, name);
  if (!v) return true;
  if (!cJSON_IsBool(v)) return false;
  // Setting the optional is what marks the label as named: {"starred": false} stores false, while
  // a body without the member leaves out empty and the label as it is.
  out = cJSON_IsTrue(v);
  return true;
}

// files.update (PUT) and files.patch (PATCH) of metadata: "title" and the
// labels "starred", "trashed", "hidden"; other members are ignored. Both
// verbs change only the members the body names.
void HandleUpdateMetadata(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res, true);
  if (!account) return;
  auto file = OwnedFile(ctx, *account, req.matches[1], res);
  if (!file) return;
  CFileChange change;
  // An empty body needs no content type and goes on as a change that names no members.
  if (!req.body.empty()) {
    std::string type = req.get_header_value("Content-Type");
    // A prefix test, so "application/json; charset=UTF-8" is accepted too.
    if (type.rfind("application/json", 0) != 0)
      return SendGoogleError(res, 400, "badRequest",
                             "Unsupported content with type: " + (type.empty() ? "none" : type));
    CJson meta = ParseJson(req.body);
    if (!meta || !cJSON_IsObject(meta.get())) return SendGoogleError(res, 400, "parseError", "Parse Error");
    if (const cJSON* t = cJSON_GetObjectItemCaseSensitive(meta.get(), "title")) {
      if (!cJSON_IsString(t) || !IsCleanUtf8(t->valuestring))
        return SendGoogleError(res, 400, "invalid", "Invalid Value", "other", "title");
      change.title = t->valuestring;
    }
    if (const cJSON* labels = cJSON_GetObjectItemCaseSensitive(meta.get(), "labels")) {
      // All members are checked before UpdateMetadata is called, so a bad label also keeps a valid
      // title in the same body from being stored.
      if (!cJSON_IsObject(labels) || !ReadLabel(labels, "starred", change.starred) ||
          !ReadLabel(labels, "trashed", change.trashed) || !ReadLabel(labels, "hidden", change.hidden))
        return SendGoogleError(res, 400, "invalid", "Invalid Value", "other", "labels");
    }
  }
  CFileRecord updated;
  // The etag condition is left entirely to the store here. The early test made for uploads would
  // save nothing, since this body is small and already read.
  switch (ctx.store.UpdateMetadata(file->id, change, req.get_header_value("If-Match"), updated)) {
    case CEmuStore::Result::ok: break;
    case CEmuStore::Result::conflict: return SendPreconditionFailed(res);
    case CEmuStore::Result::notFound: return SendNotFound(res, req.matches[1]);
    default: return SendGoogleError(res, 500, "backendError", "Backend Error");
  }
  CJson json = DriveFileJson(ctx, updated);
  SendJson(res, 200, json.get());
  res.set_header("ETag", updated.etag);
}

// Creates a file from an upload without a file id. A resumable request is handed on before any
// record is made; a media upload creates the record first and then commits the body to it.
void HandleUploadNew(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) {
  auto account = Authenticate(ctx, req, res, true);
  if (!account || !CheckUploadType(req, res)) return DrainBody(reader);
  if (req.get_param_value("uploadType") == "resumable") return StartResumable(ctx, req, res, reader, *account, nullptr);
  std::string type = req.get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  CFileRecord file;
  // A media upload carries bytes and no metadata, so the title is fixed, the parent is the root
  // folder and the type comes from the Content-Type header.
  if (ctx.store.CreateFile(account->email, "Untitled", type, account->rootId, false, ctx.NowMs(),
                           file) != CEmuStore::Result::ok) {
    SendGoogleError(res, 500, "backendError", "Backend Error");
    return DrainBody(reader);
  }
  std::string tmp, md5;
  int64_t size = 0;
  if (!ReceiveBody(ctx, reader, tmp, size, md5)) {
    SendGoogleError(res, 400, "badRequest", "The request body could not be read");
    res.set_header("Connection", "close");
    return;
  }
  CFileRecord updated;
  // The condition is empty because the record was made a moment ago in this same request and the
  // client has no etag for it yet.
  if (ctx.store.CommitContent(file.id, tmp, size, md5, "", ctx.NowMs(), updated) !=
      CEmuStore::Result::ok)
    return SendGoogleError(res, 500, "backendError", "Backend Error");
  CJson json = DriveFileJson(ctx, updated);
  SendJson(res, 200, json.get());
}

// A new file's metadata from a JSON body (title, mimeType, parents[0].id);
// false when an error answer was sent. Members left out keep the defaults
// the caller set.
bool ReadNewFileMetadata(CEmuContext& ctx, const CAccount& account, const std::string& type,
                         const std::string& body, httplib::Response& res, std::string& title,
                         std::string& mimeType, std::string& parent) {
  // No body is a valid request: the caller's defaults stand and the content type is not looked at.
  if (body.empty()) return true;
  if (type.rfind("application/json", 0) != 0) {
    SendGoogleError(res, 400, "badRequest", "Unsupported content with type: " + (type.empty() ? "none" : type));
    return false;
  }
  CJson meta = ParseJson(body);
  if (!meta || !cJSON_IsObject(meta.get())) {
    SendGoogleError(res, 400, "parseError", "Parse Error");
    return false;
  }
  const cJSON* t = cJSON_GetObjectItemCaseSensitive(meta.get(), "title");
  if (t) {
    if (!cJSON_IsString(t) || !IsCleanUtf8(t->valuestring)) {
      SendGoogleError(res, 400, "invalid", "Invalid Value", "other", "title");
      return false;
    }
    title = t->valuestring;
  }
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(meta.get(), "mimeType");
  if (m) {
    // An empty mimeType is refused, unlike an empty title, which passes the test above.
    if (!cJSON_IsString(m) || !IsCleanUtf8(m->valuestring) || !*m->valuestring) {
      SendGoogleError(res, 400, "invalid", "Invalid Value", "other", "mimeType");
      return false;
    }
    mimeType = m->valuestring;
  }
  const cJSON* parents = cJSON_GetObjectItemCaseSensitive(meta.get(), "parents");
  if (parents) {
    if (!cJSON_IsArray(parents)) {
      SendGoogleError(res, 400, "invalid", "Invalid Value", "other", "parents");
      return false;
    }
    // An empty array keeps the default parent. Of several entries only the first is used, since a
    // record holds a single parent id.
    if (cJSON_GetArraySize(parents) > 0) {
      std::string pid = JsonString(cJSON_GetArrayItem(parents, 0), "id");
      if (pid.empty()) {
        SendGoogleError(res, 400, "required", "Required", "other", "parents.id");
        return false;
      }
      // OwnedFile also resolves "root", so the parent handed back is a real id. It proves that the
      // entry exists and belongs to the account, not that it is a folder.
      auto folder = OwnedFile(ctx, account, pid, res);
      if (!folder) return false;
      parent = folder->id;
    }
  }
  return true;
}

void HandleCreate(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  auto account = Authenticate(ctx, req, res, true);
  if (!account) return;
  std::string title = "Untitled", mimeType = "application/octet-stream", parent = account->rootId;
  if (!ReadNewFileMetadata(ctx, *account, req.get_header_value("Content-Type"), req.body, res, title, mimeType,
                           parent))
    return;
  CFileRecord file;
  // Whether the record becomes a folder follows from the type alone. The store reports a parent
  // that is no folder as invalid, which is answered with 400.
  switch (ctx.store.CreateFile(account->email, title, mimeType, parent, mimeType == kFolderType,
                               ctx.NowMs(), file)) {
    case CEmuStore::Result::ok: break;
    case CEmuStore::Result::invalid:
      return SendGoogleError(res, 400, "invalid", "The parent is not a folder", "other", "parents.id");
    case CEmuStore::Result::notFound: return SendNotFound(res, parent);
    default: return SendGoogleError(res, 500, "backendError", "Backend Error");
  }
  CJson json = DriveFileJson(ctx, file);
  SendJson(res, 200, json.get());
}

}  // namespace

// Builds the File resource for the Drive answers and for the control API, which is why it stands
// outside the unnamed namespace. It looks at the fault of the current request, so the same record
// can be shown differently from one request to the next. The caller owns the returned tree.
CJson DriveFileJson(CEmuContext& ctx, const CFileRecord& f) {
  auto account = ctx.store.FindAccount(f.owner);
  CAccount owner = account ? *account : CAccount{f.owner, f.owner, "", ""};
  CJson root(cJSON_CreateObject());
  cJSON* j = root.get();
  std::string self = FileLink(ctx, f.id);
  cJSON_AddStringToObject(j, "kind", "drive#file");
  cJSON_AddStringToObject(j, "id", f.id.c_str());
  cJSON_AddStringToObject(j, "etag", f.etag.c_str());
  cJSON_AddStringToObject(j, "selfLink", self.c_str());
  if (!f.isFolder) {
    cJSON_AddStringToObject(j, "webContentLink",
                            (ctx.baseUrl + "/uc?id=" + f.id + "&export=download").c_str());
  }
  cJSON_AddStringToObject(j, "alternateLink",
                          (f.isFolder ? ctx.baseUrl + "/drive/folders/" + f.id
                                      : ctx.baseUrl + "/file/d/" + f.id + "/view?usp=drivesdk")
                              .c_str());
  cJSON_AddStringToObject(j, "iconLink",
                          (ctx.baseUrl + "/icon/16/type/" + PercentEncode(f.mimeType)).c_str());
  cJSON_AddStringToObject(j, "title", f.title.c_str());
  cJSON_AddStringToObject(j, "mimeType", f.mimeType.c_str());
  cJSON* labels = cJSON_AddObjectToObject(j, "labels");
  cJSON_AddBoolToObject(labels, "starred", f.starred);
  cJSON_AddBoolToObject(labels, "hidden", f.hidden);
  cJSON_AddBoolToObject(labels, "trashed", f.trashed);
  cJSON_AddBoolToObject(labels, "restricted", false);
  cJSON_AddBoolToObject(labels, "viewed", true);
  cJSON_AddStringToObject(j, "createdDate", Rfc3339(f.createdMs).c_str());
  // The record keeps one modification time, so the dates for "modified by me" and "last viewed"
  // repeat it.
  cJSON_AddStringToObject(j, "modifiedDate", Rfc3339(f.modifiedMs).c_str());
  cJSON_AddStringToObject(j, "modifiedByMeDate", Rfc3339(f.modifiedMs).c_str());
  cJSON_AddStringToObject(j, "lastViewedByMeDate", Rfc3339(f.modifiedMs).c_str());
  cJSON_AddStringToObject(j, "markedViewedByMeDate", "1970-01-01T00:00:00.000Z");
  cJSON_AddStringToObject(j, "version", std::to_string(f.version).c_str());
  cJSON* parents = cJSON_AddArrayToObject(j, "parents");
  // The root folder has no parent, so its parents member is an empty array and not left out.
  if (!f.parentId.empty()) {
    cJSON* p = cJSON_CreateObject();
    cJSON_AddStringToObject(p, "kind", "drive#parentReference");
    cJSON_AddStringToObject(p, "id", f.parentId.c_str());
    cJSON_AddStringToObject(p, "selfLink", (self + "/parents/" + f.parentId).c_str());
    cJSON_AddStringToObject(p, "parentLink", FileLink(ctx, f.parentId).c_str());
    cJSON_AddBoolToObject(p, "isRoot", f.parentId == owner.rootId);
    cJSON_AddItemToArray(parents, p);
  }
  if (!f.isFolder) {
    cJSON_AddStringToObject(j, "downloadUrl", (self + "?alt=media").c_str());
    cJSON_AddStringToObject(j, "originalFilename", f.title.c_str());
    auto dot = f.title.rfind('.');
    // Takes the text after the last dot: "report.final.pdf" gives "pdf", while "README" and
    // "name." give an empty text. Both extension members get the same value.
    std::string ext = dot == std::string::npos ? "" : f.title.substr(dot + 1);
    cJSON_AddStringToObject(j, "fileExtension", ext.c_str());
    cJSON_AddStringToObject(j, "fullFileExtension", ext.c_str());
    // A wrong_md5 / wrong_size fault: the answer misstates the content, as a
    // corrupted transfer would look to the client.
    const auto& fault = CurrentRequest().fault;
    std::string md5 = f.md5;
    // Changing the first digit to 1 when it is 0, and to 0 otherwise, always gives a different sum
    // that is still well-formed hex. Only the answer is altered, and the stored sum stays right.
    if (fault && fault->wrongMd5 && !md5.empty()) md5[0] = md5[0] == '0' ? '1' : '0';
    int64_t size = fault && fault->wrongSize ? f.size + 1 : f.size;
    cJSON_AddStringToObject(j, "md5Checksum", md5.c_str());
    cJSON_AddStringToObject(j, "fileSize", std::to_string(size).c_str());
    // The text ends in the file's version, so the revision id changes whenever the version does.
    cJSON_AddStringToObject(j, "headRevisionId", ("0B" + f.id.substr(1, 20) + std::to_string(f.version)).c_str());
  }
  // Uses the real size even under a wrong_size fault, so only fileSize is misstated.
  cJSON_AddStringToObject(j, "quotaBytesUsed", std::to_string(f.isFolder ? 0 : f.size).c_str());
  cJSON* ownerNames = cJSON_AddArrayToObject(j, "ownerNames");
  cJSON_AddItemToArray(ownerNames, cJSON_CreateString(owner.name.c_str()));
  cJSON* owners = cJSON_AddArrayToObject(j, "owners");
  // UserJson is called again for each place, since a cJSON node can belong to one parent only and
  // would otherwise be freed twice.
  cJSON_AddItemToArray(owners, UserJson(owner));
  cJSON_AddStringToObject(j, "lastModifyingUserName", owner.name.c_str());
  cJSON_AddItemToObject(j, "lastModifyingUser", UserJson(owner));
  cJSON_AddBoolToObject(j, "ownedByMe", true);
  cJSON_AddBoolToObject(j, "editable", true);
  cJSON_AddBoolToObject(j, "copyable", !f.isFolder);
  cJSON_AddBoolToObject(j, "writersCanShare", true);
  cJSON_AddBoolToObject(j, "shared", false);
  cJSON_AddBoolToObject(j, "explicitlyTrashed", f.trashed);
  cJSON_AddBoolToObject(j, "appDataContents", false);
  cJSON* spaces = cJSON_AddArrayToObject(j, "spaces");
  cJSON_AddItemToArray(spaces, cJSON_CreateString("drive"));
  return root;
}

// The handlers hold ctx by reference, so it has to outlive the server. The "/upload" routes take a
// third argument, the content reader: httplib then leaves the body unread, and the handler itself
// must consume it or close the connection.
void RegisterDriveRoutes(httplib::Server& svr, CEmuContext& ctx) {
  svr.Get("/drive/v2/about", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleAbout(ctx, req, res);
  });
  svr.Get("/drive/v2/files", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleListFiles(ctx, req, res);
  });
  svr.Get(R"(/drive/v2/files/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleGetFile(ctx, req, res);
  });
  svr.Get(R"(/drive/v2/files/([^/]+)/children)",
          [&ctx](const httplib::Request& req, httplib::Response& res) {
            HandleChildren(ctx, req, res);
          });
  svr.Post("/drive/v2/files", [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleCreate(ctx, req, res);
  });
  // PUT and PATCH share one handler, so a PUT does not clear the members that its body leaves out.
  auto update = [&ctx](const httplib::Request& req, httplib::Response& res) {
    HandleUpdateMetadata(ctx, req, res);
  };
  svr.Put(R"(/drive/v2/files/([^/]+))", update);
  svr.Patch(R"(/drive/v2/files/([^/]+))", update);
  svr.Put(R"(/upload/drive/v2/files/([^/]+))",
          [&ctx](const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader& reader) { HandleUpload(ctx, req, res, reader); });
  // This address has no file id. It serves the sessions opened by the POST below, whose Location
  // repeats that path.
  svr.Put("/upload/drive/v2/files",
          [&ctx](const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader& reader) { HandleSessionPut(ctx, req, res, reader); });
  svr.Post("/upload/drive/v2/files",
           [&ctx](const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) { HandleUploadNew(ctx, req, res, reader); });
}

}  // namespace emu
