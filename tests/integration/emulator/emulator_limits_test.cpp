// Bounds a hostile or slow peer cannot break: the size of request heads and
// bodies, what the request log keeps, slow connections, and who may call
// the control API.
#include "emulator_test_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace drivetest {
namespace {

using Clock = std::chrono::steady_clock;

// A raw TCP connection to the emulator, for requests curl would not send.
class CRawConnection {
 public:
  // A failed connect leaves fd_ at -1, so tests check Open() before they send or read.
  explicit CRawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~CRawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
  // the number had been given to another socket.
  CRawConnection(const CRawConnection&) = delete;
  CRawConnection& operator=(const CRawConnection&) = delete;

  bool Open() const { return fd_ >= 0; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL matters here because the emulator is expected to close some of these
      // connections while a test is still sending; that comes back as false instead of ending the
      // process.
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything the emulator sends until it closes, within a bounded wait.
  // ended says whether the close was seen.
  std::string ReadUntilClosed(int timeoutMs, bool& ended) {
    std::string out;
    ended = false;
    auto limit = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < limit) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count());
      // The time left is rounded down to whole milliseconds and can reach 0, so at least 1 ms is
      // waited. A timeout or an interrupted poll goes back to the check of the limit.
      if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and a negative result an error such as a reset; both count as ended,
      // and what arrived before is still returned.
      if (n <= 0) {
        ended = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

int StatusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return atoi(response.c_str() + 9);
}

class LimitsTest : public EmulatorTest {};

TEST_F(LimitsTest, OversizedHeadsAreRefusedWith431) {
  std::string token = AccessToken();
  std::vector<std::string> manyFields, oneLargeField, manyLargeFields;
  // 300 short fields come to only a few KiB, so this case is about the number of fields and not
  // their size.
  for (int i = 0; i < 300; ++i) manyFields.push_back("X-Field-" + std::to_string(i) + ": v");
  oneLargeField.push_back("X-Large: " + std::string(100 * 1024, 'L'));
  // 90 fields of 4000 bytes are about 360,000 bytes together, though each is far smaller than the
  // single large field and there are fewer than 300. This tests the sum.
  for (int i = 0; i < 90; ++i) manyLargeFields.push_back("X-Part-" + std::to_string(i) + ": " + std::string(4000, 'p'));
  struct Case {
    const char* what;
    std::vector<std::string> headers;
  } cases[] = {
      {"300 fields", manyFields},
      {"one field of 100 KiB", oneLargeField},
      {"90 fields of 4000 bytes", manyLargeFields},
  };
  for (auto& c : cases) {
    c.headers.push_back("Authorization: Bearer " + token);
    CHttpReply r = emu_->Get("/drive/v2/about", c.headers);
    EXPECT_EQ(r.status, 431) << c.what << ": " << r.curlError << r.body;
    EXPECT_EQ(r.Header("Connection"), "close") << c.what;
  }
  // Within the bounds the same request is answered.
  EXPECT_EQ(DriveGet("/drive/v2/about", token).status, 200);
}

TEST_F(LimitsTest, TheRequestLogKeepsNoCredentialAndCutsLongValues) {
  std::string token = AccessToken();
  std::string longValue(5000, 'v');
  // Empties the log first, so that the two requests below are exactly entries 0 and 1.
  ASSERT_TRUE(emu_->ClearRequests());
  ASSERT_EQ(emu_->Get("/drive/v2/about", {"Authorization: Bearer " + token, "X-Long: " + longValue}).status, 200);
  // The same token under another scheme is refused, yet a refused request is logged too and must
  // not carry the credential either.
  ASSERT_EQ(emu_->Get("/drive/v2/about", {"Authorization: Basic " + token}).status, 401);
  std::vector<CLoggedRequest> log = emu_->Requests();
  ASSERT_EQ(log.size(), 2u);
  // Only the scheme is kept, which still tells a reader how the caller tried to sign in.
  EXPECT_EQ(log[0].headers["Authorization"], "Bearer");
  EXPECT_EQ(log[1].headers["Authorization"], "Basic");
  const std::string& cut = log[0].headers["X-Long"];
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LE(cut.size(), 1024u);
  EXPECT_EQ(longValue.rfind(cut, 0), 0u) << "a cut value is the start of the value";
  for (const auto& r : log)
    for (const auto& [name, value] : r.headers) EXPECT_EQ(value.find(token), std::string::npos) << name;
}

TEST_F(LimitsTest, TheRequestLogIsBoundedInBytes) {
  // 700 requests with about 58 KiB of headers each: far more than the log keeps.
  std::vector<std::string> headers;
  // Each value has 1000 bytes, below the 1024 to which the log cuts long values, so cutting alone
  // cannot keep the total small.
  for (int i = 0; i < 58; ++i) headers.push_back("X-Part-" + std::to_string(i) + ": " + std::string(1000, 'a' + i % 26));
  // 700 requests of at least 58,000 bytes are over 40 million bytes, while the limit checked below
  // is 33,554,432; some entries have to go.
  constexpr int kRequests = 700;
  for (int i = 0; i < kRequests; ++i)
    ASSERT_EQ(emu_->Get("/drive/v2/about?n=" + std::to_string(i), headers).status, 401) << i;
  std::vector<CLoggedRequest> log = emu_->Requests();
  ASSERT_FALSE(log.empty());
  size_t bytes = 0;
  for (const auto& r : log)
    for (const auto& [name, value] : r.headers) bytes += name.size() + value.size();
  EXPECT_LE(bytes, size_t{32} << 20);
  EXPECT_LT(log.size(), static_cast<size_t>(kRequests)) << "the oldest went first";
  // Queries are numbered, so the last entry must be "n=699"; dropping from the wrong end would
  // show here.
  EXPECT_EQ(log.back().query, "n=" + std::to_string(kRequests - 1)) << "the newest stays";
}

TEST_F(LimitsTest, BodiesOutsideUploadsAreBoundedHoweverFramed) {
  std::string token = AccessToken();
  std::string id = emu_->PutFile(kEmail, "big.pdf", "");
  // 17 MiB, or 17,825,792 bytes. The same body is refused on the ordinary routes and accepted by
  // the upload route.
  std::string large(17u << 20, '{');
  // A chunked body announces no length, so the emulator can find it too large only by counting
  // what arrives; the sized case gives the length in its head. Both must end the same way.
  struct Case {
    const char* what;
    std::string method, url;
    std::vector<std::string> headers;
    long status;
  } cases[] = {
      {"chunked metadata", "POST", "/drive/v2/files", {"Content-Type: application/json", "Transfer-Encoding: chunked"}, 413},
      {"sized metadata", "POST", "/drive/v2/files", {"Content-Type: application/json"}, 413},
      {"chunked token form", "POST", "/token", {"Content-Type: application/x-www-form-urlencoded", "Transfer-Encoding: chunked"}, 413},
      {"chunked SOAP", "POST", "/_vti_bin/Webs.asmx", {"Content-Type: text/xml", "Transfer-Encoding: chunked"}, 413},
      {"chunked upload", "PUT", "/upload/drive/v2/files/" + id + "?uploadType=media", {"Transfer-Encoding: chunked"}, 200},
  };
  for (auto& c : cases) {
    c.headers.push_back("Authorization: Bearer " + token);
    CHttpReply r = Send(c.method, c.url, c.headers, large);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.curlError;
  }
  // The status alone would not show a shortened file, so the stored length is compared as well.
  EXPECT_EQ(emu_->FileContent(id).size(), large.size()) << "the upload arrived whole";
  EXPECT_EQ(DriveGet("/drive/v2/about", token).status, 200);
}

TEST_F(LimitsTest, TheControlApiNeedsTheRunsTokenAndJson) {
  const std::string tokenHeader = "X-Emulator-Token: " + emu_->ControlToken();
  // The token is checked on reads as well as on writes, and a write also needs a JSON content
  // type. A bare "Content-Type:" is curl's way of leaving the header out.
  struct Case {
    const char* what;
    std::string method, path;
    std::vector<std::string> headers;
    std::string body;
    long status;
  } cases[] = {
      {"no token", "POST", "/_emulator/reset", {"Content-Type: application/json"}, "{}", 403},
      {"another token", "POST", "/_emulator/reset", {"Content-Type: application/json", "X-Emulator-Token: guess"}, "{}", 403},
      {"no token on a read", "GET", "/_emulator/requests", {}, "", 403},
      {"a form post", "POST", "/_emulator/reset", {tokenHeader, "Content-Type: text/plain"}, "{}", 415},
      {"no content type", "POST", "/_emulator/reset", {tokenHeader, "Content-Type:"}, "{}", 415},
      {"an empty form post", "POST", "/_emulator/reset", {tokenHeader, "Content-Type: application/x-www-form-urlencoded"}, "", 415},
      {"a browser preflight", "OPTIONS", "/_emulator/reset", {"Origin: https://page.example", "Access-Control-Request-Method: POST"}, "", 403},
      {"token as a bearer", "GET", "/_emulator/faults", {"Authorization: Bearer " + emu_->ControlToken()}, "", 200},
      {"token and JSON", "GET", "/_emulator/faults", {tokenHeader}, "", 200},
  };
  for (const auto& c : cases) {
    CHttpCall call;
    call.method = c.method;
    call.url = c.path;
    call.headers = c.headers;
    call.headers.push_back("Origin: https://page.example");
    call.body = c.body;
    // Keeps the harness from adding its own control token, so each row sends only the credentials
    // it lists.
    call.sendControlToken = false;
    CHttpReply r = emu_->Call(call);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // Checked for accepted calls too. Without such headers a browser does not let a script from
    // another origin read the answer.
    for (const auto& [name, value] : r.headers)
      EXPECT_NE(name.rfind("access-control-", 0), 0u) << c.what << ": " << name;
  }
  // None of the refused resets took effect: the account is still there.
  EXPECT_FALSE(emu_->CreateAccount(kEmail, kName, kPassword)) << "409: it exists";
}

// Many connections that send nothing, or their request a byte at a time,
// while a test asks the control API something. More of them than the
// emulator has workers.
struct CSlowCase {
  const char* what;
  bool http;
  std::string atOnce;   // sent at once
  std::string drip;     // then this, a byte at a time; both empty: nothing is sent
  bool serviceAnswers;  // a service request is answered meanwhile too
};

// Lets the test framework print a failing case by its short text instead of its long request
// strings.
void PrintTo(const CSlowCase& c, std::ostream* os) { *os << c.what; }

class SlowClientsTest : public ::testing::TestWithParam<CSlowCase> {};

TEST_P(SlowClientsTest, LeaveTheControlApiAnswering) {
  const CSlowCase& c = GetParam();
  CEmulatorHarness::COptions options;
  options.http = c.http;
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // With 80 connections against 64 workers, an emulator that gave each slow connection a worker
  // would have none left to answer with.
  constexpr int kConnections = 80;  // the emulator has 64 service workers
  std::vector<std::unique_ptr<CRawConnection>> slow;
  for (int i = 0; i < kConnections; ++i) {
    slow.push_back(std::make_unique<CRawConnection>(emu.Port()));
    ASSERT_TRUE(slow.back()->Open()) << i;
    // An empty atOnce sends nothing and still returns true, so the silent case passes through here
    // too.
    ASSERT_TRUE(slow.back()->Send(c.atOnce));
  }
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    // Each round sends one byte on all the connections and then waits about 200 ms. The dripped
    // strings have at least 400 bytes, so they last 80 s or more, longer than the two 20 s calls
    // below together.
    for (size_t at = 0; !done && at < c.drip.size(); ++at) {
      // The result is ignored, since the emulator may drop a slow connection while the test runs.
      for (auto& conn : slow) conn->Send(c.drip.substr(at, 1));
      // The pause is cut into 20 ms steps so that the thread notices done quickly and join does
      // not wait long.
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  CHttpCall control;
  control.url = "/_emulator/faults";
  control.timeoutMs = 20000;
  CHttpReply answered = emu.Call(control);
  CHttpCall service;
  service.url = "/drive/v2/about";
  service.timeoutMs = 20000;
  CHttpReply served = c.serviceAnswers ? emu.Call(service) : CHttpReply{};
  // The thread uses slow and done by reference, so it must be joined before slow is cleared. No
  // ASSERT may stand between its start and the join: leaving the function with a running thread
  // would end the whole program.
  done = true;
  dripper.join();
  EXPECT_EQ(answered.status, 200) << c.what << ": " << answered.curlError;
  if (c.serviceAnswers) {
    // The call carries no access token, so 401 is the normal answer and proves that a service
    // request got through.
    EXPECT_EQ(served.status, 401) << c.what << ": " << served.curlError;
  }
  // The connections are closed before the stop, so the exit code is taken with the slow clients
  // gone.
  slow.clear();
  EXPECT_EQ(emu.Stop(), 0);
}

// A complete request once its last byte has arrived; the 400 filler bytes only make it long enough
// to last through the test.
const std::string kSlowHead = "GET /drive/v2/about HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " +
                              std::string(400, 'f') + "\r\n\r\n";
// Announces 400 bytes of body, the length of the spaces that the tests drip after it.
const std::string kSlowPostHead =
    "POST /drive/v2/files HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: 400\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, SlowClientsTest,
    ::testing::Values(CSlowCase{"silent TLS connections", false, "", "", true},
                      CSlowCase{"heads a byte at a time", true, "", kSlowHead, true},
                      CSlowCase{"bodies a byte at a time", true, kSlowPostHead, std::string(400, ' '), false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the rest is dropped: "heads a
      // byte at a time" becomes "headsabyteatatime".
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// More idle connections than the emulator holds: the ones that waited
// longest are closed at once (not when their idle time runs out), and a new
// client still gets in.
TEST(EmulatorConnections, ACrowdOfIdleConnectionsPushesOutTheOldestNotNewClients) {
  CEmulatorHarness::COptions options;
  options.http = true;
  // Idle time is set far beyond the test's own limit, so a close seen here can only come from the
  // crowd.
  options.extraArgs = {"--idle-timeout", "300", "--max-waiting", "16"};
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  constexpr int kCrowd = 40;
  std::vector<std::unique_ptr<CRawConnection>> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<CRawConnection>(emu.Port()));
    ASSERT_TRUE(crowd.back()->Open()) << i;
  }
  // The first 24 are pushed out by the later ones; 300 s of idle time would
  // keep them all.
  auto limit = Clock::now() + std::chrono::seconds(20);
  // 40 connections less the 16 that may wait leave 24 to be pushed out. They are checked from the
  // oldest on, in the order they were opened.
  for (int i = 0; i < kCrowd - 16; ++i) {
    bool ended = false;
    // The 20 s are shared by all the connections and not granted to each. Once they are used up,
    // the remaining ones still get 1 ms to show a close that has already happened.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count());
    crowd[i]->ReadUntilClosed(std::max(left, 1), ended);
    EXPECT_TRUE(ended) << "connection " << i << " is still held";
  }
  EXPECT_EQ(emu.Get("/_emulator/faults").status, 200);
  EXPECT_EQ(emu.Get("/drive/v2/about").status, 401);
}

TEST(EmulatorDeadlines, SlowRequestsEndAtTheirDeadline) {
  CEmulatorHarness::COptions options;
  options.http = true;
  options.extraArgs = {"--idle-timeout", "1", "--head-timeout", "1", "--body-timeout", "1"};
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // The drips last about 200 s for the head and 40 s for the body at 100 ms a byte, both beyond
  // the 30 s the test waits. A deadline that started anew with each byte would not fire in that
  // time.
  struct Case {
    const char* what;
    std::string head;   // sent at once
    std::string drip;   // then a byte at a time, for longer than the deadline
    int status;         // what the emulator answers before it closes; 0 for nothing
  } cases[] = {
      {"idle", "", "", 0},
      {"head", "GET /drive/v2/about HTTP/1.1\r\n", std::string(2000, 'x'), 408},
      {"body", kSlowPostHead, std::string(400, ' '), 408},
  };
  for (const auto& c : cases) {
    CRawConnection conn(emu.Port());
    ASSERT_TRUE(conn.Open());
    ASSERT_TRUE(conn.Send(c.head));
    std::atomic<bool> done{false};
    std::thread dripper([&] {
      for (size_t at = 0; !done && at < c.drip.size(); ++at) {
        // Stops once the emulator has closed the connection, the expected end for the head and
        // body cases.
        if (!conn.Send(c.drip.substr(at, 1))) break;
        for (int i = 0; i < 5 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    bool ended = false;
    // Reads on this thread while the other one sends on the same socket; the two directions do not
    // disturb each other.
    std::string answer = conn.ReadUntilClosed(30000, ended);
    // Set before the join so that the sender stops within a step even if the emulator did not
    // close.
    done = true;
    dripper.join();
    EXPECT_TRUE(ended) << c.what << " was still open after 30 s";
    EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer;
  }
  EXPECT_EQ(emu.Get("/drive/v2/about").status, 401) << "the emulator still answers";
}

// Two requests sent at once: the second is answered from what already
// arrived with the first, and the connection ends as soon as its answer is
// cut short (a truncation fault), with nothing else going on to wake the
// emulator.
TEST(EmulatorConnections, PipelinedRequestsAreAnsweredAndACutAnswerEndsTheConnection) {
  CEmulatorHarness::COptions options;
  options.http = true;
  CEmulatorHarness emu(options);
  ASSERT_TRUE(emu.Running()) << emu.Error();
  // The pattern matches the second request of each round but not the first, so only the second
  // answer is cut. The count of 5 gives one fault to each of the five rounds.
  ASSERT_TRUE(emu.InjectFault(CEmuFault::On("*", "/drive/v2/files/*").TruncateAfter(10).Count(5)));
  for (int round = 0; round < 5; ++round) {
    CRawConnection conn(emu.Port());
    ASSERT_TRUE(conn.Open());
    // Neither request asks for the connection to be closed, so the close seen below has to follow
    // from the cut answer.
    ASSERT_TRUE(conn.Send("GET /drive/v2/about HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                          "GET /drive/v2/files/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    bool ended = false;
    std::string answers = conn.ReadUntilClosed(20000, ended);
    EXPECT_TRUE(ended) << "round " << round << ": the connection stayed open";
    size_t first = answers.find("HTTP/1.1 401");
    EXPECT_NE(first, std::string::npos) << answers;
    // Searches on from just past the first match, so one answer cannot count twice. If there was
    // no first match, npos + 1 wraps to 0 and this search fails as well.
    EXPECT_NE(answers.find("HTTP/1.1 401", first + 1), std::string::npos) << answers;
  }
}

}  // namespace
}  // namespace drivetest
