// The Drive client over the real transport and TLS against cloud-emulator
// on 127.0.0.1: sign-in code to token, root and about, listings, transfers,
// and what the plug-in shows when the service says no.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "emulator_harness.h"
#include "google_signin.h"
#include "plugin_emulator_environment.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

using drivetest::CEmuFault;
using drivetest::CEmulatorHarness;

// Each test talks to a freshly reset emulator through the linked plug-in, and starts with a token
// pair already stored in the shared GetGoogleDriveApp() record, so it can call the fetch functions
// and command objects directly. Outcomes are checked from several sides: what the call returns or
// writes, what the emulator recorded of files and requests, and which message boxes the host
// collected. Commands follow one pattern: give them a URL, fill in their fields, call Execute(),
// then read failed and the results.
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "correct horse";

// Registration happens in the initializer of a namespace-scope constant, thus before the tests
// run, and GoogleTest owns the environment from then on.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

// The fixture owns the host through linked_; host_ is only a borrowed pointer into it, and emu_
// belongs to the environment, so neither is deleted here.
class DriveClient : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    // The reset has to come before the client and the account are registered, since each test
    // makes them anew.
    ASSERT_TRUE(emu_->Reset());
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>();
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    SetHttpTransport(nullptr);
    const DeploymentSettings& s = GetDeploymentSettings();
    // The id is the app's own id plus the deployment's suffix. The same string must serve for
    // registering, minting and signing in, because the emulator knows the client by it.
    clientId_ = unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix);
    ASSERT_TRUE(emu_->RegisterClient(clientId_, unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret),
                                     {unicode::Utf16ToUtf8(s.googleRedirectUri)}));
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Ann", kPassword, &rootId_));
    drivetest::CMintedToken minted = emu_->MintToken(kEmail, clientId_);
    ASSERT_FALSE(minted.accessToken.empty());
    // Storing a minted pair skips the sign-in pages; a test that needs an authorization code gets
    // one from SignInCode().
    GetGoogleDriveApp().currentToken.access_token = unicode::Utf8ToUtf16(minted.accessToken);
    GetGoogleDriveApp().currentToken.refresh_token = unicode::Utf8ToUtf16(minted.refreshToken);
    // From here the request log holds the test's own traffic, which the tests that walk or count
    // Requests() depend on.
    emu_->ClearRequests();
  }
  void TearDown() override {
    // The shared request is let go before the plug-in is unloaded, and the live objects are
    // counted last, when neither should hold any.
    SharedRequestHolder().Reset();
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u);
  }

  // The sign-in pages driven as the user would, up to the redirect's code.
  std::string SignInCode() {
    const DeploymentSettings& s = GetDeploymentSettings();
    return drivetest::SignInForCode(*emu_, clientId_, unicode::Utf16ToUtf8(s.googleRedirectUri), unicode::Utf16ToUtf8(s.googleScope),
                                    kEmail, kPassword);
  }

  // Boxes add up over a test, so the result covers everything shown so far, oldest first.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& box : host_->Boxes().Shown()) texts.push_back(box.text);
    return texts;
  }

  // The emulator's ids are UTF-8 and the client takes UTF-16 links; this joins the two.
  std::u16string ApiLink(const std::string& pathAndQuery) { return GoogleApiUrl(unicode::Utf8ToUtf16(pathAndQuery)); }

  CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
  std::string clientId_;
  std::string rootId_;
};

TEST_F(DriveClient, SignsInRefreshesAndReadsTheAccount) {
  std::string code = SignInCode();
  ASSERT_FALSE(code.empty());
  OAuthToken token;
  ASSERT_TRUE(ExchangeGoogleAuthCode(unicode::Utf8ToUtf16(code), token));
  EXPECT_FALSE(token.access_token.empty());
  EXPECT_FALSE(token.refresh_token.empty());
  EXPECT_EQ(token.token_type, u"Bearer");

  // A copy is needed because token is also the output of the refresh. The refresh token must come
  // out of it unchanged.
  std::u16string refresh = token.refresh_token;
  ASSERT_TRUE(RefreshGoogleAccessToken(refresh, token));
  EXPECT_EQ(token.refresh_token, refresh);

  std::u16string email;
  ASSERT_TRUE(FetchGoogleAbout(token.access_token, email));
  EXPECT_EQ(email, u"ann@example.com");
  DriveFileResource root;
  ASSERT_TRUE(FetchGoogleRoot(token.access_token, root));
  EXPECT_EQ(unicode::Utf16ToUtf8(root.id), rootId_);
  EXPECT_TRUE(IsGoogleApiLink(HttpUrl(root.selfLink))) << unicode::Utf16ToUtf8(root.selfLink);

  // Starting from a filled token shows that a refused exchange leaves the earlier access token in
  // place.
  OAuthToken unchanged = token;
  EXPECT_FALSE(ExchangeGoogleAuthCode(unicode::Utf8ToUtf16(code), unchanged)) << "a code is good once";
  EXPECT_EQ(unchanged.access_token, token.access_token);
  // The second use of the code is the one failure in this test, and it accounts for the one
  // message.
  EXPECT_EQ(Messages().size(), 1u);

  // No URL the plug-in sent names a token, a code or the client secret.
  std::string secret = unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret);
  for (const auto& r : emu_->Requests()) {
    std::string url = r.path + "?" + r.query;
    // The access token looked for is the refreshed one, since the refresh overwrote the first.
    for (const std::string& s : {code, secret, unicode::Utf16ToUtf8(token.access_token), unicode::Utf16ToUtf8(refresh)})
      EXPECT_EQ(url.find(s), std::string::npos) << url;
  }
}

TEST_F(DriveClient, ListsAFolderOfEveryKindAcrossPages) {
  std::string folder = emu_->PutFolder(kEmail, "Big");
  // With 105 files the folder is meant to need more than one page, so the lister has to follow the
  // page token.
  for (int i = 0; i < 105; ++i) emu_->PutFile(kEmail, "f" + std::to_string(i) + ".pdf", "%PDF-1.4\n", folder);
  // The upper-case extension and the generic MIME type are deliberate: the item must still count
  // as a PPDF.
  emu_->PutFile(kEmail, "Plan.PPDF", "x", "root", "application/octet-stream");
  emu_->PutFile(kEmail, "notes.txt", "x", "root", "text/plain");
  emu_->PutFile(kEmail, "Report.pdf", "%PDF-1.4\n", "root");

  std::vector<std::u16string> links;
  // Listing takes two steps: the children call yields links only, and FetchGoogleItems then turns
  // the links into records.
  ASSERT_TRUE(ListGoogleChildren(ApiLink("/drive/v2/files/" + rootId_ + "/children"), links));
  DriveListing listing;
  ASSERT_TRUE(FetchGoogleItems(links, listing));
  // The four are Big, Plan.PPDF, notes.txt and Report.pdf; the 105 files inside Big are not
  // children of the root.
  ASSERT_EQ(listing.size(), 4u);
  int folders = 0, pdfs = 0, ppdfs = 0, others = 0;
  for (const auto& [id, item] : listing) {
    // Each flag adds 0 or 1. Only notes.txt is neither supported nor a folder, so others ends at
    // 1.
    folders += item.isFolder;
    pdfs += item.isPdf;
    ppdfs += item.isPpdf;
    others += !item.isSupported && !item.isFolder;
    EXPECT_EQ(item.ownerEmail, u"ann@example.com");
  }
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(pdfs, 1);
  EXPECT_EQ(ppdfs, 1);
  EXPECT_EQ(others, 1);

  std::vector<std::u16string> big;
  ASSERT_TRUE(ListGoogleChildren(ApiLink("/drive/v2/files/" + folder + "/children"), big));
  EXPECT_EQ(big.size(), 105u) << "every page of the folder";
  EXPECT_TRUE(Messages().empty());

  // One kept-alive connection carried the whole listing: one TLS handshake.
  std::set<int> connections;
  size_t requests = 0;
  for (const auto& r : emu_->Requests())
    if (r.path.rfind("/drive/v2/", 0) == 0) ++requests, connections.insert(r.remotePort);
  // The floor is one listing of the root, four item records and at least one page of Big: 1 + 4 +
  // 1 = 6.
  EXPECT_GE(requests, 6u);
  // A new connection would normally come from another client port, so one distinct port means the
  // connection was reused.
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(DriveClient, DownloadsCreatesAndUploadsDocuments) {
  std::string pdf = "%PDF-1.4\n" + std::string(300000, 'q') + "\n%%EOF\n";
  std::string id = emu_->PutFile(kEmail, "Report.pdf", pdf);
  char dir[] = "/tmp/drive-client-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string local = std::string(dir) + "/Report.pdf";
  std::u16string bearer = BearerHeader(GetGoogleDriveApp().currentToken.access_token);

  // The command gets a pointer to the URL, so the URL is a named local that outlives it.
  HttpUrl download(ApiLink("/drive/v2/files/" + id + "?alt=media"));
  CDownloadFileCmd get(&download);
  get.localPath = unicode::Utf8ToUtf16(local);
  get.headerText = bearer;
  get.Execute();
  ASSERT_FALSE(get.failed);
  std::ifstream in(local, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 300 KB.
  EXPECT_TRUE(bytes.str() == pdf) << "the downloaded bytes are the Drive file's";

  HttpUrl files(ApiLink("/drive/v2/files"));
  // Creating sets a title and a parent but no content; the bytes follow in a separate upload
  // addressed to createdId.
  CGoogleDocsCreateFileCmd create(&files);
  create.title = u"Copy.pdf";
  create.parentId = unicode::Utf8ToUtf16(rootId_);
  create.Execute();
  ASSERT_FALSE(create.failed);
  ASSERT_FALSE(create.createdId.empty());

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // upload reads it. The new text differs from the download, which lets the check below tell the
  // two apart.
  std::ofstream(local, std::ios::binary | std::ios::trunc) << "%PDF-1.4\nchanged\n";
  HttpUrl upload(ApiLink("/upload/drive/v2/files/" + unicode::Utf16ToUtf8(create.createdId) + "?uploadType=media"));
  CUploadFileCmd put(&upload, unicode::Utf8ToUtf16(local));
  put.headerText = bearer;
  put.Execute();
  ASSERT_FALSE(put.failed);
  EXPECT_EQ(emu_->FileContent(unicode::Utf16ToUtf8(create.createdId)), "%PDF-1.4\nchanged\n");
  EXPECT_TRUE(Messages().empty());
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST_F(DriveClient, TellsTheUserWhatWentWrong) {
  std::string id = emu_->PutFile(kEmail, "Report.pdf", "%PDF-1.4\n" + std::string(100000, 'z'));
  char dir[] = "/tmp/drive-client-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string local = std::string(dir) + "/Report.pdf";
  // Every call uses the same local path and checks that nothing is left there, so a file from one
  // failed attempt cannot pass unnoticed into the next.
  auto download = [&](const std::u16string& token) {
    HttpUrl url(ApiLink("/drive/v2/files/" + id + "?alt=media"));
    CDownloadFileCmd cmd(&url);
    cmd.localPath = unicode::Utf8ToUtf16(local);
    cmd.headerText = BearerHeader(token);
    cmd.Execute();
    struct stat info;
    EXPECT_NE(::stat(local.c_str(), &info), 0) << "a failed download leaves no file";
    return cmd.failed;
  };

  // A lifetime of -1 makes the token expired from the start, which leads to the 401 expected
  // below.
  drivetest::CMintedToken expired = emu_->MintToken(kEmail, clientId_, -1);
  EXPECT_TRUE(download(unicode::Utf8ToUtf16(expired.accessToken)));
  // The body has 100009 bytes and stops after 1000, so this download fails partway through and not
  // at the status.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/files/" + id).TruncateAfter(1000)));
  EXPECT_TRUE(download(GetGoogleDriveApp().currentToken.access_token));
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").NotJson()));
  std::u16string email;
  EXPECT_FALSE(FetchGoogleAbout(GetGoogleDriveApp().currentToken.access_token, email));

  HttpUrl gone(ApiLink("/drive/v2/files/no-such-file"));
  CGoogleDocsGetSubDirInfoCmd info(&gone, GetGoogleDriveApp().currentToken.access_token);
  info.Execute();
  // An unknown file is reported through the unavailable flag as well as failed.
  EXPECT_TRUE(info.failed && info.info.unavailable);

  auto texts = Messages();
  // Four operations failed but only three spoke: the lookup of the unknown file adds no box.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find(u"The status code is 401."), std::u16string::npos) << unicode::Utf16ToUtf8(texts[0]);
  EXPECT_NE(texts[1].find(u"The error code is 12029."), std::u16string::npos) << unicode::Utf16ToUtf8(texts[1]);
  // The sentence is exactly 32 characters long; the text after it is left open.
  EXPECT_EQ(texts[2].substr(0, 32), u"Could not connect to the server.");
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST_F(DriveClient, ACutOffFolderListingIsAFailureNotAnEmptyFolder) {
  emu_->PutFile(kEmail, "Report.pdf", "%PDF-1.4\n");
  std::u16string refresh = GetGoogleDriveApp().currentToken.refresh_token;
  // A page of files.list cut short, then (files.list refused) the children.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "children" : "files.list");
    if (refused) {
      // Refusing files.list is what sends the browser on to the children listing, so the second
      // round can cut that one short.
      ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("GET", "/drive/v2/files").Status(403).Reason("insufficientPermissions")));
    }
    std::string path = refused ? "/drive/v2/files/" + rootId_ + "/children" : "/drive/v2/files";
    ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("GET", path).TruncateAfter(10)));
    // Were the folder shown, the user would see it and close it.
    windowing::testing::CUserDriver user;
    bool shown = false;
    // Closing the window lets OpenFolderBrowser return if a dialog does appear, so a wrong result
    // ends in a failed check and not in a test that hangs.
    user.ThenWhen([&] { return user.ModalWindow() != windowing::kNoWindow; },
                  [&](windowing::testing::CUserDriver& d) {
                    shown = true;
                    d.Close(d.ModalWindow());
                  });
    // Messages from the first round are still in the list during the second, hence the comparison
    // with a count taken before.
    size_t before = Messages().size();
    // The entry is the folder's link and the account's refresh token, separated by a space.
    EXPECT_FALSE(OpenFolderBrowser(ApiLink("/drive/v2/files/root") + u" " + refresh, kBrowseOpen));
    EXPECT_FALSE(shown) << "no empty folder is shown for an answer cut short";
    auto texts = Messages();
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back().substr(0, 32), u"Could not connect to the server.");
  }
}

}  // namespace
