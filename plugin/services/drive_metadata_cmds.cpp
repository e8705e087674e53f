/*
 * Fetches file, folder and account records from Google Drive's v2 API and turns the JSON into the
 * plug-in's own structures. A command's Execute sends one request and hands the answer to that
 * command's Read; the free functions build the address, run the command and pass its result on
 * when `failed` is unset. FollowPages drives the listings that come in pages. ListGoogleChildren
 * and ListGoogleFolderItems gather in a local container and touch the caller's one after the last
 * page.
 */
#include "services/drive_metadata_cmds.h"

#include <cstdint>
#include <limits>

#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/retry_policy.h"
#include "http/run_http_command.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "services/google_drive_app.h"
#include "base/plugin_messages.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

namespace {

// A text shorter than the suffix is compared whole and so cannot match. For "Report.PDF" and
// ".pdf" the tail starts at 10 - 4 = 6, which gives ".PDF", a match.
bool EndsWithIgnoringCase(const std::u16string& text, std::u16string_view suffix) {
  std::u16string_view tail = text;
  if (tail.size() > suffix.size()) tail = tail.substr(tail.size() - suffix.size());
  return unicode::CompareIgnoringCase(tail, suffix) == 0;
}

// A flag of "labels": true for JSON true or a non-zero number.
bool LabelSet(const cJSON* item) {
  return cJSON_IsTrue(item) || (cJSON_IsNumber(item) && item->valuedouble != 0);
}

void ReadFileResource(CJsonAnswer& answer, const cJSON* json, DriveFileResource& r) {
  r.id = answer.Text(json, "id");
  r.title = answer.Text(json, "title");
  r.etag = answer.Text(json, "etag");
  r.md5Checksum = answer.Text(json, "md5Checksum");
  // Drive v2 names a file's parents in an array.
  r.parentId = answer.Text(JsonFirstElement(json, "parents"), "id");
  r.selfLink = answer.Text(json, "selfLink");
  r.alternateLink = answer.Text(json, "alternateLink");
  r.mimeType = answer.Text(json, "mimeType");
  r.createdDate = answer.Text(json, "createdDate");
  r.modifiedDate = answer.Text(json, "modifiedDate");
  r.modifiedByMeDate = answer.Text(json, "modifiedByMeDate");
  r.fileSize = ParseFileSize(answer.Text(json, "fileSize"));
  const cJSON* owner = JsonFirstElement(json, "owners");
  r.ownerEmail = answer.Text(owner, "emailAddress");
  r.ownerName = answer.Text(owner, "displayName");
}

// Read again for each request, so a token renewed during a long listing is used from the next page
// on.
std::u16string CurrentAccessToken() { return GetGoogleDriveApp().currentToken.access_token; }

bool HasMember(const cJSON* object, const char* name) { return cJSON_IsString(cJSON_GetObjectItem(object, name)); }

}  // namespace

// The host check has to stay ahead of BearerHeader, which puts the token into the request. Callers
// test `failed` afterwards, since the result members mean nothing when it is set.
void CDriveGetCommand::Execute() {
  DispatchOnePendingMessage();
  // The token goes to the API host only.
  if (!site || !IsGoogleApiLink(*site)) {
    failed = true;
    ReportFailure();
    return;
  }
  CRPCpkgBuilder body;
  CRPCpkgHeadHelperOneDrive head(kRpcGetPathQuery, u"None");
  head.headerText = BearerHeader(accessToken);
  if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body)) {
    failed = true;
    return;
  }
  // A body cut short, one that is not JSON, or one without what the command
  // needs is no answer: the command fails with its message.
  std::u16string text;
  if (ReadAnswerText(*this, text) && Read(text)) return;
  failed = true;
  ReportFailure();
}

bool CGoogleDocsGetDircetoryCmd::Read(const std::u16string& text) {
  CJsonAnswer answer(text);
  if (!answer || !HasMember(answer.Root(), "id") || !HasMember(answer.Root(), "selfLink")) return false;
  ReadFileResource(answer, answer.Root(), folder);
  return true;
}

bool CGoogleDocsGetSubDircetoryCmd::Read(const std::u16string& text) {
  CJsonAnswer answer(text);
  const cJSON* items = answer ? cJSON_GetObjectItem(answer.Root(), "items") : nullptr;
  // An empty array is a good answer, a folder without children; a missing one fails the command.
  if (!cJSON_IsArray(items)) return false;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, items) {
    if (cJSON_GetObjectItem(item, "childLink")) childLinks.push_back(answer.Text(item, "childLink"));
  }
  nextPageToken = answer.Text(answer.Root(), "nextPageToken");
  return true;
}

bool CGoogleDocsGetAboutCmd::Read(const std::u16string& text) {
  CJsonAnswer answer(text);
  const cJSON* user = JsonObject(answer.Root(), "user");
  std::u16string email = answer.Text(user, "emailAddress");
  // The address is required, the name is not. Nothing is stored before this test, so a refused
  // answer leaves both members as they were.
  if (email.empty()) return false;
  displayName = answer.Text(user, "displayName");
  emailAddress = email;
  return true;
}

bool CGoogleDocsGetSubDirInfoCmd::Read(const std::u16string& text) { return ReadDocStoreFileInfo(text, info); }

// Shows no message. A 404 marks the record as unavailable and does not clear `failed`.
void CGoogleDocsGetSubDirInfoCmd::ReportFailure() {
  if (messagesEnabled && errorRecord && errorRecord->httpStatus == 404) info.unavailable = true;
}

// Takes leading blanks, one sign, then digits up to the first other character. "12ab" gives 12,
// and a text without digits gives 0.
int64_t ParseFileSize(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // The magnitude is bounded before it can wrap: at most 2^63, the size of
  // INT64_MIN, so both signs saturate at their own limit.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - u'0');
    // Tests whether value * 10 + digit would pass 2^63 without computing it. With value
    // 922337203685477580, digit 8 still fits and gives exactly 2^63; digit 9 lowers the bound to
    // 922337203685477579, so the result saturates.
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
      break;
    }
    value = value * 10 + digit;
  }
  // 2^63 has no positive int64_t form to negate, so that magnitude is answered with INT64_MIN
  // directly.
  if (negative) return value == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  return value >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
}

namespace {

// One file record, standing alone or as an item of a listing.
bool ReadFileInfo(CJsonAnswer& answer, const cJSON* json, DocStoreFileInfo& out) {
  if (!cJSON_IsObject(json) || !HasMember(json, "id")) return false;
  DocStoreFileInfo item;
  DriveFileResource r;
  ReadFileResource(answer, json, r);
  item.id = r.id;
  item.title = r.title;
  item.selfLink = r.selfLink;
  item.noParent = r.parentId.empty();
  if (const cJSON* labels = JsonObject(json, "labels")) {
    item.unavailable = LabelSet(cJSON_GetObjectItem(labels, "hidden"));
    // When `trashed` is present it replaces the verdict of `hidden`: hidden true with trashed
    // false leaves the item available.
    if (const cJSON* trashed = cJSON_GetObjectItem(labels, "trashed")) item.unavailable = LabelSet(trashed);
  }
  item.ownerEmail = r.ownerEmail;
  item.ownerName = r.ownerName;
  item.isFolder = unicode::CompareIgnoringCase(r.mimeType, u"application/vnd.google-apps.folder") == 0 ||
                  unicode::CompareIgnoringCase(r.mimeType, u"album") == 0;
  if (!item.isFolder) {
    // The title or the type is enough for a PDF, and this is tested first, so "a.ppdf" of type
    // application/pdf counts as PDF. By title alone it does not: its last four characters are
    // "ppdf", not ".pdf".
    item.isPdf = EndsWithIgnoringCase(r.title, u".pdf") || unicode::CompareIgnoringCase(r.mimeType, u"application/pdf") == 0;
    if (item.isPdf)
      item.isSupported = true;
    else if (EndsWithIgnoringCase(r.title, u".ppdf"))
      item.isPpdf = item.isSupported = true;
  }
  item.modified = ParseServiceTime(r.modifiedDate);
  item.size = static_cast<double>(r.fileSize);
  item.parentId = r.parentId;
  item.version.etag = r.etag;
  item.version.md5Checksum = r.md5Checksum;
  // ParseFileSize turns an empty text into 0, which looks like an empty file, so a record without
  // a size gets -1 here, "not known".
  item.version.fileSize = HasMember(json, "fileSize") ? r.fileSize : -1;
  item.version.modifiedDate = r.modifiedDate;
  out = item;
  return true;
}

}  // namespace

bool ReadDocStoreFileInfo(const std::u16string& text, DocStoreFileInfo& out) {
  CJsonAnswer answer(text);
  return answer && ReadFileInfo(answer, answer.Root(), out);
}

bool CGoogleDocsListFolderPageCmd::Read(const std::u16string& text) {
  CJsonAnswer answer(text);
  const cJSON* list = answer ? cJSON_GetObjectItem(answer.Root(), "items") : nullptr;
  if (!cJSON_IsArray(list)) return false;
  std::vector<DocStoreFileInfo> read;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, list) {
    DocStoreFileInfo item;
    // An item without an id is no record, as its own request would fail.
    if (ReadFileInfo(answer, element, item)) read.push_back(std::move(item));
  }
  items = std::move(read);
  nextPageToken = answer.Text(answer.Root(), "nextPageToken");
  return true;
}

void CGoogleDocsListFolderPageCmd::ReportFailure() {
  const int32_t status = errorRecord ? errorRecord->httpStatus : 0;
  // A null errorRecord leaves status at 0, so the && keeps it from being read. A rate-limited 403
  // is transient and goes to the normal report; any other 403, like a 400, sets `refused` without
  // a message, for the caller to handle.
  const bool rateLimited = status == 403 && IsTransientFailure({status, 0, errorRecord->googleReason});
  if (status == 400 || (status == 403 && !rateLimited)) {
    refused = true;
    return;
  }
  CDriveGetCommand::ReportFailure();
}

bool FetchGoogleRoot(const std::u16string& accessToken, DriveFileResource& folder) {
  HttpUrl url(GoogleApiUrl(u"/drive/v2/files/root"));
  CGoogleDocsGetDircetoryCmd cmd(&url, accessToken);
  cmd.Execute();
  if (cmd.failed) return false;
  folder = cmd.folder;
  return true;
}

bool FetchGoogleAbout(const std::u16string& accessToken, std::u16string& emailAddress) {
  HttpUrl url(GoogleApiUrl(u"/drive/v2/about"));
  CGoogleDocsGetAboutCmd cmd(&url, accessToken);
  cmd.Execute();
  if (cmd.failed) return false;
  emailAddress = cmd.emailAddress;
  return true;
}

namespace {

// Drive answers a list a page at a time. Runs `page` with no token, then with
// each nextPageToken it hands back, until one hands back none; `onPage`, when
// set, after each page. False when a page failed, `onPage` said stop, a page
// named itself as the next, or the pages did not end within kMaxChildPages
// (the user is told).
bool FollowPages(const std::function<bool(const std::u16string& token, std::u16string& next)>& page,
                 const std::function<bool()>& onPage = {}) {
  std::u16string pageToken;
  int pages = 0;
  // The empty token means both "first page" and "no more pages", so the test has to come after the
  // first request.
  do {
    if (++pages > kMaxChildPages) {
      ShowPluginError(kStringCannotConnect);
      return false;
    }
    std::u16string next;
    if (!page(pageToken, next)) return false;
    // Catches only a page that names itself; a longer loop, A to B to A, runs until the page limit
    // ends it.
    if (!next.empty() && next == pageToken) return false;  // a page that repeats itself
    pageToken = next;
    // Runs after the last page too, so a stop there discards a listing that was already complete.
    if (onPage && !onPage()) return false;
  } while (!pageToken.empty());
  return true;
}

}  // namespace

bool ListGoogleChildren(const std::u16string& childrenUrl, std::vector<std::u16string>& childLinks) {
  std::vector<std::u16string> links;
  bool listed = FollowPages([&](const std::u16string& pageToken, std::u16string& next) {
    std::u16string address = childrenUrl;
    // A link that already carries a query takes the token with "&", otherwise "?" starts one.
    // Encoding keeps a "&" inside the token from ending it early.
    if (!pageToken.empty())
      address += (address.find(u'?') == std::u16string::npos ? u"?pageToken=" : u"&pageToken=") +
                 unicode::Utf8ToUtf16(FormEncode(pageToken));
    HttpUrl url(address);
    CGoogleDocsGetSubDircetoryCmd cmd(&url, CurrentAccessToken());
    cmd.Execute();
    if (cmd.failed) return false;
    links.insert(links.end(), cmd.childLinks.begin(), cmd.childLinks.end());
    next = cmd.nextPageToken;
    return true;
  });
  if (!listed) return false;
  childLinks.insert(childLinks.end(), links.begin(), links.end());
  return true;
}

namespace {

// The members the file-record reader takes, so the pages carry nothing else.
constexpr char16_t kFolderPageFields[] =
    u"nextPageToken,items(id,title,selfLink,mimeType,modifiedDate,fileSize,labels(hidden,trashed),"
    u"owners(emailAddress,displayName),parents/id)";

// A text inside single quotes of a Drive query.
std::u16string QuotedQueryText(const std::u16string& text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    // Unescaped, a quote would end the text early and a final backslash would swallow the closing
    // quote. O'Brien becomes 'O\'Brien'.
    if (c == u'\\' || c == u'\'') out += u'\\';
    out += c;
  }
  return out + u"'";
}

std::u16string LastPathSegment(const std::u16string& link) {
  std::u16string path = link.substr(0, link.find_first_of(u"?#"));
  while (!path.empty() && path.back() == u'/') path.pop_back();
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is returned. A link
  // ending in "/files/abc/?alt=json" gives "abc".
  return path.substr(path.rfind(u'/') + 1);
}

std::u16string QueryParameter(const char* name, const std::u16string& value) {
  return unicode::Utf8ToUtf16(name) + u"=" + unicode::Utf8ToUtf16(FormEncode(value));
}

}  // namespace

std::u16string FolderPageUrl(const std::u16string& folderId, const std::u16string& pageToken) {
  std::u16string query = QueryParameter("q", QuotedQueryText(folderId) + u" in parents and trashed = false") +
                         u"&maxResults=1000&" + QueryParameter("fields", kFolderPageFields);
  if (!pageToken.empty()) query += u"&" + QueryParameter("pageToken", pageToken);
  return GoogleApiUrl(u"/drive/v2/files?" + query);
}

bool ListGoogleFolderItems(const std::u16string& folderLink, DriveListing& listing, bool& refused,
                           const std::function<bool()>& onPage) {
  // Cleared first, so it is true only when a page was refused, not after a network failure or a
  // stop by `onPage`.
  refused = false;
  const std::u16string folderId = LastPathSegment(folderLink);
  DriveListing fresh;
  bool listed = FollowPages(
      [&](const std::u16string& pageToken, std::u16string& next) {
        HttpUrl url(FolderPageUrl(folderId, pageToken));
        CGoogleDocsListFolderPageCmd cmd(&url, CurrentAccessToken());
        cmd.Execute();
        if (cmd.failed) {
          refused = cmd.refused;
          return false;
        }
        for (DocStoreFileInfo& item : cmd.items)
          if (!item.unavailable) fresh[item.id] = std::move(item);
        next = cmd.nextPageToken;
        return true;
      },
      onPage);
  if (!listed) return false;
  // Entries already in `listing` under other ids stay; those with the same id are replaced.
  for (auto& [id, item] : fresh) listing[id] = std::move(item);
  return true;
}

// Sends one request per link and stores an item as it arrives, so after a failure `listing` keeps
// the ones already read. No links at all is a success.
bool FetchGoogleItems(const std::vector<std::u16string>& childLinks, DriveListing& listing) {
  for (const std::u16string& link : childLinks) {
    HttpUrl url(link);
    CGoogleDocsGetSubDirInfoCmd cmd(&url, CurrentAccessToken());
    cmd.Execute();
    if (cmd.failed) return false;
    if (!cmd.info.unavailable) listing[cmd.info.id] = cmd.info;
  }
  return true;
}
