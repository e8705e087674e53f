// The sign-in's building blocks without a user: recognising the redirect
// that carries Google's answer, the PKCE challenge, the authorization
// address, and the loopback listener under well-behaved, hostile and slow
// clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "signin/loopback_listener.h"
#include "signin/oauth_request.h"

namespace {

TEST(RedirectRecognition, OnlyTheRedirectAddressWithAQueryOfItsOwnCounts) {
  constexpr const char* kRedirect = "https://www.example.com";
  // A null pointer means that the parameter is absent, while "" means that it is there without a
  // value, as in "?code=". The first rows show what is forgiven: the case of the host, the default
  // port 443 written out, a missing slash before the query, and a repeated parameter, of which the
  // first counts.
  struct Case {
    const char* url;
    bool matched;
    const char* code;   // nullptr: none
    const char* state;  // nullptr: none
    const char* error;
  } cases[] = {
      {"https://www.example.com/?code=4/0Ab%2Fc&scope=x&authuser=0", true, "4/0Ab/c", nullptr, nullptr},
      {"https://www.example.com/?state=S1&code=abc", true, "abc", "S1", nullptr},
      {"https://www.example.com?code=abc&state=S1", true, "abc", "S1", nullptr},
      {"https://WWW.Example.COM:443/?code=abc", true, "abc", nullptr, nullptr},
      {"https://www.example.com/?x=1&code=a%26b&state=S%2B1", true, "a&b", "S+1", nullptr},
      {"https://www.example.com/?error=access_denied&state=S1", true, nullptr, "S1", "access_denied"},
      {"https://www.example.com/?code=", true, "", nullptr, nullptr},
      {"https://www.example.com/?code=a&code=b", true, "a", nullptr, nullptr},
      // Hostile and near misses.
      {"https://www.example.com/?codec=h264", false, nullptr, nullptr, nullptr},
      {"https://www.example.com/?xcode=abc&errors=1", false, nullptr, nullptr, nullptr},
      {"https://evil.example/page?code=attacker", false, nullptr, nullptr, nullptr},
      {"https://www.example.com.evil.example/?code=abc", false, nullptr, nullptr, nullptr},
      {"https://www.example.com@evil.example/?code=abc", false, nullptr, nullptr, nullptr},
      {"https://evil.example/?r=https://www.example.com/?code=abc", false, nullptr, nullptr, nullptr},
      {"http://www.example.com/?code=abc", false, nullptr, nullptr, nullptr},
      {"https://www.example.com:8443/?code=abc", false, nullptr, nullptr, nullptr},
      {"https://www.example.com/callback?code=abc", false, nullptr, nullptr, nullptr},
      {"https://www.example.com/#code=abc", false, nullptr, nullptr, nullptr},
      {"https://accounts.example/o/oauth2/auth?client_id=x&redirect_uri=https://www.example.com/?code=1", false,
       nullptr, nullptr, nullptr},
      {"not a url ?code=abc", false, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<OAuthRedirect> r = ReadOAuthRedirect(c.url, kRedirect);
    ASSERT_EQ(r.has_value(), c.matched);
    // A url that is not the redirect has no values to compare.
    if (!r) continue;
    // Presence and value are checked apart. This tells an empty code from none, and the null
    // pointer of an absent one is not compared with a string.
    EXPECT_EQ(r->code.has_value(), c.code != nullptr);
    if (c.code && r->code) {
      EXPECT_EQ(*r->code, c.code);
    }
    EXPECT_EQ(r->state.has_value(), c.state != nullptr);
    if (c.state && r->state) {
      EXPECT_EQ(*r->state, c.state);
    }
    EXPECT_EQ(r->error.has_value(), c.error != nullptr);
    if (c.error && r->error) {
      EXPECT_EQ(*r->error, c.error);
    }
  }
}

// The port is part of the address, so a listener on 5123 has no claim to an answer sent to 5124.
// "localhost" is compared as a name and does not stand for 127.0.0.1.
TEST(RedirectRecognition, ALoopbackRedirectMatchesItsOwnPortOnly) {
  EXPECT_TRUE(ReadOAuthRedirect("http://127.0.0.1:5123/?state=s&code=c", "http://127.0.0.1:5123"));
  EXPECT_FALSE(ReadOAuthRedirect("http://127.0.0.1:5124/?state=s&code=c", "http://127.0.0.1:5123"));
  EXPECT_FALSE(ReadOAuthRedirect("http://localhost:5123/?state=s&code=c", "http://127.0.0.1:5123"));
}

// A NUL inside the scheme or host makes another address, not a shorter one.
TEST(RedirectRecognition, ANulInsideTheSchemeOrHostIsAnotherAddress) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"https://www.example.com\0.evil.example/?code=abc"s, "https://www.example.com"s},
      {"https://www.example.com/?code=abc"s, "https://www.example.com\0.evil.example"s},
      {"https\0x://www.example.com/?code=abc"s, "https://www.example.com"s},
  };
  for (const auto& [url, redirect] : cases) {
    SCOPED_TRACE(url + " against " + redirect);
    EXPECT_FALSE(ReadOAuthRedirect(url, redirect));
  }
}

TEST(Pkce, TheChallengeIsBase64UrlOfSha256AndSecretsAreFresh) {
  // Computed apart: printf %s VERIFIER | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d =
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mJ92K9aC9jJEWnkrc14QmQ7abDSFMc"), "TlzG4xoV_KPH1knN2Y5aHwNPO5PsNbzC-fCUNWrK6SA");
  EXPECT_EQ(PkceChallenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  OAuthSecrets a, b;
  ASSERT_TRUE(MakeOAuthSecrets(a));
  ASSERT_TRUE(MakeOAuthSecrets(b));
  // 43 characters are 32 bytes in base64url without padding, which is also the least length that
  // PKCE allows for a verifier.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.state.size(), 43u);
  EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a.state, b.state);
  EXPECT_NE(a.verifier, b.verifier);
  // The state passes through the browser in the open, so a verifier equal to it would give away
  // what proves who asked for the code.
  EXPECT_NE(a.state, a.verifier);
  EXPECT_EQ(a.challenge, PkceChallenge(a.verifier));
}

// ---------------------------------------------------------------- the listener

using namespace std::chrono_literals;

// The listener reports through a handler that fulfils a promise, and the tests wait on its future.
// A usual test starts the listener, sends raw requests with Exchange, which reads the whole reply,
// and then takes the one outcome with Outcome.
class Listener : public ::testing::Test {
 protected:
  void Start(LoopbackLimits limits = {}) {
    // A promise can be fulfilled once; a second call of the handler would throw. The tests thus
    // also rely on the listener reporting a single outcome.
    ASSERT_TRUE(listener_.Start("the-state", limits, [this](const LoopbackOutcome& o) { done_.set_value(o); }));
    ASSERT_GT(listener_.Port(), 0);
  }
  // Gives -1 when nobody listens, which Exchange turns into "refused". Otherwise the caller has to
  // close the descriptor.
  int Connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(listener_.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Sends `bytes` on a new connection and reads the answer to its end (bounded).
  std::string Exchange(const std::string& bytes) {
    int fd = Connect();
    if (fd < 0) return "refused";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer = ReadToEnd(fd);
    ::close(fd);
    return answer;
  }
  // Reads until the other side closes. The limit of 30 seconds holds for a single wait, not for
  // the whole answer, and running into it adds "<no end>", so that a connection left open can't
  // pass for one that was closed.
  static std::string ReadToEnd(int fd) {
    std::string answer;
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return answer + "<no end>";
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // An orderly close and a reset both count as the end.
      if (n <= 0) return answer;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  // May be called once in a test, since get empties the future. Finished needs the future too, so
  // it has to come before this.
  std::optional<LoopbackOutcome> Outcome() {
    if (future_.wait_for(30s) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }
  // Looks without waiting and leaves the outcome in place.
  bool Finished() { return future_.wait_for(0s) == std::future_status::ready; }

  // The order of these three members matters. The future is taken from the promise above it, and
  // destruction runs upwards, so the listener goes first while the promise that its handler uses
  // still exists.
  std::promise<LoopbackOutcome> done_;
  std::future<LoopbackOutcome> future_ = done_.get_future();
  CLoopbackListener listener_;
};

TEST_F(Listener, TakesTheCodeOfTheRedirectWithItsStateAndThenStopsListening) {
  Start();
  EXPECT_EQ(listener_.RedirectUri(), "http://127.0.0.1:" + std::to_string(listener_.Port()));
  // The code is sent encoded, "4%2F0Ab-c", and has to come out as "4/0Ab-c".
  std::string page = Exchange("GET /?state=the-state&code=4%2F0Ab-c&scope=drive&authuser=0 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(page.find("You can close this window"), std::string::npos);
  auto outcome = Outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, LoopbackOutcome::Kind::code);
  EXPECT_EQ(outcome->code, "4/0Ab-c");
  EXPECT_EQ(outcome->requestLine.rfind("GET /?state=the-state&code=", 0), 0u);
  // Asked after the outcome is in, by which time the port must be closed.
  EXPECT_EQ(Exchange("GET /?state=the-state&code=second HTTP/1.1\r\n\r\n"), "refused") << "a second request finds nobody";
}

TEST_F(Listener, AnswersThatEndTheSignIn) {
  // A wrong state and a missing one are both refused, and so is the right state with an empty
  // code. An error with the right state is the user's own refusal and counts as denied.
  struct Case {
    const char* request;
    LoopbackOutcome::Kind kind;
    const char* pageText;
  } cases[] = {
      {"GET /?code=stolen&state=not-ours HTTP/1.1\r\n\r\n", LoopbackOutcome::Kind::refused, "does not belong"},
      {"GET /?code=stolen HTTP/1.1\r\n\r\n", LoopbackOutcome::Kind::refused, "does not belong"},
      {"GET /?error=access_denied&state=the-state HTTP/1.1\r\n\r\n", LoopbackOutcome::Kind::denied, "not granted"},
      {"GET /?state=the-state&code= HTTP/1.1\r\n\r\n", LoopbackOutcome::Kind::refused, "no authorization code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A listener for each case, because an answer of this kind ends it. The connection is made by
    // hand, as Connect goes to the fixture's listener, which is not started here.
    CLoopbackListener listener;
    std::promise<LoopbackOutcome> done;
    ASSERT_TRUE(listener.Start("the-state", {}, [&](const LoopbackOutcome& o) { done.set_value(o); }));
    int port = listener.Port();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(fd, c.request, strlen(c.request), MSG_NOSIGNAL);
    std::string page = ReadToEnd(fd);
    ::close(fd);
    EXPECT_NE(page.find(c.pageText), std::string::npos) << page;
    // The future may be taken after the handler has run, since the promise keeps the value for it.
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    LoopbackOutcome o = future.get();
    EXPECT_EQ(o.kind, c.kind);
    // The code from a refused request is not handed on, so the caller can't exchange it by
    // mistake.
    EXPECT_TRUE(o.code.empty());
  }
}

TEST_F(Listener, GarbageOtherPathsAndOversizedHeadsAreAnsweredAndTheWaitGoesOn) {
  Start();
  // The order of the requests does not matter, but they must come before the Finished check: it
  // shows that five bad ones in a row left the listener waiting.
  EXPECT_NE(Exchange("\x16\x03\x01 hello\r\n\r\n").find("400 Bad Request"), std::string::npos);
  EXPECT_NE(Exchange("GET /favicon.ico HTTP/1.1\r\n\r\n").find("404"), std::string::npos);
  // The right state and code do not help a POST; the redirect is taken as a GET.
  EXPECT_NE(Exchange("POST /?state=the-state&code=x HTTP/1.1\r\n\r\n").find("404"), std::string::npos);
  // The path fits, but "codec" is not "code", so this is not an answer to the sign-in.
  EXPECT_NE(Exchange("GET /?codec=h264 HTTP/1.1\r\n\r\n").find("404"), std::string::npos);
  // 9000 characters go beyond the size allowed for a request head. The reply is 431, and the
  // listener does not go on collecting.
  EXPECT_NE(Exchange("GET /?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n").find("431"), std::string::npos);
  EXPECT_FALSE(Finished()) << "none of these was the answer";
  Exchange("GET /?state=the-state&code=good HTTP/1.1\r\n\r\n");
  auto outcome = Outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->code, "good");
}

TEST_F(Listener, ASlowClientIsCutOffAndTheNextOneIsServed) {
  LoopbackLimits limits;
  // Short enough for a quick test and far below the 30 seconds of ReadToEnd, so an empty result
  // there means that the listener closed the connection.
  limits.perConnection = 300ms;
  Start(limits);
  // The 16 bytes sent below stop in the middle of the state, and without the blank line the
  // request is not complete. The listener can do no more than wait for the rest until the time is
  // up.
  int slow = Connect();
  ASSERT_GE(slow, 0);
  ::send(slow, "GET /?state=the-", 16, MSG_NOSIGNAL);  // and nothing more
  EXPECT_EQ(ReadToEnd(slow), "") << "closed without an answer";
  ::close(slow);
  EXPECT_FALSE(Finished());
  Exchange("GET /?state=the-state&code=after-the-slow-one HTTP/1.1\r\n\r\n");
  auto outcome = Outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->code, "after-the-slow-one");
}

TEST_F(Listener, EndsAfterItsConnectionCountItsTimeOrAStop) {
  LoopbackLimits limits;
  // Requests that get a 404 count as well: /a and /b use up the two connections, and the listener
  // gives up with `failed`, though no answer came.
  limits.maxConnections = 2;
  Start(limits);
  Exchange("GET /a HTTP/1.1\r\n\r\n");
  Exchange("GET /b HTTP/1.1\r\n\r\n");
  auto outcome = Outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, LoopbackOutcome::Kind::failed);

  CLoopbackListener timed;
  std::promise<LoopbackOutcome> timedOut;
  LoopbackLimits shortWait;
  // Limits the wait as a whole. Nobody connects here, so the end comes from the clock alone.
  shortWait.overall = 50ms;
  ASSERT_TRUE(timed.Start("s", shortWait, [&](const LoopbackOutcome& o) { timedOut.set_value(o); }));
  auto f = timedOut.get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(f.get().kind, LoopbackOutcome::Kind::timedOut);

  CLoopbackListener stopped;
  std::promise<LoopbackOutcome> stop;
  ASSERT_TRUE(stopped.Start("s", {}, [&](const LoopbackOutcome& o) { stop.set_value(o); }));
  // The future is looked at without waiting after this call. A Stop that returned before the
  // handler had run would let a caller destroy what the handler still uses.
  stopped.Stop();
  auto s = stop.get_future();
  ASSERT_EQ(s.wait_for(0s), std::future_status::ready) << "Stop returns after the handler ran";
  EXPECT_EQ(s.get().kind, LoopbackOutcome::Kind::stopped);
}

}  // namespace
