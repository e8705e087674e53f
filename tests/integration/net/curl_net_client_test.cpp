// The libcurl client against servers started here on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <openssl/evp.h>
#include <thread>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "test_pki.h"
#include "test_server.h"

using namespace net;
using nettest::CCertOrder;
using nettest::CTestServer;

namespace {

// Deterministic bytes, different at every offset modulo a prime, so a lost,
// doubled or reordered piece shows.
std::string Pattern(std::size_t size, unsigned seed = 7) {
  // The same seed gives the same bytes, so a test can rebuild an expected body. The arithmetic
  // wraps at 32 bits: seed 7 gives 7 * 1103515245 + 12345 = 7724619060, which wraps to 3429651764,
  // and its top byte is 204. The top byte is taken because the low bits of such a generator repeat
  // after short periods.
  std::string out(size, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// Holds a test server's handler until the test is done with the request:
// opened by Open, and at the latest as it goes out of scope (declare it after
// the server, so that it opens before the server stops).
class CReleaseGate {
 public:
  ~CReleaseGate() { Open(); }
  void Open() {
    {
      // The flag changes under the mutex so that a waiter cannot check it, miss the notification
      // and then sleep. The lock is released before notify_all, so a woken waiter does not run
      // straight into it.
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Waits until the gate opens or `limit` passed; true when it opened.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a gate that opened before the wait began, which returns true at once,
    // and wake-ups without a reason, which go back to waiting.
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Goes from false to true once and is not reset, so after Open each later Wait returns
  // immediately.
  bool open_ = false;
};

// How reading a body went. A regular end is kNetOk with zeroReads 1; a failure is an error code
// with zeroReads 0. In both cases body keeps what arrived before.
struct CReadOutcome {
  std::string body;
  NetErrorCode error = kNetOk;
  int zeroReads = 0;
};

// Reads until a 0-byte read or an error, in pieces of chunk bytes.
CReadOutcome ReadAll(CNetRequest& request, std::size_t chunk) {
  CReadOutcome out;
  std::vector<char> buffer(chunk);
  // The bound turns a body without an end into a test failure instead of a hang. It leaves ample
  // room: the longest run here reads 307217 bytes one at a time.
  for (int guard = 0; guard < 10'000'000; ++guard) {
    CResult<std::size_t, NetErrorCode> n = request.ReadData(buffer.data(), buffer.size());
    if (!n) {
      out.error = n.code();
      return out;
    }
    if (*n == 0) {
      ++out.zeroReads;
      return out;
    }
    // A count above chunk would mean that the request wrote past the buffer.
    EXPECT_LE(*n, chunk);
    out.body.append(buffer.data(), *n);
  }
  ADD_FAILURE() << "body never ended";
  return out;
}

// The next read reports the end of the body: a 0-byte read, not an error.
void ExpectEnd(CNetRequest& request) {
  // ASSERT_TRUE leaves this helper only, not the calling test; it keeps the failed result from
  // being dereferenced on the next line.
  char buffer[16];
  CResult<std::size_t, NetErrorCode> n = request.ReadData(buffer, sizeof buffer);
  ASSERT_TRUE(n.ok()) << n.code();
  EXPECT_EQ(*n, 0u);
}

// Shares one test CA and one temporary directory among the tests, while Open gives each request a
// session of its own. Tests that need other time-outs, trust or proxies change a copy of Settings
// and use the long form of Open.
class NetClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once before the suite's first test. The CA file has to be written before any call of
    // Settings, which hands its path to the session.
    pki_ = new nettest::CTestPki();
    dir_ = new nettest::CTempDir();
    caFile_ = pki_->WriteCaFile(dir_->Path());
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete dir_;
  }

  CNetSessionSettings Settings(bool trustTestCa = true) const {
    CNetSessionSettings settings;
    settings.userAgent = "NetLayerTest 1.0";
    settings.timeouts = {10000, 10000, 10000};
    // Without this file the client has no reason to trust the test CA, which is how a test gets an
    // unknown issuer.
    if (trustTestCa) settings.extraCaFile = caFile_;
    return settings;
  }

  std::unique_ptr<CNetSession> Session(const CNetSessionSettings& settings) {
    auto session = CurlNetTransport().OpenSession(settings);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. The
    // failure is recorded and a null pointer returned, which Open passes on for the test to check.
    EXPECT_TRUE(session.ok()) << session.code();
    return session.ok() ? std::move(*session) : nullptr;
  }

  // Opens verb/path on host:port in a new session, as the request engine does.
  std::unique_ptr<CNetRequest> Open(const std::string& host, int port, const std::string& verb,
                                    const std::string& path, bool secure, const CNetSessionSettings& settings) {
    // The session is a local that ends when Open returns, while the caller goes on using the
    // request. A request therefore has to work after its session is gone.
    auto session = Session(settings);
    if (!session) return nullptr;
    auto connection = session->Connect(host, static_cast<std::uint16_t>(port));
    EXPECT_TRUE(connection.ok()) << connection.code();
    if (!connection) return nullptr;
    // The flags are alternatives here: a secure request carries no refresh flag, and a plain one
    // carries nothing else.
    auto request = (*connection)->OpenRequest(verb, path, secure ? kNetFlagSecure : kNetFlagRefresh);
    EXPECT_TRUE(request.ok()) << request.code();
    return request.ok() ? std::move(*request) : nullptr;
  }

  std::unique_ptr<CNetRequest> Open(int port, const std::string& verb, const std::string& path, bool secure) {
    return Open("127.0.0.1", port, verb, path, secure, Settings());
  }

  // Valid for both the name and the address of the loopback, so a test may connect to either
  // without a name mismatch.
  static nettest::CIssued GoodIdentity() { return pki_->Issue({{"localhost"}, {"127.0.0.1"}}); }

  static nettest::CTestPki* pki_;
  static nettest::CTempDir* dir_;
  static std::string caFile_;
};

nettest::CTestPki* NetClientTest::pki_ = nullptr;
nettest::CTempDir* NetClientTest::dir_ = nullptr;
std::string NetClientTest::caFile_;

TEST_F(NetClientTest, BodiesArePulledInTheCallersChunks) {
  // Neither size is a multiple of 1024, so at least one read in the 1024-byte cases has to return
  // less than was asked for without ending the body.
  const std::string fixed = Pattern(300 * 1024 + 17, 1);
  const std::string chunked = Pattern(200 * 1024 + 3, 2);
  // Declared after the strings its handlers capture by reference, so it is destroyed before them.
  CTestServer server(GoodIdentity());
  server.Http().Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(fixed, "application/octet-stream");
  });
  // The first piece is shorter than a typical read: it must not end the body.
  server.Http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the number of bytes written so far. Calling done sends
      // the closing chunk, which marks a complete body.
      if (offset >= chunked.size()) {
        sink.done();
        return true;
      }
      // The pieces vary so that their borders do not line up with the caller's reads: 700 bytes at
      // offset 0, then 5000 + 700 = 5700 at offset 700, then 5000 + 6400 % 3000 = 5400 at offset
      // 6400.
      std::size_t piece = offset == 0 ? 700 : 5000 + offset % 3000;
      piece = std::min(piece, chunked.size() - offset);
      sink.write(chunked.data() + offset, piece);
      return true;
    });
  });
  int port = server.Start();

  struct Case {
    const char* path;
    const std::string* expected;
    // A chunk of 1 asks for far less than arrives at once, so the rest must be kept between calls;
    // 100000 asks for more than any one piece the server writes.
    std::size_t chunk;
    bool hasLength;
  } cases[] = {{"/fixed", &fixed, 1024, true},
               {"/fixed", &fixed, 1, true},
               {"/chunked", &chunked, 1024, false},
               {"/chunked", &chunked, 100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in pieces of " + std::to_string(c.chunk));
    auto request = Open(port, "GET", c.path, true);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    EXPECT_EQ(*request->QueryStatusCode(), 200u);
    auto length = request->QueryContentLength();
    if (c.hasLength) {
      ASSERT_TRUE(length.ok());
      EXPECT_EQ(*length, c.expected->size());
    } else {
      // A chunked answer announces no length, and that is reported as a missing header rather than
      // as a length of 0.
      EXPECT_EQ(length.code(), kNetErrorHeaderNotFound);
    }
    CReadOutcome read = ReadAll(*request, c.chunk);
    EXPECT_EQ(read.error, kNetOk);
    EXPECT_EQ(read.zeroReads, 1);
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not hundreds of kilobytes
    // of binary data.
    EXPECT_TRUE(read.body == *c.expected) << "got " << read.body.size() << " bytes";
    ExpectEnd(*request);  // the end stays the end
  }
}

TEST_F(NetClientTest, UploadIsPushedInTheCallersChunks) {
  const std::string body = Pattern(1024 * 1024 + 5, 3);
  // The handler runs on the server's threads, so it fills the three vectors under this mutex and
  // the test takes it too before looking at them.
  std::mutex mutex;
  std::vector<std::string> received;
  std::vector<std::string> lengths;
  std::vector<bool> typed;
  CTestServer server(GoodIdentity());
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(req.body);
    // libcurl adds a form content type to a POST by itself unless told otherwise, so its absence
    // has to be checked.
    typed.push_back(req.has_header("Content-Type"));
    lengths.push_back(req.get_header_value("Content-Length"));
    res.status = 201;
    res.set_content("stored", "text/plain");
  };
  server.Http().Put("/upload", record);
  server.Http().Post("/upload", record);
  int port = server.Start();

  struct Case {
    const char* verb;
    std::size_t firstPart;  // given to Send, the rest written
    // The 0 in the third case is harmless because Send already gets the whole body and the write
    // loop does not run; with any bytes left it would never advance. In the second case 1048581 -
    // 100 bytes go out as 1349 pieces of 777 and a last one of 308.
    std::size_t chunk;
  } cases[] = {{"PUT", 0, 4096}, {"PUT", 100, 777}, {"POST", body.size(), 0}, {"POST", 0, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " first part " + std::to_string(c.firstPart));
    auto request = Open(port, c.verb, "/upload", true);
    ASSERT_TRUE(request);
    // The second argument is what is handed over now and the third the length of the whole body,
    // which has to be known before the first write.
    ASSERT_TRUE(request->Send(body.data(), c.firstPart, body.size()).ok());
    for (std::size_t offset = c.firstPart; offset < body.size(); offset += c.chunk) {
      std::size_t n = std::min(c.chunk, body.size() - offset);
      auto written = request->WriteData(body.data() + offset, n);
      ASSERT_TRUE(written.ok()) << written.code();
      // A write takes the whole piece or fails, so the loop can advance by the chunk without
      // looking at partial counts.
      ASSERT_EQ(*written, n);
    }
    // Nothing beyond the announced length.
    EXPECT_EQ(request->WriteData("x", 1).code(), kNetErrorIncorrectHandleState);
    ASSERT_TRUE(request->ReceiveResponse().ok());
    EXPECT_EQ(*request->QueryStatusCode(), 201u);
    EXPECT_EQ(ReadAll(*request, 1024).body, "stored");
  }
  std::lock_guard<std::mutex> lock(mutex);
  // Checked before the vectors are indexed. The requests run one after another and each must reach
  // the handler once, so entry i belongs to case i.
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_TRUE(received[i] == body) << "case " << i << ": server got " << received[i].size() << " bytes";
    // The total given to Send arrives as a Content-Length, even when the body is written in many
    // pieces.
    EXPECT_EQ(lengths[i], std::to_string(body.size()));
    EXPECT_FALSE(typed[i]) << "case " << i << " gained a content type the caller never set";
  }
}

TEST_F(NetClientTest, BodyCutShortIsAnErrorNotAnEnd) {
  const std::string body = Pattern(10000, 4);
  // Without an identity the test server speaks plain HTTP, so its requests are opened with secure
  // set to false.
  CTestServer server;
  server.Http().Get("/length", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= 6000) return false;  // hang up after 6000 of 10000
                               // The offset grows by 1000 with each call, so six calls deliver
                               // exactly 6000 bytes and the seventh hangs up.
                               sink.write(body.data() + offset, std::min<std::size_t>(1000, 6000 - offset));
                               return true;
                             });
  });
  server.Http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 6000) return false;  // no closing chunk
      sink.write(body.data() + offset, 1000);
      return true;
    });
  });
  int port = server.Start();
  for (const char* path : {"/length", "/chunked"}) {
    SCOPED_TRACE(path);
    auto request = Open(port, "GET", path, false);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    CReadOutcome read = ReadAll(*request, 1024);
    // A transfer that breaks off is reported with the same code as a connection that could not be
    // made, so this code alone does not tell that nothing was received.
    EXPECT_EQ(read.error, kNetErrorCannotConnect);
    EXPECT_EQ(read.zeroReads, 0);
    // Bytes that arrived before the break are handed out first and the error follows them; none
    // are dropped.
    EXPECT_EQ(read.body, body.substr(0, 6000));
  }
}

TEST_F(NetClientTest, ConnectionFailuresCarryTheirCodes) {
  // Connections to it succeed and the small request fits in the socket buffers, so Send passes and
  // the silence shows in ReceiveResponse.
  nettest::CSilentListener silent;
  struct Case {
    const char* what;
    // Names under .invalid are reserved and do not resolve, so that row does not depend on the
    // network the test runs in.
    std::string host;
    int port;
    bool secure;
    NetErrorCode sendCode;
    // Looked at only when Send succeeded; in the rows where Send fails, kNetOk merely fills the
    // place.
    NetErrorCode receiveCode;
  } cases[] = {
      {"refused port", "127.0.0.1", nettest::UnusedPort(), true, kNetErrorCannotConnect, kNetOk},
      {"unresolvable name", "no-such-host.invalid", 443, true, kNetErrorNameNotResolved, kNetOk},
      {"server that never answers", "127.0.0.1", silent.Port(), false, kNetOk, kNetErrorTimeout},
  };
  CNetSessionSettings settings = Settings();
  // The short limits make the silent server fail within a fraction of a second, while the first
  // value stays long.
  settings.timeouts = {5000, 300, 300};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = Open(c.host, c.port, "GET", "/", c.secure, settings);
    ASSERT_TRUE(request);
    CNetStatus sent = request->Send(nullptr, 0, 0);
    EXPECT_EQ(sent.code(), c.sendCode);
    if (!sent) continue;
    EXPECT_EQ(request->ReceiveResponse().code(), c.receiveCode);
    // After a failed receive there is no answer to ask about, so the query is a state error and
    // not a status of 0.
    EXPECT_EQ(request->QueryStatusCode().code(), kNetErrorIncorrectHandleState);
  }
}

TEST_F(NetClientTest, ServerThatStopsReadingTimesOutTheUpload) {
  nettest::CSilentListener silent;
  CNetSessionSettings settings = Settings();
  settings.timeouts = {5000, 300, 300};
  const std::uint64_t total = 256ull * 1024 * 1024;  // far more than the socket buffers hold
  const std::string piece = Pattern(64 * 1024, 17);
  auto request = Open("127.0.0.1", silent.Port(), "PUT", "/", false, settings);
  ASSERT_TRUE(request);
  // With an empty first part, no body bytes go out yet, so Send succeeds although nobody reads.
  ASSERT_TRUE(request->Send(nullptr, 0, total).ok());
  NetErrorCode failure = kNetOk;
  // The total is 4096 pieces of 64 KiB exactly, so no write goes past the announced length. If no
  // write fails, the loop still ends and the check below reports kNetOk instead of the time-out.
  for (std::uint64_t sent = 0; sent < total && failure == kNetOk; sent += piece.size()) {
    failure = request->WriteData(piece.data(), piece.size()).code();
  }
  EXPECT_EQ(failure, kNetErrorTimeout);
}

// One server per certificate problem; each row says which flags let it pass.
TEST_F(NetClientTest, CertificateProblemsPassOnlyWithTheirIgnoreFlag) {
  struct Server {
    const char* what;
    // The optional third and fourth values set the validity period relative to now: -30 to -1 is
    // already over, -1 to 30 is current. The last one asks for a self-signed certificate.
    CCertOrder order;
    bool trustCa;
    // 0 means that the exact value is not compared, as in the row with two problems; there it only
    // has to be nonzero.
    std::uint32_t detail;    // CertificateErrors() without flags
    std::uint32_t needed;    // the flags that make it pass
  } servers[] = {
      {"issued by an unknown CA", {{"localhost"}, {"127.0.0.1"}}, false, kNetCertInvalidCa, kNetSecurityIgnoreUnknownCa},
      {"self-signed", {{"localhost"}, {"127.0.0.1"}, -1, 30, true}, true, kNetCertInvalidCa,
       kNetSecurityIgnoreUnknownCa},
      {"for another name", {{"other.example"}, {}}, true, kNetCertCnInvalid, kNetSecurityIgnoreCertCnInvalid},
      {"expired", {{"localhost"}, {"127.0.0.1"}, -30, -1}, true, kNetCertDateInvalid,
       kNetSecurityIgnoreCertDateInvalid},
      {"expired and for another name", {{"other.example"}, {}, -30, -1}, true, 0,
       kNetSecurityIgnoreCertDateInvalid | kNetSecurityIgnoreCertCnInvalid},
  };
  // Tried one by one to show that an unrelated flag does not help, and that one flag is not enough
  // for a certificate with two problems.
  const std::uint32_t single[] = {kNetSecurityIgnoreUnknownCa, kNetSecurityIgnoreCertCnInvalid,
                                  kNetSecurityIgnoreCertDateInvalid};
  for (const Server& s : servers) {
    SCOPED_TRACE(s.what);
    CTestServer server(pki_->Issue(s.order));
    server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    int port = server.Start();

    // For a row with one problem the needed flag comes up twice, here and among the single ones.
    // The repeat changes nothing, as each try opens a new request.
    std::vector<std::uint32_t> tries = {0, s.needed, kNetSecurityIgnoreAll};
    for (std::uint32_t flag : single) tries.push_back(flag);
    for (std::uint32_t flags : tries) {
      SCOPED_TRACE("flags " + std::to_string(flags));
      auto request = Open("127.0.0.1", port, "GET", "/", true, Settings(s.trustCa));
      ASSERT_TRUE(request);
      ASSERT_TRUE(request->SetSecurityFlags(flags).ok());
      EXPECT_EQ(*request->QuerySecurityFlags(), flags);
      CNetStatus sent = request->Send(nullptr, 0, 0);
      // All needed bits must be set. For the expired certificate with another name, the date flag
      // alone leaves the name bit missing, so the request must fail; the ignore-all value contains
      // both.
      if ((flags & s.needed) == s.needed) {
        ASSERT_TRUE(sent.ok()) << sent.code();
        ASSERT_TRUE(request->ReceiveResponse().ok());
        EXPECT_EQ(ReadAll(*request, 64).body, "ok");
      } else {
        // The refusal comes from Send, so a rejected server gets no further than that call.
        EXPECT_EQ(sent.code(), kNetErrorSecureFailure);
        EXPECT_NE(request->CertificateErrors(), 0u);
        // The exact value is compared only without flags; tries with the wrong flag just have to
        // report some error.
        if (flags == 0 && s.detail) {
          EXPECT_EQ(request->CertificateErrors(), s.detail);
        }
      }
    }
    // An exception granted to one request leaves nothing behind: a plain
    // request to the same origin is checked again.
    auto plain = Open("127.0.0.1", port, "GET", "/", true, Settings(s.trustCa));
    ASSERT_TRUE(plain);
    // This has to follow the accepted tries: they may leave an open connection to the same port,
    // and reusing it here would skip the check.
    EXPECT_EQ(plain->Send(nullptr, 0, 0).code(), kNetErrorSecureFailure);
  }
}

TEST_F(NetClientTest, TrustedCertificatePassesWithoutFlags) {
  CTestServer server(pki_->Issue({{"localhost"}, {"127.0.0.1"}}));
  server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  int port = server.Start();
  // An address and a name are matched against different entries of the certificate, so both are
  // tried.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto request = Open(host, port, "GET", "/", true, Settings());
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    EXPECT_EQ(ReadAll(*request, 64).body, "ok");
    EXPECT_EQ(request->CertificateErrors(), 0u);
  }
}

TEST_F(NetClientTest, Ipv6LiteralsAreReachedAndChecked) {
  CTestServer server(pki_->Issue({{"localhost"}, {"::1"}}));
  server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("six", "text/plain"); });
  // TryStart reports a failed start by its return value, which lets a machine without IPv6 skip
  // the test rather than fail it.
  int port = server.TryStart("::1");
  if (port <= 0) GTEST_SKIP() << "no IPv6 loopback";
  // Brackets belong to the URL notation and not to the address, so both spellings must connect and
  // match the same certificate entry.
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    auto request = Open(host, port, "GET", "/", true, Settings());
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    EXPECT_EQ(ReadAll(*request, 64).body, "six");
  }
}

TEST_F(NetClientTest, ConnectionsAreReusedAcrossRequestsAndSessions) {
  std::mutex mutex;
  // The client's port tells connections apart: requests that arrive over one connection show the
  // same number.
  std::vector<int> clientPorts;
  CTestServer server(GoodIdentity());
  server.Http().Get("/item", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    clientPorts.push_back(req.remote_port);
    res.set_content("{}", "application/json");
  });
  int port = server.Start();
  for (int i = 0; i < 8; ++i) {
    auto request = Open(port, "GET", "/item", true);  // a new session each time, as the engine does
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    // Reading the body to its end is part of the test, since a connection with unread data cannot
    // simply serve the next request.
    EXPECT_EQ(ReadAll(*request, 1024).body, "{}");
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(clientPorts.size(), 8u);
  // One distinct port for eight requests means one connection. As each request had its own
  // session, connections must be kept somewhere that outlives a session.
  EXPECT_EQ(std::set<int>(clientPorts.begin(), clientPorts.end()).size(), 1u) << "each request opened a connection";
}

TEST_F(NetClientTest, UnauthorizedAnswerOffersItsSchemesAndBasicWorksOverTls) {
  // One handler serves both servers, so the mutex also orders the records of the two.
  std::mutex mutex;
  std::vector<std::string> authorizations;
  auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string auth = req.get_header_value("Authorization");
    authorizations.push_back(auth);
    if (auth == "Basic dXNlcjpww6Q=") {  // user / "pä" in UTF-8
      res.set_content("welcome", "text/plain");
      return;
    }
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer realm=\"api\", error=\"invalid_token\"");
    // Two challenges share this line, and the quoted realm contains a comma. Splitting at every
    // comma would tear the realm apart and yield a scheme that is not there.
    res.set_header("WWW-Authenticate", "Basic realm=\"a, b\", Digest realm=\"x\", nonce=\"n\", qop=\"auth\"");
    res.set_content("denied", "text/plain");
  };
  CTestServer tls(GoodIdentity());
  tls.Http().Get("/private", handler);
  int tlsPort = tls.Start();
  CTestServer plain;
  plain.Http().Get("/private", handler);
  int plainPort = plain.Start();

  auto request = Open(tlsPort, "GET", "/private", true);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryStatusCode(), 401u);
  auto schemes = request->QueryAuthSchemes();
  ASSERT_TRUE(schemes.ok());
  EXPECT_EQ(schemes->supported, kNetAuthBasic | kNetAuthDigest);
  // Bearer comes first in the answer but is not among the supported schemes, so the first usable
  // one is Basic.
  EXPECT_EQ(schemes->firstScheme, kNetAuthBasic);
  EXPECT_EQ(schemes->target, kNetAuthTargetServer);
  // This list keeps the unsupported schemes too, in the order in which the server sent them.
  EXPECT_EQ(schemes->offered, (std::vector<std::string>{"Bearer", "Basic", "Digest"}));

  // The same request sent again with credentials.
  ASSERT_TRUE(request->SetCredentials(kNetAuthTargetServer, kNetAuthBasic, "user", "p\xC3\xA4").ok());
  // The body of the 401 was left unread. Sending again has to discard it, or the read below would
  // return "denied".
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryStatusCode(), 200u);
  EXPECT_EQ(ReadAll(*request, 1024).body, "welcome");

  // Without TLS, Basic is refused before anything is sent.
  auto clear = Open(plainPort, "GET", "/private", false);
  ASSERT_TRUE(clear);
  // The refusal comes from SetCredentials itself. The request stays usable without credentials,
  // which is why the Send after it succeeds and ends in a 401.
  EXPECT_EQ(clear->SetCredentials(kNetAuthTargetServer, kNetAuthBasic, "user", "secret").code(),
            kNetErrorInvalidParameter);
  ASSERT_TRUE(clear->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(clear->ReceiveResponse().ok());
  EXPECT_EQ(*clear->QueryStatusCode(), 401u);

  std::lock_guard<std::mutex> lock(mutex);
  // Three requests in order: TLS without credentials, TLS with them, and the clear one. The last
  // empty entry proves that the refused password did not travel.
  EXPECT_EQ(authorizations, (std::vector<std::string>{"", "Basic dXNlcjpww6Q=", ""}));
}

TEST_F(NetClientTest, RequestLineAndHeadersCannotBeSplit) {
  std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<bool> injected;
  CTestServer server;
  // In this pattern a dot would not match line breaks, and the path under test contains them once
  // the server has decoded it.
  server.Http().Get(R"([\s\S]*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    targets.push_back(req.target);
    injected.push_back(req.has_header("X-Injected"));
    res.set_content("ok", "text/plain");
  });
  int port = server.Start();

  // Pasted as it is, this path would end the request line early, add a header and finish the
  // request, with the rest cut off as a fragment.
  auto request = Open(port, "GET", "/a b\r\nX-Injected: 1\r\n\r\n#frag\xC3\xA9?q=1", false);
  ASSERT_TRUE(request);
  // A carriage return alone, without a line feed, also counts as a line break here, and one bad
  // line makes the call fail.
  EXPECT_EQ(request->AddHeaders("X-Fine: 1\r\nX-Bad: 1\rX-Injected: 1").code(), kNetErrorInvalidParameter);
  // The length comes from the total given to Send; a second value from the caller could contradict
  // it.
  EXPECT_EQ(request->AddHeaders("Content-Length: 1").code(), kNetErrorInvalidParameter);
  EXPECT_EQ(request->AddHeaders("No colon here").code(), kNetErrorInvalidParameter);
  ASSERT_TRUE(request->AddHeaders("X-One: 1\r\nX-Two: 2\r\n").ok());
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(ReadAll(*request, 64).body, "ok");

  auto session = Session(Settings());
  auto connection = session->Connect("127.0.0.1", static_cast<std::uint16_t>(port));
  ASSERT_TRUE(connection.ok());
  // A method containing spaces and a line break would write a request line of its own.
  EXPECT_EQ((*connection)->OpenRequest("GET /x HTTP/1.1\r\n", "/", 0).code(), kNetErrorInvalidParameter);
  // Each of these would change the meaning of a URL if put in as a host: a path, a user part, a
  // header, nothing at all, and brackets around something that is no IPv6 address.
  for (const char* host : {"evil.example/path", "user@host", "host\r\nX: 1", "", "[not-v6]"}) {
    EXPECT_EQ(session->Connect(host, 80).code(), kNetErrorInvalidParameter) << host;
  }

  std::lock_guard<std::mutex> lock(mutex);
  // A single entry shows that the embedded blank line did not start a second request and that the
  // rejected calls sent nothing.
  ASSERT_EQ(targets.size(), 1u);
  // Space becomes %20, CR and LF %0D%0A, # %23, and the two bytes of the accented letter %C3%A9.
  // The question mark stays, so the query still begins there.
  EXPECT_EQ(targets[0], "/a%20b%0D%0AX-Injected:%201%0D%0A%0D%0A%23frag%C3%A9?q=1");
  EXPECT_FALSE(injected[0]);
}

TEST_F(NetClientTest, HeadReportsA64BitLengthWithoutABody) {
  CTestServer server;
  // cpp-httplib would compute the length itself; a raw handler states it.
  server.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", "5000000000");
  });
  int port = server.Start();
  auto request = Open(port, "HEAD", "/big", false);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryStatusCode(), 200u);
  auto length = request->QueryContentLength();
  ASSERT_TRUE(length.ok()) << length.code();
  // The value is above 4294967296, so a length kept in 32 bits would come back as 705032704.
  EXPECT_EQ(*length, 5000000000ull);
  // The read has to end at once instead of waiting for the five billion bytes that the header
  // speaks of.
  ExpectEnd(*request);
}

TEST_F(NetClientTest, ErrorAnswerDuringUploadIsReadNotLost) {
  CTestServer server;
  // A handler with a ContentReader is called before the body is read. This one ignores the reader
  // and answers while the client is still sending.
  server.Http().Put("/full", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    res.status = 507;
    res.set_content("no room", "text/plain");
  });
  int port = server.Start();
  const std::string body = Pattern(4 * 1024 * 1024, 5);
  auto request = Open(port, "PUT", "/full", false);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, body.size()).ok());
  // The body is exactly 1024 pieces of 4096 bytes, so the fixed piece size does not run past its
  // end.
  for (std::size_t offset = 0; offset < body.size(); offset += 4096) {
    auto written = request->WriteData(body.data() + offset, 4096);
    // Writes must go on succeeding after the server has answered. An error here would stop the
    // caller before ReceiveResponse, where the 507 is waiting.
    ASSERT_TRUE(written.ok()) << "at " << offset << ": " << written.code();
  }
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(*request->QueryStatusCode(), 507u);

  // The same when the whole body is the first part of Send.
  auto inline_ = Open(port, "PUT", "/full", false);
  ASSERT_TRUE(inline_);
  ASSERT_TRUE(inline_->Send(body.data(), body.size(), body.size()).ok());
  ASSERT_TRUE(inline_->ReceiveResponse().ok());
  EXPECT_EQ(*inline_->QueryStatusCode(), 507u);
}

}  // namespace

namespace {

TEST_F(NetClientTest, RedirectsStayOnTlsAndKeepTheirBodyRules) {
  CTestServer plain;
  plain.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("clear", "text/plain"); });
  int plainPort = plain.Start();
  // A bearer token given as a header line stays with its host (a redirect
  // from 127.0.0.1 to localhost changes the host).
  std::mutex mutex;
  std::vector<std::string> elsewhere;
  // It has a certificate that is valid for localhost, so the redirect passes the TLS check and the
  // test is about the header alone.
  CTestServer other(GoodIdentity());
  other.Http().Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    elsewhere.push_back(req.get_header_value("Authorization"));
    res.set_content("landed", "text/plain");
  });
  int otherPort = other.Start();
  CTestServer tls(GoodIdentity());
  tls.Http().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://localhost:" + std::to_string(otherPort) + "/landing");
  });
  tls.Http().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort) + "/");
  });
  tls.Http().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here"); });
  tls.Http().Get("/here", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  // A 307 demands the same method with the same body, whereas the default status of set_redirect
  // lets the client go on with a GET.
  tls.Http().Put("/again", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here", 307); });
  int port = tls.Start();

  auto away = Open(port, "GET", "/away", true);
  ASSERT_TRUE(away);
  ASSERT_TRUE(away->AddHeaders("Authorization: Bearer secret-token").ok());
  ASSERT_TRUE(away->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(away->ReceiveResponse().ok());
  EXPECT_EQ(ReadAll(*away, 64).body, "landed");
  {
    std::lock_guard<std::mutex> lock(mutex);
    // "landed" showed that the redirect was followed; the one empty entry shows that it arrived
    // without the token.
    EXPECT_EQ(elsewhere, (std::vector<std::string>{""}));
  }

  auto followed = Open(port, "GET", "/moved", true);
  ASSERT_TRUE(followed);
  ASSERT_TRUE(followed->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(followed->ReceiveResponse().ok());
  // The status is that of the final answer; the redirect in between stays invisible to the caller.
  EXPECT_EQ(*followed->QueryStatusCode(), 200u);
  EXPECT_EQ(ReadAll(*followed, 64).body, "here");

  auto downgraded = Open(port, "GET", "/down", true);
  ASSERT_TRUE(downgraded);
  ASSERT_TRUE(downgraded->Send(nullptr, 0, 0).ok());
  // The plain server is running and would answer, so the failure comes from refusing to leave TLS.
  // It shows here because the redirect arrives after Send is done.
  EXPECT_EQ(downgraded->ReceiveResponse().code(), kNetErrorRedirectFailed);

  // A 307 needs the body again, which went out in the caller's pieces: the
  // caller is told to send the request again.
  const std::string body = Pattern(20000, 9);
  auto replay = Open(port, "PUT", "/again", true);
  ASSERT_TRUE(replay);
  ASSERT_TRUE(replay->Send(nullptr, 0, body.size()).ok());
  ASSERT_TRUE(replay->WriteData(body.data(), body.size()).ok());
  EXPECT_EQ(replay->ReceiveResponse().code(), kNetErrorResendRequest);

  // The same with the whole body given to Send: however fast the 307 comes
  // back, Send took the request and ReceiveResponse reports the outcome.
  auto inlineReplay = Open(port, "PUT", "/again", true);
  ASSERT_TRUE(inlineReplay);
  ASSERT_TRUE(inlineReplay->Send(body.data(), body.size(), body.size()).ok());
  EXPECT_EQ(inlineReplay->ReceiveResponse().code(), kNetErrorResendRequest);
}

// A redirect followed to a server that never answers is a time-out, not an
// answer with the redirect's status.
TEST_F(NetClientTest, SilenceAfterARedirectIsATimeOut) {
  CTestServer server;
  CReleaseGate gate;
  server.Http().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/silent"); });
  server.Http().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    // Far longer than the client's 300 ms. The gate opens when the test leaves, so stopping the
    // server does not have to wait out the 20 seconds.
    gate.Wait(std::chrono::seconds(20));
    res.set_content("late", "text/plain");
  });
  int port = server.Start();
  CNetSessionSettings settings = Settings();
  // Only the last value is short, as it is the wait for an answer that has to run out.
  settings.timeouts = {5000, 5000, 300};
  auto request = Open("127.0.0.1", port, "GET", "/hop", false, settings);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  EXPECT_EQ(request->ReceiveResponse().code(), kNetErrorTimeout);
  // The redirect had a status of its own, which must not be left behind as the result of the
  // failed request.
  EXPECT_FALSE(request->QueryStatusCode().ok());
}

TEST_F(NetClientTest, SilenceInTheMiddleOfABodyTimesOut) {
  CTestServer server;
  CReleaseGate gate;
  server.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      // The first call delivers five bytes; the next one comes with offset 5 and falls silent
      // while the body is still open.
      if (offset == 0) {
        sink.write("first", 5);
        return true;
      }
      gate.Wait(std::chrono::seconds(20));
      return false;
    });
  });
  int port = server.Start();
  CNetSessionSettings settings = Settings();
  settings.timeouts = {5000, 5000, 300};
  auto request = Open("127.0.0.1", port, "GET", "/stall", false, settings);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  CReadOutcome read = ReadAll(*request, 1024);
  // The bytes that came before the silence are delivered, and the time-out follows in a later
  // read.
  EXPECT_EQ(read.body, "first");
  EXPECT_EQ(read.error, kNetErrorTimeout);
}

// A peer that sends one byte of the body every 50 ms keeps the per-wait
// time-outs from firing; the request's own limits still end it. The drip
// stops after 600 bytes (30 s), so a limit that does not work shows as a
// read that succeeded, never as a hang.
TEST_F(NetClientTest, TimeLimitsEndADrippingPeer) {
  CTestServer server;
  CReleaseGate gate;
  server.Http().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 600) {
        sink.done();
        return true;
      }
      // The wait is also the clock. It normally runs out after 50 ms and returns false, so a byte
      // is written; once the gate is open it returns true and the drip stops at once.
      if (offset > 0 && gate.Wait(std::chrono::milliseconds(50))) return false;
      sink.write("x", 1);
      return true;
    });
  });
  int port = server.Start();

  struct Case {
    const char* what;
    // The values are an overall limit, a stall period and the bytes that must move within that
    // period; 0 as a time turns that limit off. At 20 bytes a second the drip moves about 20 bytes
    // in 1000 ms, far below 1024, and about 30 before 1500 ms are over.
    CNetTimeLimits limits;
  } cases[] = {
      {"an overall limit", {1500, 0, 1}},
      {"a stall limit (too little moved)", {0, 1000, 1024}},
  };
  CNetSessionSettings settings = Settings();
  // Long compared with the 50 ms between two bytes, so these cannot be what ends the read.
  settings.timeouts = {5000, 5000, 5000};
  for (const Case& c : cases) {
    auto request = Open("127.0.0.1", port, "GET", "/drip", false, settings);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->SetTimeLimits(c.limits).ok());
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok()) << c.what;
    CReadOutcome read = ReadAll(*request, 1024);
    EXPECT_EQ(read.error, kNetErrorTimeout) << c.what << ": read " << read.body.size() << " bytes";
    // All 600 bytes would mean that the server ended the drip and not the limit.
    EXPECT_LT(read.body.size(), 600u) << c.what;
  }
  // No transfer can move less than 0 bytes, so a stall period with that minimum could not take
  // effect and is refused.
  EXPECT_EQ(Open(port, "GET", "/drip", false)->SetTimeLimits({0, 1000, 0}).code(), kNetErrorInvalidParameter);
}

// Only waiting inside the request's calls counts toward the stall limit: a
// caller that takes longer than the limit between two reads (played here by
// a pause) does not make a flowing transfer look stalled.
TEST_F(NetClientTest, ASlowCallerDoesNotStallATransfer) {
  // The two reads before the pauses take at most 128 KiB of the 3 MiB, so most of the body is
  // still due after them.
  const std::string big = Pattern(3 * 1024 * 1024, 5);
  CTestServer server;
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  int port = server.Start();
  auto request = Open(port, "GET", "/big", false);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->SetTimeLimits({0, 1000, 1024}).ok());
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  std::vector<char> buffer(64 * 1024);
  std::string body;
  for (int pause = 0; pause < 2; ++pause) {
    auto n = request->ReadData(buffer.data(), buffer.size());
    ASSERT_TRUE(n.ok()) << n.code();
    body.append(buffer.data(), *n);
    // 1300 ms is longer than the stall period of 1000 ms, and it is spent outside the request,
    // where nothing can be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  }
  CReadOutcome rest = ReadAll(*request, buffer.size());
  EXPECT_EQ(rest.error, kNetOk);
  // What was read between the pauses and the rest must join without a gap, so the pauses may not
  // lose data either.
  EXPECT_TRUE(body + rest.body == big) << "got " << body.size() + rest.body.size() << " bytes";
}

TEST_F(NetClientTest, AbandonedBodyDoesNotSpoilTheNextRequest) {
  const std::string big = Pattern(2 * 1024 * 1024, 11);
  CTestServer server(GoodIdentity());
  server.Http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.Http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small", "text/plain");
  });
  int port = server.Start();
  {
    // The inner scope destroys the request while almost 2 MiB are still on their way. Were its
    // connection reused as it is, those bytes would be taken for the next answer.
    auto request = Open(port, "GET", "/big", true);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
    ASSERT_TRUE(request->ReceiveResponse().ok());
    char buffer[1000];
    ASSERT_TRUE(request->ReadData(buffer, sizeof buffer).ok());
  }  // closed with most of the body unread
  auto next = Open(port, "GET", "/small", true);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(next->ReceiveResponse().ok());
  EXPECT_EQ(*next->QueryStatusCode(), 200u);
  EXPECT_EQ(ReadAll(*next, 1024).body, "small");
}

TEST_F(NetClientTest, ServerDemandingAClientCertificateReports12044) {
  nettest::CIssued identity = GoodIdentity();
  // Handing SSLServer a store for client CAs makes it demand a client certificate. The store can
  // stay empty, as the client offers none.
  X509_STORE* clientCas = X509_STORE_new();
  httplib::SSLServer https(identity.cert.get(), identity.key.get(), clientCas);
  https.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  // Binding comes before the thread starts, so the port is known and the listener only has to be
  // run.
  int port = https.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { https.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!https.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();

  auto request = Open(port, "GET", "/", true);
  ASSERT_TRUE(request);
  CNetStatus sent = request->Send(nullptr, 0, 0);
  // The refusal can show in either call: under TLS 1.3 the client finishes its handshake before
  // the server has checked for a certificate, while earlier versions fail during the handshake.
  NetErrorCode code = sent ? request->ReceiveResponse().code() : sent.code();
  EXPECT_EQ(code, kNetErrorClientAuthCertNeeded);
  // listen_after_bind returns only after stop, so joining first would wait forever.
  https.stop();
  thread.join();
}

TEST_F(NetClientTest, RequestsGoThroughTheConfiguredProxy) {
  std::mutex mutex;
  std::vector<std::string> targets;
  CTestServer proxy;
  proxy.Http().Get(R"([\s\S]*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    targets.push_back(req.target);
    // A path with /locked plays a proxy that demands a login; other targets are answered as if
    // fetched.
    if (req.target.find("/locked") != std::string::npos) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      return;
    }
    res.set_content("via proxy", "text/plain");
  });
  int proxyPort = proxy.Start();

  CNetSessionSettings settings = Settings();
  settings.proxy.httpProxy = "http://127.0.0.1:" + std::to_string(proxyPort);
  settings.proxy.bypass = "bypassed.invalid";

  // The host cannot be resolved, so an answer can only have come through the proxy.
  auto request = Open("files.invalid", 80, "GET", "/doc?x=1", false, settings);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(request->ReceiveResponse().ok());
  EXPECT_EQ(ReadAll(*request, 64).body, "via proxy");

  auto locked = Open("files.invalid", 80, "GET", "/locked", false, settings);
  ASSERT_TRUE(locked);
  ASSERT_TRUE(locked->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(locked->ReceiveResponse().ok());
  EXPECT_EQ(*locked->QueryStatusCode(), 407u);
  auto schemes = locked->QueryAuthSchemes();
  ASSERT_TRUE(schemes.ok());
  // A 407 concerns the proxy and not the server, so credentials have to be set for this target.
  EXPECT_EQ(schemes->target, kNetAuthTargetProxy);
  EXPECT_EQ(schemes->supported, kNetAuthBasic);

  // An https request goes through a CONNECT tunnel; the proxy's refusal is
  // read like any answer.
  nettest::CFixedReplyServer tunnel(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
      "Proxy-Authenticate: Basic realm=\"tunnel\"\r\nContent-Length: 0\r\n\r\n");
  // Only the proxy for https differs, so the CONNECT reaches the fixed-reply server and is not
  // recorded in targets.
  CNetSessionSettings tunnelled = settings;
  tunnelled.proxy.httpsProxy = "http://127.0.0.1:" + std::to_string(tunnel.Port());
  auto secure = Open("drive.invalid", 443, "GET", "/files", true, tunnelled);
  ASSERT_TRUE(secure);
  ASSERT_TRUE(secure->Send(nullptr, 0, 0).ok());
  ASSERT_TRUE(secure->ReceiveResponse().ok());
  EXPECT_EQ(*secure->QueryStatusCode(), 407u);
  auto offered = secure->QueryAuthSchemes();
  ASSERT_TRUE(offered.ok());
  EXPECT_EQ(offered->target, kNetAuthTargetProxy);
  // The schemes come from two separate header lines and have to be combined.
  EXPECT_EQ(offered->supported, kNetAuthNegotiate | kNetAuthBasic);
  ExpectEnd(*secure);
  ASSERT_FALSE(tunnel.Heads().empty());
  // A search from position 0 that must also match there is a test for the prefix; the other
  // headers of the CONNECT are not compared.
  EXPECT_EQ(tunnel.Heads()[0].rfind("CONNECT drive.invalid:443 HTTP/1.1", 0), 0u) << tunnel.Heads()[0];

  // A bypassed host is reached directly (and here cannot be resolved).
  auto direct = Open("bypassed.invalid", 80, "GET", "/", false, settings);
  ASSERT_TRUE(direct);
  // The same settings sent the other hosts to the proxy. A failure to resolve the name shows that
  // this one was looked up by the client.
  EXPECT_EQ(direct->Send(nullptr, 0, 0).code(), kNetErrorNameNotResolved);

  std::lock_guard<std::mutex> lock(mutex);
  // A proxy gets the whole URL in the request line, here without the default port. The bypassed
  // and the tunnelled request are absent.
  EXPECT_EQ(targets, (std::vector<std::string>{"http://files.invalid/doc?x=1", "http://files.invalid/locked"}));
}

}  // namespace

namespace {

// Gives 32 lowercase hex digits for the 16 bytes of MD5, high half first: 0xA7 becomes "a7".
// Digest hashes this text again, so the case of the letters matters.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

// The parameters of a Digest Authorization header (name="value" or name=value).
std::map<std::string, std::string> DigestParameters(std::string header) {
  std::map<std::string, std::string> out;
  // Another scheme or no header gives an empty map, which the handler takes as a request without
  // an answer.
  if (header.rfind("Digest ", 0) != 0) return out;
  // 7 is the length of "Digest " with its space.
  std::size_t i = 7;
  while (i < header.size()) {
    while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
    std::size_t eq = header.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = header.substr(i, eq - i);
    std::string value;
    i = eq + 1;
    if (i < header.size() && header[i] == '"') {
      // A quoted value runs to the next quote, so commas inside it are kept. Without a closing
      // quote, the value is the rest of the header and the loop ends.
      std::size_t close = header.find('"', i + 1);
      value = header.substr(i + 1, close - i - 1);
      i = close == std::string::npos ? header.size() : close + 1;
    } else {
      // An unquoted value ends at the comma: from "qop=auth, nc=00000001" comes "auth", and the
      // next round skips the comma and the space. The last value has no comma and runs to the end.
      std::size_t comma = header.find(',', i);
      value = header.substr(i, comma - i);
      i = comma == std::string::npos ? header.size() : comma;
    }
    out[name] = value;
  }
  return out;
}

// A server that takes user "u", password "pw" by Digest (qop=auth), as an
// intranet server might, and checks every answer it accepts.
TEST_F(NetClientTest, DigestCredentialsAreAnsweredByTheTransport) {
  std::mutex mutex;
  std::vector<std::string> seen;  // "method none|valid|invalid" per request
  std::vector<std::string> bodies;
  auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    auto p = DigestParameters(req.get_header_value("Authorization"));
    bool valid = false;
    // Looking up a missing name in the map inserts it, so the lookups stay inside this check.
    // Outside it they would make an absent answer look like a given one.
    if (!p.empty()) {
      // The expected response is the MD5 of two hashes joined with the nonce, the counter, the
      // client's nonce and "auth". The first hash covers user, realm and password, the second the
      // method and the URI.
      std::string ha1 = Md5Hex("u:intranet:pw");
      std::string ha2 = Md5Hex(req.method + ":" + p["uri"]);
      valid = p["username"] == "u" && p["nonce"] == "n0nce" &&
              p["response"] == Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    }
    seen.push_back(req.method + (p.empty() ? " none" : valid ? " valid" : " invalid"));
    if (!valid) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Digest realm=\"intranet\", nonce=\"n0nce\", qop=\"auth\", algorithm=MD5");
      return;
    }
    // Bodies are recorded for accepted requests only, so what came with a refused attempt does not
    // count.
    bodies.push_back(req.body);
    res.set_content("inside", "text/plain");
  };
  CTestServer server;
  server.Http().Get("/intranet", handler);
  server.Http().Put("/intranet", handler);
  int port = server.Start();

  for (const char* verb : {"GET", "PUT"}) {
    SCOPED_TRACE(verb);
    const std::string body = std::string(verb) == "PUT" ? Pattern(10000, 13) : std::string();
    auto request = Open(port, verb, "/intranet", false);
    ASSERT_TRUE(request);
    // Sends until accepted, as the request engine does, at most a few times.
    std::uint32_t status = 0;
    // The usual course is a 401, then credentials, then 200. A demand to resend uses up an attempt
    // as well, and the bound keeps a repeated refusal from looping.
    for (int attempt = 0; attempt < 4 && status != 200; ++attempt) {
      ASSERT_TRUE(request->Send(nullptr, 0, body.size()).ok());
      if (!body.empty()) {
        ASSERT_TRUE(request->WriteData(body.data(), body.size()).ok());
      }
      CNetStatus received = request->ReceiveResponse();
      // There is no status to read in this case. The next attempt sends again and writes the body
      // anew from its start.
      if (received.code() == kNetErrorResendRequest) continue;
      ASSERT_TRUE(received.ok()) << received.code();
      status = *request->QueryStatusCode();
      if (status == 401) {
        EXPECT_EQ(request->QueryAuthSchemes()->supported, kNetAuthDigest);
        ASSERT_TRUE(request->SetCredentials(kNetAuthTargetServer, kNetAuthDigest, "u", "pw").ok());
      }
    }
    // Also catches running out of attempts, since the status then is still that of the last
    // refusal or 0.
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadAll(*request, 64).body, "inside");
  }
  std::lock_guard<std::mutex> lock(mutex);
  // Attempts without an answer are not counted, as their number may vary; what matters is one
  // accepted request per verb and no wrong answer.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET valid"), 1) << ::testing::PrintToString(seen);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "PUT valid"), 1) << ::testing::PrintToString(seen);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET invalid") + std::count(seen.begin(), seen.end(), "PUT invalid"), 0);
  // The accepted PUT must carry its full body, although earlier attempts may have sent it already
  // or in part.
  EXPECT_EQ(bodies, (std::vector<std::string>{"", Pattern(10000, 13)}));
}

}  // namespace
