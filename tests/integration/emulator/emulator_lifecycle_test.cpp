// Start-up, seeding, persistence across restarts, crash safety of uploads,
// and the plain-HTTP mode.
#include "emulator_test_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace drivetest {
namespace {

// Returns the bytes unchanged; a file that cannot be opened gives an empty string, so callers
// check for expected content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Titles of a folder's children, through the Drive API.
std::vector<std::string> ChildTitles(CEmulatorHarness& emu, const std::string& token,
                                     const std::string& folder, std::map<std::string, std::string>* ids = nullptr) {
  // Costs one request for the list and one more for each child, since the titles are read from the
  // file that childLink names. Sorting at the end lets tests compare with a fixed vector whatever
  // order the API uses. In ids, two children of the same title share one entry and the later one
  // wins.
  std::vector<std::string> titles;
  CHttpReply list = emu.Get("/drive/v2/files/" + folder + "/children", {"Authorization: Bearer " + token});
  JsonPtr j = ParseJson(list.body);
  const cJSON* item;
  cJSON_ArrayForEach(item, cJSON_GetObjectItem(j.get(), "items")) {
    CHttpReply meta = emu.Get(JsonAt(item, "childLink"), {"Authorization: Bearer " + token});
    // The temporary parsed tree lives until the end of this statement, long enough for JsonAt to
    // read from it.
    std::string title = JsonAt(ParseJson(meta.body).get(), "title");
    titles.push_back(title);
    if (ids) (*ids)[title] = JsonAt(item, "id");
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

TEST(EmulatorLifecycle, SeedFolderBecomesTheFirstAccountsDrive) {
  CEmulatorHarness::COptions options;
  options.seedDir = std::string(DRIVE_TEST_DATA) + "/emulator/seed";
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(emu.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
  std::string ca = ReadFile(emu.CaFile());
  EXPECT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
  std::string token = emu.MintToken("ada@example.com", "any").accessToken;
  ASSERT_FALSE(token.empty());
  std::map<std::string, std::string> ids;
  // This call also fills ids, which the next checks need; they must stay after it.
  EXPECT_EQ(ChildTitles(emu, token, "root", &ids), (std::vector<std::string>{"Reports", "Welcome.pdf"}));
  EXPECT_EQ(ChildTitles(emu, token, ids["Reports"]), (std::vector<std::string>{"Archive", "Quarterly report.pdf"}));
  CHttpReply pdf = emu.Get("/drive/v2/files/" + ids["Welcome.pdf"] + "?alt=media", {"Authorization: Bearer " + token});
  EXPECT_EQ(pdf.status, 200);
  // Compared with the seed file on disk, so a changed or shortened byte sequence would show.
  EXPECT_EQ(pdf.body, ReadFile(options.seedDir + "/Welcome.pdf"));
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
}

// Sets an environment variable for one scope.
class CScopedEnv {
 public:
  // Copies the old value before setenv, because the pointer from getenv may no longer be valid
  // after the variable changes.
  CScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if there was none; an empty old value is
  // restored as empty.
  ~CScopedEnv() {
    if (hadOld_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

TEST(EmulatorLifecycle, FoldersWithSpacesAndNonAsciiNamesReadBackWhole) {
  const char* tmp = getenv("TMPDIR");
  // The name holds spaces, double quotes and non-ASCII letters on purpose, and the process id
  // keeps runs at the same time apart.
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/emulator dir \"é ü\" " + std::to_string(getpid());
  ASSERT_TRUE(std::filesystem::create_directories(base));
  {
    // Declared before the harness so that it is destroyed after it: TMPDIR keeps its changed value
    // for the harness's whole life, the restart included. The block ends before the folder is
    // removed.
    CScopedEnv env("TMPDIR", base);
    CEmulatorHarness emu;
    ASSERT_TRUE(emu.Running()) << emu.Error();
    EXPECT_EQ(emu.DataDir().rfind(base + "/", 0), 0u) << emu.DataDir();
    EXPECT_TRUE(std::filesystem::is_directory(emu.DataDir() + "/tmp")) << emu.DataDir();
    EXPECT_EQ(emu.CaFile().rfind(base + "/", 0), 0u) << emu.CaFile();
    EXPECT_NE(ReadFile(emu.CaFile()).find("BEGIN CERTIFICATE"), std::string::npos) << emu.CaFile();
    EXPECT_EQ(emu.BaseUrl(), "https://127.0.0.1:" + std::to_string(emu.Port()));
    // The CA verifies the emulator's certificate and the control API takes the token.
    ASSERT_TRUE(emu.CreateAccount("eve@example.com", "Eve", "pw"));
    std::string id = emu.PutFile("eve@example.com", "é.pdf", "%PDF-1.4 é");
    EXPECT_EQ(emu.FileContent(id), "%PDF-1.4 é");
    EXPECT_EQ(emu.Get("/drive/v2/about").status, 401);
    EXPECT_EQ(emu.Stop(), 0);
    ASSERT_TRUE(emu.Restart()) << emu.Error();
    EXPECT_EQ(emu.FileContent(id), "%PDF-1.4 é") << "the same data folder after a restart";
  }
  std::filesystem::remove_all(base);
}

// True while pid names a process that has not ended (a zombie has ended).
bool Alive(pid_t pid) {
  // Reads the process state from Linux's /proc; if there is no such entry, the process is gone and
  // already reaped.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // last ")" is the one to count from. In "12 (a b) Z 1" it is at index 7 and the state letter at
  // 9.
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(EmulatorLifecycle, AnEmulatorEndsWithTheProcessThatStartedIt) {
  int report[2];
  // Close-on-exec keeps a program started by the child from inheriting the pipe. An inherited
  // write end would stay open after the owner's death, and the reader would see no end of file.
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // The test process that starts an emulator and then dies without
    // running any destructor, as one killed by a time-out does.
    close(report[0]);
    CEmulatorHarness emu;
    // The report is two lines, process id and data folder, or just "0" when the start failed; the
    // parent's loop stops on either form.
    std::string line = emu.Running() ? std::to_string(emu.Pid()) + "\n" + emu.DataDir() + "\n" : "0\n";
    // _exit leaves at once, without the test framework's exit handlers running a second time in
    // the forked copy.
    if (write(report[1], line.data(), line.size()) < 0) _exit(1);
    // pause returns after a handled signal, hence the loop; the child stays here until it is
    // killed.
    for (;;) pause();
  }
  // The parent must give up its own write end, or read would not report end of file if the child
  // died early.
  close(report[1]);
  std::string text;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::count(text.begin(), text.end(), '\n') < 2 && text != "0\n" &&
         std::chrono::steady_clock::now() < limit) {
    pollfd p{report[0], POLLIN, 0};
    // Waiting in steps of 100 ms lets the loop look at its 60 s limit again while nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(report[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(report[0]);
  // SIGKILL cannot be caught, so the harness in the child gets no chance to stop its emulator. The
  // emulator has to notice by itself.
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  std::istringstream lines(text);
  pid_t emulator = 0;
  std::string dataDir;
  lines >> emulator;
  // Skips the newline that the number extraction leaves behind; without this getline would return
  // an empty folder name.
  lines.ignore(1);
  std::getline(lines, dataDir);
  ASSERT_GT(emulator, 0) << "the emulator did not start: " << text;

  bool gone = false;
  // Up to 3000 waits of 10 ms, so about 30 s before the emulator counts as left over.
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = !Alive(emulator);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "cloud-emulator " << emulator << " outlived the process that started it";
  if (!gone) kill(emulator, SIGKILL);
  // The killed owner left its temporary folder behind.
  if (!dataDir.empty()) std::filesystem::remove_all(std::filesystem::path(dataDir).parent_path());
}

TEST(EmulatorLifecycle, ContentTokensAndCertificatesSurviveARestart) {
  CEmulatorHarness emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  ASSERT_TRUE(emu.CreateAccount("kay@example.com", "Kay", "pw"));
  ASSERT_TRUE(emu.RegisterClient("cid", "secret", {"https://app.example"}));
  CMintedToken token = emu.MintToken("kay@example.com", "cid");
  std::string folder = emu.PutFolder("kay@example.com", "Kept");
  std::string id = emu.PutFile("kay@example.com", "kept.pdf", "%PDF-1.4 kept", folder);
  std::string ca = ReadFile(emu.CaFile());

  EXPECT_EQ(emu.Stop(), 0);  // SIGTERM ends it cleanly
  ASSERT_TRUE(emu.Restart()) << emu.Error();
  // The same CA after the restart means a client that trusted the first one can go on without
  // loading it again.
  EXPECT_EQ(ReadFile(emu.CaFile()), ca);
  CHttpReply content = emu.Get("/drive/v2/files/" + id + "?alt=media", {"Authorization: Bearer " + token.accessToken});
  EXPECT_EQ(content.status, 200);
  EXPECT_EQ(content.body, "%PDF-1.4 kept");
  EXPECT_EQ(ChildTitles(emu, token.accessToken, folder), (std::vector<std::string>{"kept.pdf"}));
  // This exchange needs both the registered client and the refresh token, so it shows that the two
  // were kept.
  CHttpReply refresh = emu.Call({"POST", "/token", {"Content-Type: application/x-www-form-urlencoded"},
                                 "grant_type=refresh_token&client_id=cid&client_secret=secret&refresh_token=" +
                                     token.refreshToken});
  EXPECT_EQ(refresh.status, 200) << refresh.body;
}

// Sends part of an upload over plain HTTP and leaves the connection hanging.
int StartPartialUpload(int port, const std::string& path, const std::string& token, size_t announced,
                       size_t sent) {
  // Returns the open descriptor, which the caller must close, or -1 if the connection failed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  std::string head = "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                     "\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n";
  std::string body(sent, 'n');
  std::string all = head + body;
  size_t done = 0;
  while (done < all.size()) {
    // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return fd;
}

// Gives -1 for a missing folder or one without visible files, and 0 when the files there are all
// empty, so "> 0" means that some bytes have been written.
long long LargestFileIn(const std::string& dir) {
  long long largest = -1;
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // A file that disappears between readdir and stat is simply passed over.
    if (stat((dir + "/" + e->d_name).c_str(), &st) == 0) largest = std::max<long long>(largest, st.st_size);
  }
  closedir(d);
  return largest;
}

TEST(EmulatorLifecycle, KilledMidUploadKeepsTheOldContent) {
  CEmulatorHarness::COptions options;
  // Plain HTTP, because the partial upload is written to a bare socket without TLS.
  options.http = true;
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  EXPECT_EQ(emu.BaseUrl().rfind("http://127.0.0.1:", 0), 0u);
  ASSERT_TRUE(emu.CreateAccount("lin@example.com", "Lin", "pw"));
  std::string token = emu.MintToken("lin@example.com", "c").accessToken;
  std::string id = emu.PutFile("lin@example.com", "doc.pdf", "old content");
  ASSERT_EQ(emu.Get("/drive/v2/about", {"Authorization: Bearer " + token}).status, 200);

  // Announces 4 MiB but sends 1 MiB, so the request cannot complete while the connection hangs.
  int fd = StartPartialUpload(emu.Port(), "/upload/drive/v2/files/" + id + "?uploadType=media", token,
                              4u << 20, 1u << 20);
  ASSERT_GE(fd, 0);
  // Bounded wait until the emulator has part of the body on disk.
  bool receiving = false;
  for (int i = 0; i < 500 && !receiving; ++i) {
    receiving = LargestFileIn(emu.DataDir() + "/tmp") > 0;
    if (!receiving) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(receiving);
  // Killed while the connection is still open. Closing fd first would let the emulator see the
  // broken upload and tidy up before it dies, which is a different case.
  emu.Kill();
  close(fd);

  ASSERT_TRUE(emu.Restart()) << emu.Error();
  EXPECT_EQ(emu.FileContent(id), "old content");
  CHttpReply meta = emu.Get("/drive/v2/files/" + id, {"Authorization: Bearer " + token});
  // "old content" is 11 bytes long, so the recorded size still belongs to the old content.
  EXPECT_EQ(JsonAt(ParseJson(meta.body).get(), "fileSize"), "11");
  EXPECT_EQ(LargestFileIn(emu.DataDir() + "/tmp"), -1);  // leftovers are cleared on start
}

TEST(EmulatorLifecycle, CommandLineRegistersClientsAndSetsTokenLifetime) {
  CEmulatorHarness::COptions options;
  // The client argument is id, secret and then one or more redirect addresses, separated by
  // commas; both addresses are tried below.
  options.extraArgs = {"--client", "cli-client,cli-secret,https://one.example,https://two.example",
                       "--token-lifetime", "120"};
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  for (const char* redirect : {"https://one.example", "https://two.example"}) {
    CHttpReply page = emu.Get(std::string("/o/oauth2/auth?client_id=cli-client&redirect_uri=") + redirect +
                              "&scope=https://www.googleapis.com/auth/drive&response_type=code");
    EXPECT_EQ(page.status, 200) << redirect;
  }
  ASSERT_TRUE(emu.CreateAccount("ida@example.com", "Ida", "pw"));
  CHttpReply minted = emu.PostJson("/_emulator/token", "{\"email\":\"ida@example.com\",\"client_id\":\"cli-client\"}");
  EXPECT_EQ(JsonAt(ParseJson(minted.body).get(), "expires_in"), "120");
  std::string token = JsonAt(ParseJson(minted.body).get(), "access_token");
  // 119 s stays below the lifetime of 120; the further 2 s below make 121 and pass it.
  ASSERT_TRUE(emu.AdvanceClock(119));
  EXPECT_EQ(emu.Get("/drive/v2/about", {"Authorization: Bearer " + token}).status, 200);
  ASSERT_TRUE(emu.AdvanceClock(2));
  EXPECT_EQ(emu.Get("/drive/v2/about", {"Authorization: Bearer " + token}).status, 401);
}

TEST(EmulatorLifecycle, BadCommandLinesStopWithUsage) {
  // A port above 65535, an unknown option, and a client without secret and redirect address.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "99999"},
                                        std::vector<std::string>{"--no-such-option"},
                                        std::vector<std::string>{"--client", "only-an-id"}}) {
    CEmulatorHarness::COptions options;
    options.extraArgs = args;
    CEmulatorHarness emu(options);
    EXPECT_FALSE(emu.Running()) << args[0];
  }
}

TEST(EmulatorLifecycle, ResetEmptiesEverything) {
  CEmulatorHarness emu;
  ASSERT_TRUE(emu.Running()) << emu.Error();
  ASSERT_TRUE(emu.CreateAccount("max@example.com", "Max", "pw"));
  std::string token = emu.MintToken("max@example.com", "c").accessToken;
  std::string id = emu.PutFile("max@example.com", "x.pdf", "x");
  ASSERT_TRUE(emu.Reset());
  EXPECT_TRUE(emu.Requests().empty());
  EXPECT_EQ(emu.Get("/drive/v2/about", {"Authorization: Bearer " + token}).status, 401);
  // The file held "x" before the reset, so the empty string means the content is gone.
  EXPECT_EQ(emu.FileContent(id), "");
  // Creating the address again succeeds only because the account no longer exists.
  EXPECT_TRUE(emu.CreateAccount("max@example.com", "Max", "pw"));
}

}  // namespace
}  // namespace drivetest
