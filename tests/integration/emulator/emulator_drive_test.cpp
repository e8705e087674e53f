// Drive v2 as a client meets it: metadata, listing with paging, download with
// ranges, create and media upload, authorization and the error shapes, and
// input that must be refused without harm.
#include "emulator_test_fixture.h"

#include <curl/curl.h>

#include <fstream>
#include <sstream>

namespace drivetest {
namespace {

// Seeds files, folders and accounts through emu_, then makes the Drive v2 calls a client would
// make and checks status, JSON and headers. GetJson serves the reads that should succeed, while
// Send and emu_->Get are used where a test needs its own method, headers or failing status. Writes
// are checked twice, by the answer and by the bytes emu_->FileContent reports, so a refused
// request that still changed something is caught. Tables of cases run inside one test and share
// its account and files, so a case must not depend on a clean state.
class DriveTest : public SignedInEmulatorTest {
 protected:
  // The status is checked without stopping the test, and the path and body are printed on a
  // mismatch. Callers that cannot go on without JSON assert on the returned pointer themselves.
  JsonPtr GetJson(const std::string& path, long expect = 200) {
    CHttpReply r = emu_->Get(path, Auth());
    EXPECT_EQ(r.status, expect) << path << "\n" << r.body;
    return ParseJson(r.body);
  }
};

// Opened in binary mode so that no line ending is translated and sizes match the file on disk. A
// missing file gives an empty string rather than an error, so a caller has to check for that if it
// matters.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(DRIVE_TEST_DATA) + "/emulator/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(DriveTest, FileResourceCarriesTheFieldsClientsRead) {
  std::string pdf = ReadFixture("seed/Welcome.pdf");
  // Without this stop a missing fixture would pass as an empty file, and the size comparison below
  // would agree on 0.
  ASSERT_FALSE(pdf.empty());
  std::string folder = emu_->PutFolder(kEmail, "Papers");
  std::string id = emu_->PutFile(kEmail, "Welcome.pdf", pdf, folder);
  ASSERT_FALSE(id.empty());
  JsonPtr f = GetJson("/drive/v2/files/" + id);
  ASSERT_TRUE(f);
  EXPECT_EQ(JsonAt(f.get(), "kind"), "drive#file");
  EXPECT_EQ(JsonAt(f.get(), "id"), id);
  EXPECT_EQ(JsonAt(f.get(), "title"), "Welcome.pdf");
  EXPECT_EQ(JsonAt(f.get(), "mimeType"), "application/pdf");
  EXPECT_EQ(JsonAt(f.get(), "selfLink"), emu_->BaseUrl() + "/drive/v2/files/" + id);
  EXPECT_EQ(JsonAt(f.get(), "downloadUrl"), emu_->BaseUrl() + "/drive/v2/files/" + id + "?alt=media");
  // rfind with position 0 can only match at the start, so this is a prefix test. The rest of the
  // link is left open.
  EXPECT_EQ(JsonAt(f.get(), "alternateLink").rfind(emu_->BaseUrl(), 0), 0u);
  // fileSize is a decimal string, as int64 fields are in Google's JSON.
  const cJSON* size = cJSON_GetObjectItem(f.get(), "fileSize");
  // JsonAt also turns numbers into text, so it could not tell "123" from 123. The node's type has
  // to be checked directly.
  ASSERT_TRUE(cJSON_IsString(size));
  EXPECT_EQ(std::string(size->valuestring), std::to_string(pdf.size()));
  EXPECT_EQ(JsonAt(f.get(), "md5Checksum").size(), 32u);
  EXPECT_EQ(JsonAt(f.get(), "etag").front(), '"');
  EXPECT_EQ(JsonAt(f.get(), "labels.trashed"), "false");
  EXPECT_EQ(JsonAt(f.get(), "labels.hidden"), "false");
  for (const char* date : {"createdDate", "modifiedDate", "modifiedByMeDate"}) {
    std::string d = JsonAt(f.get(), date);
    // The length must be settled first because the next lines index into the string. In the sample
    // the date takes positions 0 to 9, which puts the T at index 10.
    ASSERT_EQ(d.size(), 24u) << date;  // 2026-12-22T18:16:52.000Z
    EXPECT_EQ(d[10], 'T');
    EXPECT_EQ(d.back(), 'Z');
  }
  const cJSON* parents = cJSON_GetObjectItem(f.get(), "parents");
  ASSERT_EQ(cJSON_GetArraySize(parents), 1);
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(parents, 0), "id"), folder);
  // The file sits in a folder of its own, so its parent must not be marked as root. The folder was
  // made without a parent, and below its own parent entry must say the opposite.
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(parents, 0), "isRoot"), "false");
  const cJSON* owners = cJSON_GetObjectItem(f.get(), "owners");
  ASSERT_EQ(cJSON_GetArraySize(owners), 1);
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(owners, 0), "emailAddress"), kEmail);
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(owners, 0), "displayName"), kName);

  JsonPtr folderJson = GetJson("/drive/v2/files/" + folder);
  EXPECT_EQ(JsonAt(folderJson.get(), "mimeType"), "application/vnd.google-apps.folder");
  // A folder has no content, so the member must be absent, not "0". A created file that is still
  // empty does report "0", as the create test shows.
  EXPECT_FALSE(cJSON_HasObjectItem(folderJson.get(), "fileSize"));
  const cJSON* fp = cJSON_GetObjectItem(folderJson.get(), "parents");
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(fp, 0), "isRoot"), "true");
}

TEST_F(DriveTest, RootAndAboutDescribeTheAccount) {
  // The word root works as an alias in the path, but the answer must carry the real id, the same
  // one that about names as rootFolderId.
  JsonPtr root = GetJson("/drive/v2/files/root");
  EXPECT_EQ(JsonAt(root.get(), "id"), rootId_);
  EXPECT_EQ(JsonAt(root.get(), "title"), "My Drive");
  // cJSON reports size 0 for a null array as well, so this accepts both an empty parents list and
  // none at all.
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root.get(), "parents")), 0);
  JsonPtr about = GetJson("/drive/v2/about");
  EXPECT_EQ(JsonAt(about.get(), "kind"), "drive#about");
  EXPECT_EQ(JsonAt(about.get(), "user.emailAddress"), kEmail);
  EXPECT_EQ(JsonAt(about.get(), "user.displayName"), kName);
  EXPECT_EQ(JsonAt(about.get(), "rootFolderId"), rootId_);
}

TEST_F(DriveTest, ChildrenPageAtAHundredByDefaultAndFollowTokens) {
  std::string folder = emu_->PutFolder(kEmail, "Many");
  // One control call makes all 250 files and returns their ids, which is the reference for the
  // order of the listing later on.
  CHttpReply bulk = emu_->PostJson("/_emulator/files", "{\"owner\":\"" + std::string(kEmail) +
                                                            "\",\"title\":\"f\",\"parent\":\"" + folder +
                                                            "\",\"count\":250}");
  ASSERT_EQ(bulk.status, 201);
  std::vector<std::string> ids;
  const cJSON* id;
  JsonPtr bulkJson = ParseJson(bulk.body);
  cJSON_ArrayForEach(id, cJSON_GetObjectItem(bulkJson.get(), "ids")) ids.push_back(id->valuestring);
  ASSERT_EQ(ids.size(), 250u);
  std::vector<std::string> seen;
  std::vector<int> pageSizes;
  std::string url = "/drive/v2/files/" + folder + "/children";
  // The guard stops the loop after ten pages in case the tokens never end. Normally an empty url
  // ends it, which happens when a page has no nextPageToken.
  for (int guard = 0; guard < 10 && !url.empty(); ++guard) {
    JsonPtr page = GetJson(url);
    ASSERT_TRUE(page);
    EXPECT_EQ(JsonAt(page.get(), "kind"), "drive#childList");
    const cJSON* items = cJSON_GetObjectItem(page.get(), "items");
    // The sizes are recorded per page because the total alone would not show the default page
    // length.
    pageSizes.push_back(cJSON_GetArraySize(items));
    const cJSON* item;
    cJSON_ArrayForEach(item, items) {
      EXPECT_EQ(JsonAt(item, "kind"), "drive#childReference");
      EXPECT_EQ(JsonAt(item, "childLink"), emu_->BaseUrl() + "/drive/v2/files/" + JsonAt(item, "id"));
      seen.push_back(JsonAt(item, "id"));
    }
    std::string next = JsonAt(page.get(), "nextPageToken");
    url = next.empty() ? "" : "/drive/v2/files/" + folder + "/children?pageToken=" + next;
  }
  // With a default of 100 items, 250 children split into 100, 100 and the remaining 50. A fourth,
  // empty page would fail this too.
  EXPECT_EQ(pageSizes, (std::vector<int>{100, 100, 50}));
  // Comparing the whole vectors catches a child that is skipped or repeated at a page border, and
  // also demands the order in which the files were created.
  EXPECT_EQ(seen, ids);

  JsonPtr big = GetJson("/drive/v2/files/" + folder + "/children?maxResults=1000");
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(big.get(), "items")), 250);
  // When everything fits on one page there must be no token, or a client would ask for another
  // page.
  EXPECT_FALSE(cJSON_HasObjectItem(big.get(), "nextPageToken"));
  // A small limit must cut the page to exactly that many items, even though 250 are there.
  JsonPtr small = GetJson("/drive/v2/files/" + folder + "/children?maxResults=7");
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(small.get(), "items")), 7);
}

TEST_F(DriveTest, EmptyFolderListsNoItems) {
  std::string folder = emu_->PutFolder(kEmail, "Empty");
  JsonPtr page = GetJson("/drive/v2/files/" + folder + "/children");
  const cJSON* items = cJSON_GetObjectItem(page.get(), "items");
  // The type check comes first because a missing items member would also count as size 0. Clients
  // that loop over items need a real array.
  ASSERT_TRUE(cJSON_IsArray(items));
  EXPECT_EQ(cJSON_GetArraySize(items), 0);
}

TEST_F(DriveTest, DownloadWholeAndByRange) {
  // Twenty bytes in which the first ten digits equal their own offsets, so a wrong range shows
  // directly in the body.
  std::string bytes = "0123456789abcdefghij";
  std::string id = emu_->PutFile(kEmail, "r.pdf", bytes);
  CHttpReply whole = DriveGet("/drive/v2/files/" + id + "?alt=media", token_);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(whole.Header("Content-Length"), "20");
  // Range ends are inclusive, so 2-5 gives four bytes. A suffix of -3 means the last three, 17 to
  // 19, and an end of 999 is cut to 19. A start of 20 is one past the last byte, so nothing can be
  // served and the answer states only the full size.
  struct Case {
    const char* range;
    long status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/20"},
      {"bytes=15-", 206, "fghij", "bytes 15-19/20"},
      {"bytes=-3", 206, "hij", "bytes 17-19/20"},
      {"bytes=10-999", 206, "abcdefghij", "bytes 10-19/20"},
      {"bytes=20-", 416, "", "bytes */20"},
  };
  for (const auto& c : cases) {
    CHttpReply r = emu_->Get("/drive/v2/files/" + id + "?alt=media",
                             {"Authorization: Bearer " + token_, std::string("Range: ") + c.range});
    EXPECT_EQ(r.status, c.status) << c.range;
    // The body of the 416 answer is not compared; for that case the status and the Content-Range
    // header are what counts.
    if (c.status == 206) {
      EXPECT_EQ(r.body, c.body) << c.range;
    }
    EXPECT_EQ(r.Header("Content-Range"), c.contentRange) << c.range;
  }
}

TEST_F(DriveTest, CreateThenUploadReplacesContentAndVersion) {
  std::string folder = emu_->PutFolder(kEmail, "Out");
  // The body is laid out with tabs and line breaks and the content type carries a charset, so the
  // parser must accept both the white space and the parameter.
  CHttpReply created = Send("POST", "/drive/v2/files",
                            {"Authorization: Bearer " + token_, "Content-Type: application/json; charset=UTF-8"},
                            "{\n\t\"title\":\t\"Fresh.pdf\",\n\t\"mimeType\":\t\"application/pdf\",\n"
                            "\t\"parents\":\t[{\n\t\t\t\"id\":\t\"" + folder + "\"\n\t\t}]\n}");
  ASSERT_EQ(created.status, 200) << created.body;
  JsonPtr meta = ParseJson(created.body);
  std::string id = JsonAt(meta.get(), "id");
  // Creating sends metadata only. The file exists at once with no content, and the upload that
  // follows fills it.
  EXPECT_EQ(JsonAt(meta.get(), "fileSize"), "0");
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(cJSON_GetObjectItem(meta.get(), "parents"), 0), "id"), folder);

  std::string pdf = ReadFixture("seed/Reports/Quarterly report.pdf");
  CHttpReply up = Send("PUT", "/upload/drive/v2/files/" + id + "?uploadType=media",
                       {"Authorization: Bearer " + token_, "Content-Type: application/pdf"}, pdf);
  ASSERT_EQ(up.status, 200) << up.body;
  JsonPtr after = ParseJson(up.body);
  EXPECT_EQ(JsonAt(after.get(), "fileSize"), std::to_string(pdf.size()));
  EXPECT_NE(JsonAt(after.get(), "md5Checksum"), JsonAt(meta.get(), "md5Checksum"));
  // The upload must add exactly one version to the one the create call returned, so a client can
  // count changes.
  EXPECT_EQ(std::stoll(JsonAt(after.get(), "version")), std::stoll(JsonAt(meta.get(), "version")) + 1);
  EXPECT_NE(JsonAt(after.get(), "etag"), JsonAt(meta.get(), "etag"));
  EXPECT_EQ(emu_->FileContent(id), pdf);
  EXPECT_EQ(DriveGet("/drive/v2/files/" + id + "?alt=media", token_).body, pdf);

  // The log shows what arrived, body size included.
  bool logged = false;
  for (const auto& r : emu_->Requests())
    if (r.method == "PUT" && r.path == "/upload/drive/v2/files/" + id) {
      logged = true;
      EXPECT_EQ(r.bodySize, static_cast<long long>(pdf.size()));
      EXPECT_EQ(r.query, "uploadType=media");
      EXPECT_EQ(r.headers.at("Authorization"), "Bearer") << "the scheme, never the token";
    }
  EXPECT_TRUE(logged);
}

TEST_F(DriveTest, UploadBodiesMayBeChunkedOrWaitFor100Continue) {
  std::string id = emu_->PutFile(kEmail, "c.pdf", "");
  std::string url = "/upload/drive/v2/files/" + id + "?uploadType=media";
  // Large enough that the body cannot arrive in one small read, and easy to recognise later by its
  // size of 300000.
  std::string body(300000, 'c');
  struct Case {
    const char* what;
    std::vector<std::string> headers;
  } cases[] = {
      {"chunked", {"Transfer-Encoding: chunked"}},
      {"expect 100-continue", {"Expect: 100-continue"}},
      {"both", {"Transfer-Encoding: chunked", "Expect: 100-continue"}},
  };
  // The loop variable is a plain reference because the bearer header is added to the case's own
  // list before sending.
  for (auto& c : cases) {
    c.headers.push_back("Authorization: Bearer " + token_);
    // The first byte becomes c, e or b depending on the case. Each upload then differs from what
    // is already stored, so content left over from the previous case cannot satisfy the check.
    body[0] = c.what[0];
    CHttpReply r = Send("PUT", url, c.headers, body);
    EXPECT_EQ(r.status, 200) << c.what << r.body;
    EXPECT_EQ(JsonAt(ParseJson(r.body).get(), "fileSize"), "300000") << c.what;
    EXPECT_EQ(emu_->FileContent(id), body) << c.what;
  }
  int chunked = 0;
  // The logged size must be that of the decoded body, without the chunk framing. Two of the three
  // cases are chunked, so two entries must match.
  for (const auto& r : emu_->Requests())
    if (r.method == "PUT" && r.headers.count("Transfer-Encoding") && r.bodySize == 300000) ++chunked;
  EXPECT_EQ(chunked, 2);
  // A refused upload keeps the connection usable or closes it; the next call works.
  CHttpReply refused = Send("PUT", url, {"Authorization: Bearer wrong", "Expect: 100-continue"}, body);
  EXPECT_EQ(refused.status, 401);
  // The refusal has to reach the client as a complete HTTP answer. A connection cut while the
  // client is still sending would show up here as a curl error.
  EXPECT_EQ(refused.curlCode, CURLE_OK);
  EXPECT_EQ(emu_->FileContent(id), body);
  EXPECT_EQ(DriveGet("/drive/v2/about", token_).status, 200);
}

TEST_F(DriveTest, StaleIfMatchGets412AndLeavesContent) {
  std::string id = emu_->PutFile(kEmail, "keep.pdf", "original");
  std::string etag = JsonAt(GetJson("/drive/v2/files/" + id).get(), "etag");
  std::string url = "/upload/drive/v2/files/" + id + "?uploadType=media";
  // The first conditional upload succeeds and thereby makes a new version, so the same etag is
  // stale when it is sent again just below.
  EXPECT_EQ(Send("PUT", url, {"Authorization: Bearer " + token_, "If-Match: " + etag}, "second").status, 200);
  CHttpReply stale = Send("PUT", url, {"Authorization: Bearer " + token_, "If-Match: " + etag}, "third");
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(JsonAt(ParseJson(stale.body).get(), "error.code"), "412");
  EXPECT_EQ(emu_->FileContent(id), "second");
}

TEST_F(DriveTest, AuthorizationFailuresAndOtherUsersFiles) {
  ASSERT_TRUE(emu_->CreateAccount("eve@example.com", "Eve", "pw"));
  std::string evesFile = emu_->PutFile("eve@example.com", "secret.pdf", "eve's");
  // This token and the one below were issued by the emulator itself, unlike the made-up
  // "nonsense". Both must still get the same 401 with authError on a Drive call.
  std::string expired = emu_->MintToken(kEmail, kClientId, -1).accessToken;
  std::string liveToken = emu_->MintToken(kEmail, kClientId, 0, "live").accessToken;
  // A request without credentials gives the reason required, while an unusable token gives
  // authError, whether it comes in the header or in the query. Another user's file answers just
  // like an id that does not exist, so the status does not tell whether the file is there.
  struct Case {
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string reason;
  } cases[] = {
      {"/drive/v2/about", {}, 401, "required"},
      {"/drive/v2/about", {"Authorization: Bearer nonsense"}, 401, "authError"},
      {"/drive/v2/about", {"Authorization: Bearer " + expired}, 401, "authError"},
      {"/drive/v2/about?access_token=" + expired, {}, 401, "authError"},
      {"/drive/v2/about", {"Authorization: Bearer " + liveToken}, 401, "authError"},
      {"/drive/v2/files/" + evesFile, {"Authorization: Bearer " + token_}, 404, "notFound"},
      {"/drive/v2/files/" + evesFile + "?alt=media", {"Authorization: Bearer " + token_}, 404, "notFound"},
      {"/drive/v2/files/" + evesFile + "/children", {"Authorization: Bearer " + token_}, 404, "notFound"},
      {"/drive/v2/files/1doesNotExist", {"Authorization: Bearer " + token_}, 404, "notFound"},
  };
  for (const auto& c : cases) {
    CHttpReply r = emu_->Get(c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.path;
    JsonPtr j = ParseJson(r.body);
    ASSERT_TRUE(j) << r.body;
    // The code inside the JSON must repeat the HTTP status, since clients may look at either one.
    EXPECT_EQ(JsonAt(j.get(), "error.code"), std::to_string(c.status));
    const cJSON* errors = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "error"), "errors");
    EXPECT_EQ(JsonAt(cJSON_GetArrayItem(errors, 0), "reason"), c.reason) << c.path;
    // A 401 has to name the scheme the client should use, so the header must begin with Bearer;
    // what follows is not checked.
    if (c.status == 401) {
      EXPECT_EQ(r.Header("WWW-Authenticate").rfind("Bearer", 0), 0u);
    }
  }
  // A read-only token reads but does not write.
  std::string readOnly = JsonAt(ParseJson(emu_->PostJson("/_emulator/token",
                                                         "{\"email\":\"" + std::string(kEmail) +
                                                             "\",\"scope\":\"https://www.googleapis.com/auth/drive.readonly\"}")
                                              .body)
                                    .get(),
                                "access_token");
  std::string mine = emu_->PutFile(kEmail, "mine.pdf", "mine");
  // The read shows that the token itself is valid. The 403 on the write below is therefore about
  // its scope, not about a bad token, which would give 401.
  EXPECT_EQ(DriveGet("/drive/v2/files/" + mine + "?alt=media", readOnly).status, 200);
  CHttpReply denied = Send("PUT", "/upload/drive/v2/files/" + mine + "?uploadType=media",
                           {"Authorization: Bearer " + readOnly}, "changed");
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(emu_->FileContent(mine), "mine");
  // Eve's file is untouched by a write attempt too.
  EXPECT_EQ(Send("PUT", "/upload/drive/v2/files/" + evesFile + "?uploadType=media",
                 {"Authorization: Bearer " + token_}, "mine now")
                .status,
            404);
  EXPECT_EQ(emu_->FileContent(evesFile), "eve's");
}

// Hostile or broken input gets the service's error shape and the emulator
// keeps serving.
TEST_F(DriveTest, BadInputIsRefusedWithoutHarm) {
  std::string json = "Content-Type: application/json";
  std::string bearer = "Authorization: Bearer " + token_;
  // With 64 KiB of padding this one header is far beyond what a normal request needs, and the
  // server may refuse it before routing.
  std::string bigHeader = "X-Padding: " + std::string(64 * 1024, 'a');
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::string body;
    long status;  // 0: any 4xx
  } cases[] = {
      {"malformed JSON", "POST", "/drive/v2/files", {bearer, json}, "{\"title\": ", 400},
      {"JSON that is not an object", "POST", "/drive/v2/files", {bearer, json}, "[1,2]", 400},
      {"wrong content type", "POST", "/drive/v2/files", {bearer, "Content-Type: text/plain"}, "{}", 400},
      {"title of the wrong type", "POST", "/drive/v2/files", {bearer, json}, "{\"title\": 5}", 400},
      {"parents not an array", "POST", "/drive/v2/files", {bearer, json}, "{\"parents\": {}}", 400},
      {"parent without id", "POST", "/drive/v2/files", {bearer, json}, "{\"parents\": [{}]}", 400},
      {"parent that does not exist", "POST", "/drive/v2/files", {bearer, json},
       "{\"parents\": [{\"id\": \"1nope\"}]}", 404},
      {"dot-dot id", "GET", "/drive/v2/files/..", {bearer}, "", 404},
      {"encoded dot-dot id", "GET", "/drive/v2/files/%2e%2e%2f%2e%2e%2fmeta.sqlite3", {bearer}, "", 404},
      {"encoded NUL in id", "GET", "/drive/v2/files/abc%00def", {bearer}, "", 404},
      {"path traversal to blobs", "GET", "/drive/v2/files/../../blobs", {bearer}, "", 404},
      {"negative maxResults", "GET", "/drive/v2/files/root/children?maxResults=-1", {bearer}, "", 400},
      {"forged page token", "GET", "/drive/v2/files/root/children?pageToken=~!!~bm9wZTo1", {bearer}, "", 400},
      {"upload without uploadType", "PUT", "/upload/drive/v2/files/root", {bearer}, "x", 400},
      {"upload onto a folder", "PUT", "/upload/drive/v2/files/root?uploadType=media", {bearer}, "x", 400},
      {"unknown alt", "GET", "/drive/v2/files/root?alt=xml", {bearer}, "", 400},
      {"huge header", "GET", "/drive/v2/about", {bearer, bigHeader}, "", 0},
  };
  for (const auto& c : cases) {
    CHttpReply r = Send(c.method, c.path, c.headers, c.body);
    if (c.status) {
      EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    } else {
      // For the huge header both outcomes are accepted: a 4xx answer, or status 0 when the server
      // closes the connection without one. A success or a 5xx fails.
      EXPECT_TRUE(r.status == 0 || (r.status >= 400 && r.status < 500)) << c.what << ": " << r.status;
    }
    // A JSON error body is required only where an exact status is expected. The huge header may be
    // turned down before the Drive code can shape an answer.
    if (r.status >= 400 && c.status) {
      EXPECT_TRUE(ParseJson(r.body)) << c.what << ": " << r.body;
    }
    EXPECT_EQ(DriveGet("/drive/v2/about", token_).status, 200) << "after " << c.what;
  }
}

TEST_F(DriveTest, TitlesOfAnyUnicodeAndTraversalTextStayTitles) {
  // None of these may be treated as a path, decoded or trimmed. The percent text must come back
  // undecoded and the title of three spaces must stay three spaces.
  const char* titles[] = {"../../etc/passwd", "..\\..\\boot.ini", "%2e%2e%2fx", "Résumé – 履歴書 📄.pdf",
                          "a/b/c.pdf", "   "};
  for (const char* title : titles) {
    // The body is built with cJSON so that backslashes are escaped properly. Pasting the title
    // into a JSON string by hand would make "..\..\boot.ini" invalid.
    cJSON* body = cJSON_CreateObject();
    cJSON_AddStringToObject(body, "title", title);
    char* text = cJSON_PrintUnformatted(body);
    CHttpReply r = Send("POST", "/drive/v2/files",
                        {"Authorization: Bearer " + token_, "Content-Type: application/json"}, text);
    // Both the text and the object are released before the assertion below, which would otherwise
    // leave the test early and leak them.
    cJSON_free(text);
    cJSON_Delete(body);
    ASSERT_EQ(r.status, 200) << title;
    std::string id = JsonAt(ParseJson(r.body).get(), "id");
    EXPECT_EQ(JsonAt(GetJson("/drive/v2/files/" + id).get(), "title"), title);
  }
  // Invalid UTF-8 is refused.
  CHttpReply bad = Send("POST", "/drive/v2/files",
                        {"Authorization: Bearer " + token_, "Content-Type: application/json"},
                        "{\"title\": \"\xff\xfe\"}");
  // The bytes FF and FE never occur in valid UTF-8, so the title cannot be stored and returned as
  // text.
  EXPECT_EQ(bad.status, 400);
}

TEST_F(DriveTest, TenThousandChildrenListInPages) {
  std::string folder = emu_->PutFolder(kEmail, "Crowd");
  CHttpReply bulk = emu_->PostJson("/_emulator/files", "{\"owner\":\"" + std::string(kEmail) +
                                                            "\",\"title\":\"n\",\"parent\":\"" + folder +
                                                            "\",\"count\":10000}");
  ASSERT_EQ(bulk.status, 201) << bulk.body;
  size_t total = 0;
  std::string url = "/drive/v2/files/" + folder + "/children?maxResults=1000";
  // At 1000 children a page, ten pages are expected. The limit of 20 leaves room for more without
  // letting a broken link loop forever.
  for (int guard = 0; guard < 20 && !url.empty(); ++guard) {
    JsonPtr page = GetJson(url);
    total += static_cast<size_t>(cJSON_GetArraySize(cJSON_GetObjectItem(page.get(), "items")));
    // This follows nextLink as the server wrote it, where the test with 250 files builds the
    // address from nextPageToken. Both ways of paging are thus covered.
    std::string next = JsonAt(page.get(), "nextLink");
    url = next;
  }
  EXPECT_EQ(total, 10000u);
}

// Bytes stored through the control API come back whole, whatever their
// values and whichever Base64 padding their length needs.
TEST_F(DriveTest, StoredBytesOfEveryLengthAndValueComeBackWhole) {
  // The length of 8 must be given because the first byte is zero; without it the string would end
  // there and be empty.
  const std::string kBytes("\0\xff\x80\n=+/\x01", 8);
  // Lengths 0 to 8 cover each remainder by three several times: 3 bytes need no Base64 padding, 4
  // need two signs and 5 need one. Length 0 checks that an empty file is stored and served as
  // well.
  for (size_t length = 0; length <= kBytes.size(); ++length) {
    std::string bytes = kBytes.substr(0, length);
    std::string id = emu_->PutFile(kEmail, "b" + std::to_string(length) + ".bin", bytes, "root",
                                   "application/octet-stream");
    ASSERT_FALSE(id.empty()) << length;
    CHttpReply r = emu_->Get("/drive/v2/files/" + id + "?alt=media", Auth());
    EXPECT_EQ(r.status, 200) << length;
    EXPECT_EQ(r.body, bytes) << length;
  }
}

}  // namespace
}  // namespace drivetest
