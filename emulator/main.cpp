// cloud-emulator: Google OAuth 2.0 and Drive v2, OneDrive (Live) and the
// SharePoint Webs service on 127.0.0.1, over HTTPS with its own test CA.
//
// Prints one line when it accepts connections, a JSON object after a fixed
// prefix, so any path reads back whole:
//   cloud-emulator ready {"url":"https://127.0.0.1:PORT","ca":"/path/ca.pem","data":"/path/data","controlToken":"..."}
// and stops cleanly on SIGTERM or SIGINT with all content on disk.
#include "emu_content.h"
#include "emu_http.h"
#include "emu_server.h"
#include "emu_tls.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct COptions {
  int port = 0;
  std::string dataDir;
  std::string tlsDir;
  std::string seedDir;
  std::string seedEmail = "ada@example.com";
  std::string seedName = "Ada Lovelace";
  std::string seedPassword = "ada-emulator";
  std::vector<emu::CClient> clients;  // from "id,secret,uri[,uri...]"
  int tokenLifetime = 3599;
  bool http = false;
  int watchFd = -1;  // the emulator ends when this descriptor reaches its end
  emu::CServerLimits limits;
  bool googleStrict = false;  // Google's rules on embedded browsers and retired parameters
  double uploadSessionSeconds = 7 * 24 * 3600;  // a resumable session unused this long is gone
};

void Usage() {
  fprintf(stderr,
          "usage: cloud-emulator [--port N] [--data DIR] [--tls-dir DIR] [--http]\n"
          "                      [--seed DIR] [--seed-account EMAIL] [--seed-name NAME]\n"
          "                      [--seed-password TEXT] [--client ID,SECRET,URI[,URI...]]\n"
          "                      [--token-lifetime SECONDS] [--watch-fd FD] [--workers N]\n"
          "                      [--max-waiting N]\n"
          "                      [--idle-timeout S] [--head-timeout S] [--body-timeout S]\n"
          "                      [--upload-timeout S] [--google-strict]\n"
          "                      [--max-upload BYTES] [--upload-session-seconds S]\n");
}

std::string DefaultDataDir() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/cloud-emulator";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/cloud-emulator";
}

bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::string Absolute(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  free(real);
  return out;
}

bool ParseOptions(int argc, char** argv, COptions& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    // Seconds, fractions allowed, so tests can make the deadlines short.
    auto seconds = [&](double& out) {
      if (!value(v)) return false;
      char* end = nullptr;
      double s = strtod(v.c_str(), &end);
      if (end == v.c_str() || *end || !(s > 0) || s > 1e6) return false;
      out = s;
      return true;
    };
    auto count = [&](int& out, long max) {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end || n < 0 || n > max) return false;
      out = static_cast<int>(n);
      return true;
    };
    if (a == "--http") {
      o.http = true;
    } else if (a == "--port" && value(v)) {
      char* end = nullptr;
      long p = strtol(v.c_str(), &end, 10);
      if (*end || p < 0 || p > 65535) return false;
      o.port = static_cast<int>(p);
    } else if (a == "--watch-fd") {
      if (!count(o.watchFd, 1 << 20)) return false;
    } else if (a == "--max-waiting") {
      int n = 0;
      if (!count(n, 1 << 20) || n < 1) return false;
      o.limits.maxWaiting = static_cast<size_t>(n);
    } else if (a == "--workers") {
      if (!count(o.limits.workers, 4096) || o.limits.workers < 1) return false;
    } else if (a == "--idle-timeout") {
      if (!seconds(o.limits.idleTimeout)) return false;
    } else if (a == "--head-timeout") {
      if (!seconds(o.limits.headTimeout)) return false;
      o.limits.handshakeTimeout = o.limits.headTimeout;
    } else if (a == "--body-timeout") {
      if (!seconds(o.limits.bodyTimeout)) return false;
    } else if (a == "--upload-timeout") {
      if (!seconds(o.limits.uploadTimeout)) return false;
    } else if (a == "--max-upload" && value(v)) {
      char* end = nullptr;
      unsigned long long n = strtoull(v.c_str(), &end, 10);
      if (end == v.c_str() || *end || n == 0 || v[0] == '-') return false;
      o.limits.uploadMaxBytes = n;
    } else if (a == "--upload-session-seconds") {
      if (!seconds(o.uploadSessionSeconds)) return false;
    } else if (a == "--google-strict") {
      o.googleStrict = true;
    } else if (a == "--token-lifetime" && value(v)) {
      o.tokenLifetime = atoi(v.c_str());
      if (o.tokenLifetime < 1) return false;
    } else if (a == "--data" && value(o.dataDir)) {
    } else if (a == "--tls-dir" && value(o.tlsDir)) {
    } else if (a == "--seed" && value(o.seedDir)) {
    } else if (a == "--seed-account" && value(o.seedEmail)) {
    } else if (a == "--seed-name" && value(o.seedName)) {
    } else if (a == "--seed-password" && value(o.seedPassword)) {
    } else if (a == "--client" && value(v)) {
      std::vector<std::string> parts;
      size_t pos = 0;
      while (pos <= v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos) comma = v.size();
        parts.push_back(v.substr(pos, comma - pos));
        pos = comma + 1;
      }
      if (parts.size() < 3 || parts[0].empty()) return false;
      emu::CClient c;
      c.clientId = parts[0];
      c.clientSecret = parts[1];
      c.redirectUris.assign(parts.begin() + 2, parts.end());
      o.clients.push_back(c);
    } else {
      return false;
    }
  }
  if (o.dataDir.empty()) o.dataDir = DefaultDataDir();
  if (o.tlsDir.empty()) o.tlsDir = o.dataDir + "/tls";
  return true;
}

// Ends the process cleanly once fd reaches its end: the harness that started
// it holds the other end, and the kernel closes that when the harness's
// process ends in any way, a crash or SIGKILL included.
void WatchParent(int fd) {
  std::thread([fd] {
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno == EINTR) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      kill(getpid(), SIGTERM);
      return;
    }
  }).detach();
}

std::string ReadyLine(const emu::CEmuContext& ctx, const std::string& caFile,
                      const std::string& dataDir) {
  emu::CJson ready(cJSON_CreateObject());
  cJSON_AddStringToObject(ready.get(), "url", ctx.baseUrl.c_str());
  if (!caFile.empty()) cJSON_AddStringToObject(ready.get(), "ca", caFile.c_str());
  cJSON_AddStringToObject(ready.get(), "data", dataDir.c_str());
  cJSON_AddStringToObject(ready.get(), "controlToken", ctx.controlToken.c_str());
  char* text = cJSON_PrintUnformatted(ready.get());
  std::string line = std::string("cloud-emulator ready ") + (text ? text : "{}");
  cJSON_free(text);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  COptions opt;
  if (!ParseOptions(argc, argv, opt)) {
    Usage();
    return 2;
  }
  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (opt.watchFd >= 0) WatchParent(opt.watchFd);

  if (!MakeDirs(opt.dataDir) || (!opt.http && !MakeDirs(opt.tlsDir))) {
    fprintf(stderr, "cloud-emulator: cannot create %s\n", opt.dataDir.c_str());
    return 1;
  }
  // Absolute paths in the ready line, so a client started elsewhere finds the CA.
  opt.dataDir = Absolute(opt.dataDir);
  if (!opt.http) opt.tlsDir = Absolute(opt.tlsDir);

  auto ctx = std::make_unique<emu::CEmuContext>();
  ctx->accessTokenLifetime = opt.tokenLifetime;
  ctx->controlToken = emu::RandomToken(43);
  ctx->googleStrict = opt.googleStrict;
  ctx->uploads.lifetimeMs = static_cast<int64_t>(opt.uploadSessionSeconds * 1000);
  std::string error;
  if (!ctx->store.Open(opt.dataDir, error)) {
    fprintf(stderr, "cloud-emulator: %s\n", error.c_str());
    return 1;
  }
  emu::CTlsFiles tls;
  auto svr = std::make_unique<emu::CEmuServer>(opt.limits);
  if (!opt.http) {
    if (!emu::EnsureTlsFiles(opt.tlsDir, tls, error) ||
        !svr->UseTls(tls.serverCert, tls.serverKey, error)) {
      fprintf(stderr, "cloud-emulator: %s\n", error.c_str());
      return 1;
    }
  }
  // Headers and body go out in separate writes; without this every answer
  // waits out the peer's delayed ACK.
  svr->set_tcp_nodelay(true);

  emu::InstallCommonHandlers(*svr, *ctx);
  emu::RegisterGoogleAuthRoutes(*svr, *ctx);
  emu::RegisterDriveRoutes(*svr, *ctx);
  emu::RegisterLiveRoutes(*svr, *ctx);
  emu::RegisterSharePointRoutes(*svr, *ctx);
  emu::RegisterControlRoutes(*svr, *ctx);

  int port = opt.port;
  if (port == 0) {
    port = svr->bind_to_any_port("127.0.0.1");
    if (port < 0) port = 0;
  } else if (!svr->bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port == 0) {
    fprintf(stderr, "cloud-emulator: cannot listen on 127.0.0.1:%d\n", opt.port);
    return 1;
  }
  ctx->baseUrl = std::string(opt.http ? "http" : "https") + "://127.0.0.1:" + std::to_string(port);

  for (const auto& c : opt.clients) ctx->store.PutClient(c);

  if (!opt.seedDir.empty() && !ctx->store.FindAccount(opt.seedEmail)) {
    emu::CAccount account;
    if (ctx->store.CreateAccount(opt.seedEmail, opt.seedName, opt.seedPassword, ctx->NowMs(),
                                 account) != emu::CEmuStore::Result::ok ||
        emu::ImportTree(*ctx, opt.seedDir, account.email, account.rootId, error) < 0) {
      fprintf(stderr, "cloud-emulator: seeding failed: %s\n", error.c_str());
      return 1;
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool terminating = false;
  int refuseMs = 0;
  ctx->refuseConnections = [&](int ms) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      refuseMs = std::max(refuseMs, ms);
    }
    svr->stop();
    svr->CloseKeptAlive();
  };

  std::atomic<bool> finished{false};
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    {
      std::lock_guard<std::mutex> lock(mutex);
      terminating = true;
    }
    wake.notify_all();
    // stop() is a no-op until the listener runs; repeat until the loop ends.
    while (!finished) {
      svr->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  printf("%s\n", ReadyLine(*ctx, opt.http ? "" : tls.caCert, opt.dataDir).c_str());
  fflush(stdout);

  for (;;) {
    svr->listen_after_bind();
    std::unique_lock<std::mutex> lock(mutex);
    if (terminating) break;
    // The listener was closed for a refusal window: connections are refused
    // by the kernel until it is open again on the same port.
    int ms = refuseMs;
    refuseMs = 0;
    wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return terminating; });
    if (terminating) break;
    lock.unlock();
    bool bound = false;
    for (int i = 0; i < 200 && !bound; ++i) {
      bound = svr->bind_to_port("127.0.0.1", port);
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!bound) {
      fprintf(stderr, "cloud-emulator: cannot listen again on port %d\n", port);
      break;
    }
  }
  finished = true;
  // Wake the signal thread when the loop ended for another reason.
  if (!terminating) kill(getpid(), SIGTERM);
  signalThread.join();
  // Requests still in progress (a slow body) may take long. Everything
  // written so far is committed, so after a short grace period the store is
  // closed and the process leaves without waiting for them.
  if (!svr->Shutdown(1000)) {
    ctx->store.Close();
    fflush(stdout);
    _exit(0);
  }
  return 0;
}
