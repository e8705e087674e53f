// The Drive client over the scripted transport: the requests it sends (and
// what never goes into a URL), how it reads the answers, what it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine_fixture.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace {

using DriveTest = EngineTest;

// Joins the JSON by hand and escapes nothing, so the arguments must hold no quotes or backslashes.
// Text in extra goes in after the last member and has to begin with its own comma.
std::string Record(const std::string& id, const std::string& title, const std::string& mime,
                   const std::string& extra = "") {
  return "{\"kind\":\"drive#file\",\"id\":\"" + id + "\",\"title\":\"" + title + "\",\"mimeType\":\"" + mime +
         "\",\"selfLink\":\"https://www.googleapis.com/drive/v2/files/" + id +
         "\",\"parents\":[{\"id\":\"root0\",\"isRoot\":true}],\"owners\":[{\"emailAddress\":\"ann@example.com\","
         "\"displayName\":\"Ann\"}],\"modifiedDate\":\"2013-03-15T10:20:30.000Z\"" + extra + "}";
}

TEST_F(DriveTest, TokenRequestsKeepTheirSecretsInTheBody) {
  // The first member is in capitals on purpose, and expires_in is a number that has to arrive as
  // text. There is no scope, so the one set below must survive.
  fake_.AddStep(Answer(200, {"{\"ACCESS_TOKEN\":\"ya29.new\",\"expires_in\":3599,\"token_type\":\"Bearer\","
                             "\"refresh_token\":\"1//refresh\"}"}));
  OAuthToken token;
  token.scope = u"kept";
  // The slashes and the space in the code show the escaping in the body: %2F and %20, not a plus
  // sign.
  ASSERT_TRUE(ExchangeGoogleAuthCode(u"4/code/with slash", token));
  EXPECT_EQ(token.access_token, u"ya29.new") << "members are found ignoring case";
  EXPECT_EQ(token.expires_in, u"3599");
  EXPECT_EQ(token.refresh_token, u"1//refresh");
  EXPECT_EQ(token.scope, u"kept");

  const auto& sent = fake_.Sent()[0];
  EXPECT_EQ(sent.verb, "POST");
  EXPECT_EQ(sent.host, "oauth2.googleapis.com");
  EXPECT_EQ(sent.objectName, "/token") << "nothing secret in the URL";
  const CGoogleDriveApp& app = GetGoogleDriveApp();
  std::string clientId = unicode::Utf16ToUtf8(app.googleClientId) + ".apps.googleusercontent.com";
  EXPECT_EQ(sent.body, "code=4%2Fcode%2Fwith%20slash&client_id=" + clientId + "&client_secret=" +
                           unicode::Utf16ToUtf8(app.googleClientSecret) +
                           "&redirect_uri=https%3A%2F%2Fwww.example.com&grant_type=authorization_code");
  EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(),
                      "Content-Type: application/x-www-form-urlencoded"),
            sent.headerLines.end());

  // This answer offers another refresh token and leaves out expires_in. The first is ignored in
  // favour of the one passed in; the second clears the old value.
  fake_.AddStep(Answer(200, {"{\"access_token\":\"ya29.second\",\"refresh_token\":\"other\"}"}));
  ASSERT_TRUE(RefreshGoogleAccessToken(u"1//refresh", token));
  EXPECT_EQ(token.access_token, u"ya29.second");
  EXPECT_EQ(token.refresh_token, u"1//refresh") << "a refresh never takes the answer's refresh token";
  EXPECT_EQ(token.expires_in, u"") << "a member the answer lacks becomes empty";
  EXPECT_NE(fake_.Sent()[1].body.find("grant_type=refresh_token"), std::string::npos);
  EXPECT_TRUE(Messages().empty());
}

// Three ways to fail: an error status, a 200 that is not JSON, and a 200 with valid JSON but no
// token. In each the old access token stays in place and one message is shown.
TEST_F(DriveTest, ATokenAnswerWithoutAnAccessTokenIsAFailure) {
  struct Case {
    uint32_t status;
    const char* body;
  } cases[] = {{400, "{\"error\":\"invalid_grant\"}"}, {200, "<html>portal</html>"}, {200, "{\"token_type\":\"x\"}"}};
  for (const Case& c : cases) {
    fake_.AddStep(Answer(c.status, {c.body}));
    OAuthToken token;
    token.access_token = u"old";
    EXPECT_FALSE(RefreshGoogleAccessToken(u"r", token)) << c.body;
    EXPECT_EQ(token.access_token, u"old") << c.body;
  }
  auto texts = Messages();
  ASSERT_EQ(texts.size(), 3u);
  // The compared sentence is exactly 32 characters long; whatever follows it is left open.
  for (const auto& text : texts) EXPECT_EQ(text.substr(0, 32), u"Could not connect to the server.");
}

TEST_F(DriveTest, RecordsAreReadIntoListingItems) {
  // The table fixes which hint wins. The PDF type beats a .ppdf title, the folder type beats a
  // .pdf title, and the extension decides when the type is only octet-stream, ignoring case. A
  // size of 3,000,000,000 does not fit a signed 32-bit integer. Trashed makes an item unavailable
  // yet leaves it a PDF, while hidden alone changes nothing.
  struct Case {
    std::string record;
    bool unavailable, isFolder, isPdf, isPpdf, isSupported;
    double size;
  } cases[] = {
      {Record("a", "Report.PDF", "application/octet-stream", ",\"fileSize\":\"1024\""), false, false, true, false,
       true, 1024},
      {Record("b", "x.ppdf", "application/octet-stream"), false, false, false, true, true, 0},
      {Record("c", "x.ppdf", "application/pdf"), false, false, true, false, true, 0},
      {Record("d", "Folder.pdf", "application/vnd.google-apps.folder"), false, true, false, false, false, 0},
      {Record("e", "Photos", "album"), false, true, false, false, false, 0},
      {Record("f", "big.pdf", "application/pdf", ",\"fileSize\":\"3000000000\""), false, false, true, false, true,
       3000000000.0},
      {Record("g", "t.pdf", "application/pdf", ",\"labels\":{\"trashed\":true}"), true, false, true, false, true, 0},
      {Record("h", "h.pdf", "application/pdf", ",\"labels\":{\"hidden\":true,\"trashed\":false}"), false, false,
       true, false, true, 0},
      {Record("i", "notes.txt", "text/plain"), false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    DocStoreFileInfo item;
    ReadDocStoreFileInfo(unicode::Utf8ToUtf16(c.record), item);
    SCOPED_TRACE(c.record);
    EXPECT_EQ(item.unavailable, c.unavailable);
    EXPECT_EQ(item.isFolder, c.isFolder);
    EXPECT_EQ(item.isPdf, c.isPdf);
    EXPECT_EQ(item.isPpdf, c.isPpdf);
    EXPECT_EQ(item.isSupported, c.isSupported);
    EXPECT_EQ(item.size, c.size);
    EXPECT_EQ(item.ownerEmail, u"ann@example.com");
    EXPECT_FALSE(item.noParent);
    EXPECT_EQ(item.modified.status, DateValue::valid);
  }
  // Text that is not JSON leaves the item without an id and raises no error.
  DocStoreFileInfo notJson;
  ReadDocStoreFileInfo(u"<html>", notJson);
  EXPECT_EQ(notJson.id, u"");
}

TEST_F(DriveTest, AFolderIsListedPageByPageThenItemByItemInIdOrder) {
  // The listing calls below take no token argument; they use the one held by the application
  // object.
  GetGoogleDriveApp().currentToken.access_token = u"ya29.tok";
  std::string link = "https://www.googleapis.com/drive/v2/files/";
  // The first page names a next one and the second does not, which ends the paging. Of the four
  // items one has no childLink and is skipped, leaving three links.
  fake_.AddStep(Answer(200, {"{\"items\":[{\"childLink\":\"" + link + "zz\"},{\"childLink\":\"" + link +
                             "aa\"}],\"nextPageToken\":\"p/2\"}"}));
  fake_.AddStep(Answer(200, {"{\"items\":[{\"childLink\":\"" + link + "mm\"},{\"id\":\"no-link\"}]}"}));
  std::vector<std::u16string> links;
  ASSERT_TRUE(ListGoogleChildren(GoogleApiUrl(u"/drive/v2/files/root/children"), links));
  ASSERT_EQ(links.size(), 3u);
  // The page token "p/2" is escaped, since a bare slash or ampersand from the server could change
  // the URL.
  EXPECT_EQ(SentUrls()[1], "www.googleapis.com/drive/v2/files/root/children?pageToken=p%2F2");

  fake_.AddStep(Answer(200, {Record("zz", "A.pdf", "application/pdf")}));
  fake_.AddStep(Answer(200, {Record("aa", "B.pdf", "application/pdf")}));
  fake_.AddStep(Answer(200, {Record("mm", "C.pdf", "application/pdf", ",\"labels\":{\"trashed\":true}")}));
  DriveListing listing;
  ASSERT_TRUE(FetchGoogleItems(links, listing));
  ASSERT_EQ(listing.size(), 2u) << "the trashed item is left out";
  // The ids left are aa and zz. The first is aa, titled B.pdf, so neither the titles nor the order
  // of the links decides.
  EXPECT_EQ(listing.begin()->second.title, u"B.pdf") << "ordered by id, not by title";

  // Covers both page requests and the three item requests: the token travels in a header and is
  // absent from the path and query.
  for (const auto& sent : fake_.Sent()) {
    EXPECT_EQ(sent.objectName.find("access_token"), std::string::npos) << sent.objectName;
    EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(), "Authorization: Bearer ya29.tok"),
              sent.headerLines.end());
  }
  EXPECT_TRUE(Messages().empty());
}

// The return value reports the failure, but the two records read before it stay in the listing, so
// a caller has to check the result before treating the listing as complete.
TEST_F(DriveTest, AFailedItemEndsTheListingSilently) {
  std::string link = "https://www.googleapis.com/drive/v2/files/";
  std::vector<std::u16string> links = {unicode::Utf8ToUtf16(link + "1"), unicode::Utf8ToUtf16(link + "2"), unicode::Utf8ToUtf16(link + "3")};
  fake_.AddStep(Answer(200, {Record("1", "a.pdf", "application/pdf")}));
  fake_.AddStep(Answer(200, {Record("2", "b.pdf", "application/pdf")}));
  fake_.AddStep(Answer(404));
  DriveListing listing;
  EXPECT_FALSE(FetchGoogleItems(links, listing));
  EXPECT_EQ(listing.size(), 2u);
  EXPECT_TRUE(Messages().empty());

  fake_.AddStep(Answer(404));
  HttpUrl gone(unicode::Utf8ToUtf16(link + "gone"));
  // The command is given the URL by address, so the URL object is kept alive beside it. Run
  // directly, the command exposes the item state that the listing call does not return.
  CGoogleDocsGetSubDirInfoCmd one(&gone, u"t");
  one.Execute();
  EXPECT_TRUE(one.failed);
  EXPECT_TRUE(one.info.unavailable) << "a 404 marks the item gone";
}

TEST_F(DriveTest, TheBearerTokenNeverLeavesTheApiHost) {
  // The first three each change one part of a valid link: the scheme, the host or the port. The
  // last cannot be parsed at all.
  const char16_t* foreign[] = {u"http://www.googleapis.com/drive/v2/files/x", u"https://evil.example/drive/v2/files/x",
                               u"https://www.googleapis.com:8443/drive/v2/files/x", u"not a url"};
  for (const char16_t* link : foreign) {
    std::vector<std::u16string> links{link};
    DriveListing listing;
    EXPECT_FALSE(FetchGoogleItems(links, listing)) << unicode::Utf16ToUtf8(link);
    HttpUrl url(link);
    // The download gets its header from the caller and not from the application's token, so the
    // refusal is checked on this second route too.
    CDownloadFileCmd download(&url);
    download.messagesEnabled = false;
    download.headerText = BearerHeader(u"secret");
    download.Execute();
    EXPECT_TRUE(download.failed);
  }
  // No answers were scripted either; the links have to be turned down before the transport is
  // reached.
  EXPECT_TRUE(fake_.Sent().empty()) << "nothing was sent anywhere";
}

TEST_F(DriveTest, AboutAndRootReadTheirMembers) {
  fake_.AddStep(Answer(200, {"{\"kind\":\"drive#about\",\"user\":{\"displayName\":\"Ann\",\"emailAddress\":\"ann@example.com\"}}"}));
  std::u16string email;
  ASSERT_TRUE(FetchGoogleAbout(u"t", email));
  EXPECT_EQ(email, u"ann@example.com");

  fake_.AddStep(Answer(200, {"{\"kind\":\"drive#about\",\"name\":\"no user\"}"}));
  // The failing call must leave the caller's text as it was and not clear it.
  std::u16string unchanged = u"kept";
  EXPECT_FALSE(FetchGoogleAbout(u"t", unchanged)) << "an about answer without an address is a failure";
  EXPECT_EQ(unchanged, u"kept");

  fake_.AddStep(Answer(200, {Record("root0", "My Drive", "application/vnd.google-apps.folder")}));
  DriveFileResource root;
  ASSERT_TRUE(FetchGoogleRoot(u"t", root));
  EXPECT_EQ(root.id, u"root0");
  EXPECT_EQ(root.title, u"My Drive");
  EXPECT_EQ(root.parentId, u"root0") << "the parent comes from parents[0].id";
  EXPECT_EQ(root.selfLink, u"https://www.googleapis.com/drive/v2/files/root0");
  EXPECT_EQ(SentUrls()[2], "www.googleapis.com/drive/v2/files/root");
  // The one message comes from the about answer without an address; the two successful calls show
  // none.
  EXPECT_EQ(Messages().size(), 1u);
}

// Success depends on the id in the answer and not on the status alone, as the HTML answer with
// status 200 shows further down.
TEST_F(DriveTest, CreateSendsTheMetadataAndNeedsAnId) {
  GetGoogleDriveApp().currentToken.access_token = u"ya29.c";
  fake_.AddStep(Answer(200, {"{\"id\":\"new1\",\"title\":\"Plan.PPDF\"}"}));
  HttpUrl url(GoogleApiUrl(u"/drive/v2/files"));
  CGoogleDocsCreateFileCmd create(&url);
  create.title = u"Plan.PPDF";
  create.parentId = u"folder9";
  create.Execute();
  EXPECT_FALSE(create.failed);
  EXPECT_EQ(create.createdId, u"new1");
  const auto& sent = fake_.Sent()[0];
  EXPECT_EQ(sent.verb, "POST");
  EXPECT_EQ(sent.objectName, "/drive/v2/files");
  // Compared byte for byte, tabs and line breaks included, so a change in how the JSON is printed
  // fails here even if its meaning is the same. The capital .PPDF gets the generic type.
  EXPECT_EQ(sent.body,
            "{\n\t\"title\":\t\"Plan.PPDF\",\n\t\"mimeType\":\t\"application/octet-stream\",\n\t\"parents\":\t[{\n"
            "\t\t\t\"id\":\t\"folder9\"\n\t\t}]\n}");
  // The whole list is compared, so an extra header or a changed order fails as well.
  EXPECT_EQ(sent.headerLines,
            (std::vector<std::string>{"Authorization: Bearer ya29.c", "Content-Type: application/json; charset=UTF-8"}));

  fake_.AddStep(Answer(200, {"<html>proxy</html>"}));
  CGoogleDocsCreateFileCmd noId(&url);
  noId.title = u"a.pdf";
  noId.Execute();
  EXPECT_TRUE(noId.failed);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(DocumentMimeType(u"a.pdf"), u"application/pdf");
  // A bare "pdf" without a dot is accepted as an extension too.
  EXPECT_EQ(DocumentMimeType(u"pdf"), u"application/pdf");
}

// Adds a folder of its own for each test. The base is set up first and torn down last, so the
// engine is there for as long as the folder is.
class TransferTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char name[] = "/tmp/drive-transfer-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    DriveTest::TearDown();
  }
  // True for a folder as well as a file, and false whenever stat fails for whatever reason.
  static bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  }
  std::string dir_;
  // The commands are handed the address of this URL. As a member it outlives the ones made inside
  // a test.
  HttpUrl file_{GoogleApiUrl(u"/drive/v2/files/f1?alt=media")};
};

TEST_F(TransferTest, ADownloadLeavesAWholeFileOrNone) {
  std::string whole = dir_ + "/whole.pdf", cut = dir_ + "/cut.pdf", nowhere = dir_ + "/missing/dir/x.pdf";
  // The two pieces hold 9 and 5000 bytes, matching the announced 5009, so the file also shows that
  // pieces are joined.
  fake_.AddStep(Answer(200, {"%PDF-1.4\n", std::string(5000, 'x')}, {{"Content-Length", "5009"}}));
  CDownloadFileCmd ok(&file_);
  ok.localPath = unicode::Utf8ToUtf16(whole);
  ok.headerText = BearerHeader(u"t");
  ok.Execute();
  EXPECT_FALSE(ok.failed);
  // The command object still exists at this point, so the bytes must have reached the file by the
  // end of Execute and not wait for a destructor.
  std::ifstream in(whole, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().size(), 5009u);

  // Only 100 of the 5009 announced bytes arrive. The status was 200, so the length is what gives
  // the cut away.
  fake_.AddStep(Answer(200, {std::string(100, 'x')}, {{"Content-Length", "5009"}}));
  CDownloadFileCmd shortened(&file_);
  shortened.localPath = unicode::Utf8ToUtf16(cut);
  shortened.Execute();
  EXPECT_TRUE(shortened.failed);
  EXPECT_FALSE(Exists(cut)) << "no partial file stays behind";

  fake_.AddStep(Answer(200, {"x"}));
  CDownloadFileCmd noFolder(&file_);
  noFolder.localPath = unicode::Utf8ToUtf16(nowhere);
  noFolder.Execute();
  EXPECT_TRUE(noFolder.failed);

  auto texts = Messages();
  // The complete download shows nothing; the cut one and the one without a folder show one message
  // each, in that order.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(u"The error code is 12029."), std::u16string::npos);
  EXPECT_NE(texts[1].find(u"The error code is 2."), std::u16string::npos) << "the system's code for a missing folder";
}

TEST_F(TransferTest, AnUploadSendsTheFileWithItsType) {
  std::string path = dir_ + "/Plan.ppdf";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the command reads it.
  std::ofstream(path) << "content";
  HttpUrl upload(GoogleApiUrl(u"/upload/drive/v2/files/f1?uploadType=media"));
  fake_.AddStep(Answer(200, {"{}"}));
  CUploadFileCmd cmd(&upload, unicode::Utf8ToUtf16(path));
  cmd.headerText = BearerHeader(u"t");
  cmd.Execute();
  EXPECT_FALSE(cmd.failed);
  const auto& sent = fake_.Sent()[0];
  EXPECT_EQ(sent.verb, "PUT");
  EXPECT_EQ(sent.objectName, "/upload/drive/v2/files/f1?uploadType=media");
  // The file's bytes are the entire body, with no multipart wrapping around them.
  EXPECT_EQ(sent.body, "content");
  EXPECT_EQ(sent.headerLines,
            (std::vector<std::string>{"Authorization: Bearer t", "Content-Type: application/octet-stream"}));

  // The second upload uses the same file, so the server's answer is what makes it fail. Its
  // message is the only one, which shows that the first upload was silent.
  fake_.AddStep(Answer(503));
  CUploadFileCmd refused(&upload, unicode::Utf8ToUtf16(path));
  refused.Execute();
  EXPECT_TRUE(refused.failed);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"uploaded due to a server error"), std::u16string::npos);
}

}  // namespace
