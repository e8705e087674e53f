// The request engine over the real transport against cloud-emulator on
// 127.0.0.1: what failures become for the user, the certificate question,
// large bodies streamed both ways, and the SharePoint web lookup.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "emulator_harness.h"
#include "plugin_emulator_environment.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "http/http_command.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "http/soap_request.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

#ifndef DRIVE_LARGE_BODY_MIB
// The build can define another size. The value counts MiB, so 1024 makes a body of 1073741824
// bytes, and the test's folder holds two files of that size at once.
#define DRIVE_LARGE_BODY_MIB 1024
#endif

namespace {

using drivetest::CEmuFault;
using drivetest::CEmulatorHarness;

constexpr const char* kEmail = "eve@example.com";
// The initializer registers the environment before main runs the tests. GoogleTest owns and
// deletes the object, so this pointer must not be deleted.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

// A download-like command: GET into a file, with the download's messages.
class CGetToFileCmd : public CHttpCommand {
 public:
  // With fd -1 the command stops after the request and saves no body. Otherwise the descriptor
  // stays the caller's, who opens it and closes it after Execute.
  CGetToFileCmd(HttpUrl* site, int fd, std::u16string header) : CHttpCommand(site), fd(fd), header(std::move(header)) {
    PresetMessageIds(1030, 1031, 0);
  }
  // The body is fetched only when the request itself succeeded, because || stops at the first
  // failure. Both calls use the same shared request, so the bytes saved belong to the answer just
  // received.
  void Execute() override {
    CRPCpkgBuilder body;
    CRPCpkgHeadHelper head(kRpcGetPathQuery);
    head.headerText = header;
    failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body) ||
             (fd >= 0 && !DownloadResponseToFile(*this, fd, SharedRequestHolder()));
  }
  int fd;
  std::u16string header;
};

// The upload counterpart: the builder gets the file's path, and success is judged by the request
// alone, with no body saved afterwards.
class CPutFileCmd : public CHttpCommand {
 public:
  CPutFileCmd(HttpUrl* site, std::u16string path, std::u16string header)
      : CHttpCommand(site), path(std::move(path)), header(std::move(header)) {
    PresetMessageIds(1033, 1034, 1035);
  }
  void Execute() override {
    CUploadFilePkgBuilder body(path);
    CRPCpkgHeadHelper head(kRpcPutPathQuery);
    head.headerText = header;
    failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
  }
  std::u16string path, header;
};

// Reads 1 MiB at a time, so memory use does not grow with the file.
std::string Md5OfFile(const std::string& path) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) EVP_DigestUpdate(ctx, buffer.data(), n);
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  char pair[3];
  // The comma expression first prints two digits and the ending zero into pair, then yields pair
  // to be appended. A byte of 10 becomes "0a".
  for (unsigned int i = 0; i < length; ++i) hex += (std::snprintf(pair, sizeof pair, "%02x", digest[i]), pair);
  return hex;
}

// A loopback port nobody listens on.
int UnusedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which makes bind pick a free one. getsockname then
  // tells which, and closing the socket leaves that port without a listener.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// One emulator serves the whole program and is reset for each test, while the plug-in host and the
// temporary folder are new each time. Tests send requests through Get or the two commands and then
// read what the user was shown from Messages.
class EngineAgainstEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    // The reset comes first, since the account and its token have to exist in the state that the
    // test will use.
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Eve", "pw"));
    token_ = emu_->MintToken(kEmail, "").accessToken;
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>();
    ASSERT_TRUE(linked_->Loaded());
    // The first star reaches the object in the unique_ptr, the second asks that object for its
    // host. The pointer is borrowed and lives only as long as linked_.
    host_ = &**linked_;
    SetHttpTransport(nullptr);
    // The store is reached by reference and outlives a test, so assigning an empty one drops what
    // an earlier test left there.
    GetHttpAuthStore() = HttpAuthStore{};
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a literal.
    char dir[] = "/tmp/engine-it-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // The shared request is let go before the plug-in is unloaded. Live objects are counted only
    // after that, so what unloading frees is not taken for a leak.
    SharedRequestHolder().Reset();
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::u16string Url(const std::string& pathAndQuery) { return unicode::Utf8ToUtf16(emu_->BaseUrl() + pathAndQuery); }
  std::u16string Bearer() { return unicode::Utf8ToUtf16("Authorization: Bearer " + token_); }
  // The texts come in the order shown and add up over the whole test, so tests can index them and
  // compare running totals.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& box : host_->Boxes().Shown()) texts.push_back(box.text);
    return texts;
  }
  bool Get(const std::u16string& address, const std::u16string& header = {}) {
    HttpUrl url(address);
    CGetToFileCmd cmd(&url, -1, header);
    cmd.Execute();
    return !cmd.failed;
  }

  CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
  std::string token_;
  std::string dir_;
};

TEST_F(EngineAgainstEmulator, EachFailureShowsItsMessage) {
  // The file has 50009 bytes, so the cut after 2000 falls well inside the body.
  std::string id = emu_->PutFile(kEmail, "a.pdf", "%PDF-1.4\n" + std::string(50000, 'a'));
  // Five answers are prepared, so a request that is sent again meets the fault again.
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/about").Status(500).Count(5)));
  ASSERT_TRUE(emu_->InjectFault(CEmuFault::On("*", "/drive/v2/files/" + id).TruncateAfter(2000)));

  EXPECT_FALSE(Get(Url("/drive/v2/files/missing?alt=media"), Bearer()));
  EXPECT_FALSE(Get(Url("/drive/v2/about"), Bearer()));
  int fd = ::open((dir_ + "/cut.pdf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  HttpUrl cutUrl(Url("/drive/v2/files/" + id + "?alt=media"));
  // The cut shows only while the body is read, so this case needs a real descriptor; Get would
  // stop before that point.
  CGetToFileCmd cut(&cutUrl, fd, Bearer());
  cut.Execute();
  ::close(fd);
  EXPECT_TRUE(cut.failed);
  EXPECT_FALSE(Get(unicode::Utf8ToUtf16("https://127.0.0.1:" + std::to_string(UnusedPort()) + "/x")));
  // The .invalid domain is reserved and does not resolve, so this fails at the name lookup, before
  // any connection.
  EXPECT_FALSE(Get(u"https://no-such-host.invalid/x"));

  auto texts = Messages();
  // Five failures give exactly five messages, in the order of the calls above. The ASSERT also
  // guards the indexing below.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_NE(texts[0].find(u"The status code is 404."), std::u16string::npos);
  EXPECT_NE(texts[1].find(u"The status code is 500."), std::u16string::npos);
  // A body cut short and a refused connection share the code 12029; the name that cannot be
  // resolved has 12007.
  EXPECT_NE(texts[2].find(u"The error code is 12029."), std::u16string::npos) << unicode::Utf16ToUtf8(texts[2]);
  EXPECT_NE(texts[3].find(u"The error code is 12029."), std::u16string::npos) << unicode::Utf16ToUtf8(texts[3]);
  EXPECT_NE(texts[4].find(u"The error code is 12007."), std::u16string::npos) << unicode::Utf16ToUtf8(texts[4]);
}

// A second emulator with a test CA of its own: a certificate nobody trusts.
TEST_F(EngineAgainstEmulator, AnUntrustedCertificateIsTheUsersChoice) {
  CEmulatorHarness stranger;
  ASSERT_TRUE(stranger.Running()) << stranger.Error();
  std::u16string about = unicode::Utf8ToUtf16(stranger.BaseUrl() + "/drive/v2/about");

  // The answer must be queued before the request, because the question comes up while Get is still
  // running.
  host_->Boxes().QueueAnswer(kIdNo);
  EXPECT_FALSE(Get(about));
  ASSERT_EQ(Messages().size(), 1u) << "the question, and no failure message after No";
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 0x34);

  host_->Boxes().QueueAnswer(kIdYes);
  // The first try ended at the certificate and needed no token. After Yes the request goes
  // through, so it now needs an account and a token of this second emulator.
  ASSERT_TRUE(stranger.CreateAccount(kEmail, "Eve", "pw"));
  std::string strangerToken = stranger.MintToken(kEmail, "").accessToken;
  EXPECT_TRUE(Get(about, unicode::Utf8ToUtf16("Authorization: Bearer " + strangerToken))) << "Yes: sent again, accepted";
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_TRUE(Get(about, unicode::Utf8ToUtf16("Authorization: Bearer " + strangerToken)));
  EXPECT_EQ(Messages().size(), 2u) << "not asked again for the same origin";
  EXPECT_TRUE(Get(Url("/drive/v2/about"), Bearer())) << "the trusted emulator is checked as before";
}

TEST_F(EngineAgainstEmulator, LargeBodiesStreamBothWays) {
  // Widening before the shift matters for larger settings: 4096 MiB is 2 to the power 32 and would
  // not fit in 32 bits.
  const uint64_t size = uint64_t{DRIVE_LARGE_BODY_MIB} << 20;
  std::string source = dir_ + "/big.pdf", copy = dir_ + "/copy.pdf";
  {
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> block(1 << 20);
    for (uint64_t written = 0; written < size; written += block.size()) {
      // One byte in every 4096 takes the low eight bits of its page number, and the rest stay
      // zero. At written 0 and i 8192 that is 2; one block later, i 4096 gives page 257 and so 1.
      for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>((written + i) >> 12);
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    ::close(fd);
  }
  // A tiny file is made first to get an id. The upload then replaces its content, so the download
  // can match the source only if the new bytes were stored.
  std::string id = emu_->PutFile(kEmail, "big.pdf", "%PDF-1.4\n");
  HttpUrl upload(Url("/upload/drive/v2/files/" + id + "?uploadType=media"));
  CPutFileCmd put(&upload, unicode::Utf8ToUtf16(source), Bearer());
  put.Execute();
  ASSERT_FALSE(put.failed) << (Messages().empty() ? "" : unicode::Utf16ToUtf8(Messages()[0]));

  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  HttpUrl download(Url("/drive/v2/files/" + id + "?alt=media"));
  CGetToFileCmd get(&download, fd, Bearer());
  get.Execute();
  ::close(fd);
  ASSERT_FALSE(get.failed);
  EXPECT_EQ(Md5OfFile(copy), Md5OfFile(source)) << "the bytes came back as they went";
  EXPECT_EQ(host_->Ui().progressHigh, static_cast<int64_t>(size)) << "progress ran over the whole body";
}

TEST_F(EngineAgainstEmulator, FindsTheSharePointWebOfAPage) {
  // The emulator has to know the web before the lookup. The page lies two levels below it, so the
  // answer must be the web's address and not the page's folder.
  drivetest::CHttpReply added = emu_->PostJson("/_emulator/sharepoint/webs", "{\"url\":\"/sites/team\"}");
  ASSERT_EQ(added.status, 200) << added.body;
  HttpUrl page(Url("/sites/team/Shared Documents/plan.pdf"));
  EXPECT_EQ(page.WebUrl(nullptr), Url("/sites/team"));
  EXPECT_EQ(page.ServerRelativeWebUrl(nullptr), u"/sites/team");

  HttpUrl unknown(Url("/elsewhere/doc.pdf"));
  EXPECT_EQ(unknown.WebUrl(nullptr), u"") << "a SOAP fault gives no web";
  // One message in all also means that the two successful lookups showed nothing.
  ASSERT_EQ(Messages().size(), 1u);
  // The sentence is 47 characters long, so only the start of the message is fixed and more text
  // may follow.
  EXPECT_EQ(Messages()[0].substr(0, 47), u"The URL you have provided could not be reached.");
}

}  // namespace
