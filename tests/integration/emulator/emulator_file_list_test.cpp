// Drive v2 files.list as the client uses it: the q subset ("in parents",
// "trashed", "and"), paging with maxResults and pageToken, and partial
// answers through fields, with Google's refusals of what it cannot read.
#include "emulator_test_fixture.h"

#include <set>

namespace drivetest {
namespace {

// Encodes a single value with the fixture's form encoder: it builds a one-field form whose name is
// "x", and the two characters dropped below are that name and its "=".
std::string Enc(const std::string& value) {
  std::string out = FormEncode({{"x", value}});
  return out.substr(2);
}

class FileListTest : public SignedInEmulatorTest {
 protected:
  CHttpReply List(const std::string& query) { return emu_->Get("/drive/v2/files?" + query, Auth()); }
  // Makes count files of one title in a folder with a single control call and returns their ids in
  // the order of the answer. Tests compare listings with that order, so it must not be sorted
  // here.
  std::vector<std::string> Bulk(const std::string& folder, const std::string& title, int count) {
    CHttpReply bulk = emu_->PostJson("/_emulator/files", "{\"owner\":\"" + std::string(kEmail) + "\",\"title\":\"" +
                                                             title + "\",\"parent\":\"" + folder +
                                                             "\",\"count\":" + std::to_string(count) + "}");
    EXPECT_EQ(bulk.status, 201) << bulk.body;
    std::vector<std::string> ids;
    JsonPtr json = ParseJson(bulk.body);
    const cJSON* id;
    // An answer without "ids" makes this loop run zero times, so the caller gets an empty vector;
    // the status check above is then the first sign of trouble.
    cJSON_ArrayForEach(id, cJSON_GetObjectItem(json.get(), "ids")) ids.push_back(id->valuestring);
    return ids;
  }
  // ASSERT needs a function that returns void, and it leaves only this helper: after a failed
  // patch the calling test still runs on.
  void Trash(const std::string& id) {
    CHttpReply r = Send("PATCH", emu_->BaseUrl() + "/drive/v2/files/" + id,
                        {"Authorization: Bearer " + token_, "Content-Type: application/json"},
                        "{\"labels\":{\"trashed\":true}}");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Every id of a listing, following nextPageToken (at most `pages` pages).
  std::vector<std::string> Ids(const std::string& query, std::vector<int>* sizes = nullptr, int pages = 30) {
    std::vector<std::string> ids;
    std::string token;
    // The page limit keeps the loop finite if the emulator kept handing out tokens. Reaching it is
    // not reported; the ids gathered so far are returned.
    for (int page = 0; page < pages; ++page) {
      // The query is repeated unchanged with each token, because a token is refused with another
      // query. The first request carries no pageToken at all.
      CHttpReply r = List(query + (token.empty() ? "" : "&pageToken=" + Enc(token)));
      EXPECT_EQ(r.status, 200) << r.body;
      JsonPtr json = ParseJson(r.body);
      EXPECT_EQ(JsonAt(json.get(), "kind"), "drive#fileList");
      const cJSON* items = cJSON_GetObjectItem(json.get(), "items");
      // Sizes are appended, never cleared here, so a test that reuses one vector clears it between
      // listings.
      if (sizes) sizes->push_back(cJSON_GetArraySize(items));
      const cJSON* item;
      cJSON_ArrayForEach(item, items) ids.push_back(JsonAt(item, "id"));
      token = JsonAt(json.get(), "nextPageToken");
      if (token.empty()) break;
    }
    return ids;
  }
};

TEST_F(FileListTest, ParentsAndTrashedSelectTheFolderItemsInPages) {
  std::string folder = emu_->PutFolder(kEmail, "Many");
  std::string other = emu_->PutFolder(kEmail, "Other");
  std::vector<std::string> ids = Bulk(folder, "f", 250);
  ASSERT_EQ(ids.size(), 250u);
  Bulk(other, "g", 3);
  Trash(ids[10]);
  Trash(ids[200]);
  std::vector<std::string> live = ids;
  // The higher index goes first: erasing 10 first would move the entry at 200 to 199, and the
  // wrong id would leave the list.
  live.erase(live.begin() + 200);
  live.erase(live.begin() + 10);

  std::vector<int> sizes;
  std::string inFolder = "'" + folder + "' in parents";
  // Vectors are compared, so this checks the order across page borders as well as the contents: no
  // id may be lost or doubled where one page ends and the next begins.
  EXPECT_EQ(Ids("q=" + Enc(inFolder + " and trashed = false"), &sizes), live);
  // 250 files less the two trashed ones leave 248, which is 100 + 100 + 48.
  EXPECT_EQ(sizes, (std::vector<int>{100, 100, 48})) << "100 a page by default";
  sizes.clear();
  EXPECT_EQ(Ids("q=" + Enc(inFolder + " and trashed = false") + "&maxResults=1000", &sizes), live);
  EXPECT_EQ(sizes, (std::vector<int>{248}));
  sizes.clear();
  // A maxResults above the limit is accepted and not refused: Ids expects status 200 for each
  // page.
  EXPECT_EQ(Ids("q=" + Enc(inFolder) + "&maxResults=5000", &sizes).size(), 250u) << "trashed ones too";
  EXPECT_EQ(sizes, (std::vector<int>{250})) << "at most 1000 a page; 250 fit one";
  // Also covers an upper-case AND and an equals sign without spaces around it.
  EXPECT_EQ(Ids("q=" + Enc(inFolder + " AND trashed=true")), (std::vector<std::string>{ids[10], ids[200]}));
  EXPECT_EQ(Ids("q=" + Enc("trashed != true and '" + other + "' in parents")).size(), 3u);
  // Both conditions must hold for the same file, and the files made here have one parent each, so
  // nothing matches. A contradiction gives an empty list with status 200, not an error.
  EXPECT_TRUE(Ids("q=" + Enc(inFolder + " and '" + other + "' in parents")).empty());
  EXPECT_TRUE(Ids("q=" + Enc("trashed = true and trashed = false")).empty());

  // The root by its alias; all of the account's files without q.
  std::vector<std::string> root = Ids("q=" + Enc("'root' in parents and trashed = false"));
  // Compared as sets, so the order of the two folders in the root is left open.
  EXPECT_EQ(std::set<std::string>(root.begin(), root.end()), (std::set<std::string>{folder, other}));
  // Two folders, 250 files with the trashed two among them, and 3 files make 255; the root folder
  // itself is not listed.
  EXPECT_EQ(Ids("maxResults=1000").size(), 2u + 250u + 3u);

  // Another account's folder lists nothing.
  std::string evesRoot;
  ASSERT_TRUE(emu_->CreateAccount("eve@example.com", "Eve", "pw-eve-1", &evesRoot));
  // Gives the other account's root a child, so that the empty listing below comes from the account
  // border and not from an empty folder.
  ASSERT_FALSE(emu_->PutFolder("eve@example.com", "Eve's").empty());
  EXPECT_TRUE(Ids("q=" + Enc("'" + evesRoot + "' in parents")).empty());
}

TEST_F(FileListTest, PageTokensBelongToTheirQuery) {
  std::string folder = emu_->PutFolder(kEmail, "Paged");
  // 30 files at 10 a page guarantee that the first page has a successor and so a token.
  Bulk(folder, "p", 30);
  std::string q = "q=" + Enc("'" + folder + "' in parents") + "&maxResults=10";
  CHttpReply first = List(q);
  ASSERT_EQ(first.status, 200);
  JsonPtr json = ParseJson(first.body);
  std::string token = JsonAt(json.get(), "nextPageToken");
  ASSERT_FALSE(token.empty());
  EXPECT_NE(JsonAt(json.get(), "nextLink").find("pageToken="), std::string::npos);
  EXPECT_EQ(List(q + "&pageToken=" + Enc(token)).status, 200);
  // The token is genuine and was accepted just above; only q differs, so the 400 comes from that
  // mismatch.
  CHttpReply elsewhere = List("q=" + Enc("trashed = false") + "&pageToken=" + Enc(token));
  EXPECT_EQ(elsewhere.status, 400);
  EXPECT_EQ(List(q + "&pageToken=nonsense").status, 400);
}

TEST_F(FileListTest, FieldsGiveAPartialAnswerDownIntoItems) {
  std::string folder = emu_->PutFolder(kEmail, "Fields");
  Bulk(folder, "x.pdf", 3);
  std::string q = "q=" + Enc("'" + folder + "' in parents") + "&maxResults=2";
  // Mixes both ways to reach a nested member, the slash and the parentheses.
  CHttpReply r = List(q + "&fields=" + Enc("nextPageToken,items(id,title,labels/trashed,owners(emailAddress),parents/id)"));
  ASSERT_EQ(r.status, 200) << r.body;
  JsonPtr json = ParseJson(r.body);
  std::set<std::string> top;
  // cJSON keeps an object's members as a linked list, so this collects the exact names present and
  // would show an unrequested one.
  for (const cJSON* m = json->child; m; m = m->next) top.insert(m->string);
  // With 3 files and 2 a page there is a next page, so nextPageToken has to be present; "kind" was
  // not asked for and must be missing.
  EXPECT_EQ(top, (std::set<std::string>{"nextPageToken", "items"}));
  const cJSON* item = cJSON_GetArrayItem(cJSON_GetObjectItem(json.get(), "items"), 0);
  ASSERT_TRUE(item);
  std::set<std::string> members;
  for (const cJSON* m = item->child; m; m = m->next) members.insert(m->string);
  EXPECT_EQ(members, (std::set<std::string>{"id", "title", "labels", "owners", "parents"}));
  const cJSON* labels = cJSON_GetObjectItem(item, "labels");
  // One entry means the other labels were dropped, not merely that "trashed" is there.
  EXPECT_EQ(cJSON_GetArraySize(labels), 1);
  EXPECT_EQ(JsonAt(labels, "trashed"), "false");
  const cJSON* owner = cJSON_GetArrayItem(cJSON_GetObjectItem(item, "owners"), 0);
  EXPECT_EQ(JsonAt(owner, "emailAddress"), kEmail);
  EXPECT_EQ(cJSON_GetArraySize(owner), 1);
  EXPECT_EQ(JsonAt(cJSON_GetArrayItem(cJSON_GetObjectItem(item, "parents"), 0), "id"), folder);

  // Without fields, whole records; "*" keeps everything below it.
  JsonPtr whole = ParseJson(List(q).body);
  const cJSON* full = cJSON_GetArrayItem(cJSON_GetObjectItem(whole.get(), "items"), 0);
  EXPECT_EQ(JsonAt(full, "kind"), "drive#file");
  EXPECT_FALSE(JsonAt(full, "md5Checksum").empty());
  JsonPtr starred = ParseJson(List(q + "&fields=" + Enc("items(*)")).body);
  // Only the number of members is compared, against the record fetched without fields.
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetArrayItem(cJSON_GetObjectItem(starred.get(), "items"), 0)),
            cJSON_GetArraySize(full));
  EXPECT_FALSE(cJSON_HasObjectItem(starred.get(), "kind"));
}

TEST_F(FileListTest, UnservedQueriesAndSelectionsGetGooglesRefusals) {
  // Each row is a complete query string with the reason and location expected in the first entry
  // of error.errors.
  struct Case {
    const char* what;
    std::string query;
    const char* reason;
    const char* location;
  } cases[] = {
      {"another field", "q=" + Enc("title contains 'x'"), "invalid", "q"},
      {"or", "q=" + Enc("'root' in parents or trashed = true"), "invalid", "q"},
      {"open quote", "q=" + Enc("'root in parents"), "invalid", "q"},
      {"dangling and", "q=" + Enc("trashed = false and"), "invalid", "q"},
      {"trashed not boolean", "q=" + Enc("trashed = 'no'"), "invalid", "q"},
      {"unknown member", "fields=" + Enc("items(id,canAddChildren)"), "invalidParameter", "fields"},
      {"v3 name", "fields=" + Enc("files(id)"), "invalidParameter", "fields"},
      {"unclosed", "fields=" + Enc("items(id"), "invalidParameter", "fields"},
      {"empty name", "fields=" + Enc("items(id,,title)"), "invalidParameter", "fields"},
      {"bad maxResults", "maxResults=-1", "invalid", "maxResults"},
  };
  for (const Case& c : cases) {
    CHttpReply r = List(c.query);
    EXPECT_EQ(r.status, 400) << c.what << "\n" << r.body;
    JsonPtr json = ParseJson(r.body);
    const cJSON* error = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(json.get(), "error"), "errors"), 0);
    EXPECT_EQ(JsonAt(error, "reason"), c.reason) << c.what;
    EXPECT_EQ(JsonAt(error, "location"), c.location) << c.what;
    EXPECT_EQ(JsonAt(error, "domain"), "global") << c.what;
  }
  CHttpReply unknown = List("fields=" + Enc("items(id,canAddChildren)"));
  EXPECT_NE(unknown.body.find("Invalid field selection"), std::string::npos);
  // Sent without the Authorization header that List adds, so a query the emulator can read still
  // ends in 401.
  EXPECT_EQ(emu_->Get("/drive/v2/files?q=" + Enc("trashed = false")).status, 401) << "no token";
}

}  // namespace
}  // namespace drivetest
