// bench_emulator: the emulator alone, each figure beside the same work done
// by a plain HTTPS file server on the same TLS and HTTP stack, so the
// emulator's own overhead shows.
//
//   about requests per second over one keep-alive connection
//   upload and download throughput of a large file (BENCH_EMULATOR_MIB,
//   default 1024) and the emulator's resident memory growth meanwhile
//
// Prints "name: value unit" lines; never fails a build.
#include "emulator_harness.h"

#include <curl/curl.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident set figures of a process in KiB ("VmRSS", "VmHWM").
long StatusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // Callers pass the field with its colon, as "VmRSS:", so the offset steps over the name and the
  // tab after it; atol skips the padding and stops at " kB". If the process is gone or has no such
  // field, the result is -1.
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field) + 1);
  return -1;
}

// A plain HTTPS server: GET /small answers fixed bytes, GET /file streams a
// file from disk, PUT /file streams the body into it.
class CPlainServer {
 public:
  // The handlers run on the server's threads and read small_ and path_ through the captured this,
  // which need no lock because nothing writes them after construction. The port is bound before
  // the constructor returns, so Url() works at once.
  CPlainServer(const std::string& cert, const std::string& key, std::string small, std::string path)
      : svr_(cert.c_str(), key.c_str()), small_(std::move(small)), path_(std::move(path)) {
    svr_.Get("/small", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(small_, "application/json; charset=UTF-8");
    });
    svr_.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      int fd = open(path_.c_str(), O_RDONLY);
      off_t size = lseek(fd, 0, SEEK_END);
      // The provider and the releaser are separate copyable callables, so they share the
      // descriptor through this pointer; the releaser closes it when the library is done with the
      // response.
      auto shared = std::make_shared<int>(fd);
      res.set_content_provider(
          static_cast<size_t>(size), "application/pdf",
          [shared](size_t at, size_t want, httplib::DataSink& sink) {
            thread_local std::vector<char> buf(256 * 1024);
            // The library asks for the whole remainder and calls again from the new offset, so a
            // 600 KiB file goes out as 256, 256 and 88 KiB. pread takes its own offset, so the
            // lseek to the end above needs no seek back.
            ssize_t n = pread(*shared, buf.data(), std::min(want, buf.size()), static_cast<off_t>(at));
            return n > 0 && sink.write(buf.data(), static_cast<size_t>(n));
          },
          [shared](bool) { close(*shared); });
    });
    svr_.Put("/file", [this](const httplib::Request&, httplib::Response& res,
                             const httplib::ContentReader& reader) {
      int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      reader([fd](const char* d, size_t n) { return write(fd, d, n) == static_cast<ssize_t>(n); });
      // The answer goes out after the flush, so the time to reach the disk is part of the upload
      // the client measures.
      fsync(fd);
      close(fd);
      res.set_content("{}", "application/json");
    });
    svr_.set_tcp_nodelay(true);
    // The emulator's own keep-alive defaults (100000 requests a connection,
    // 5 s idle), so the two servers are compared on equal terms rather than
    // against the library's 5 requests a connection.
    svr_.set_keep_alive_max_count(100000);
    svr_.set_keep_alive_timeout(5);
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
  }
  ~CPlainServer() {
    // stop() makes listen_after_bind return; without it join would wait forever, and destroying a
    // thread that is still joinable ends the program.
    svr_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::SSLServer svr_;
  std::string small_;
  std::string path_;
  int port_ = 0;
  std::thread thread_;
};

struct CTransfer {
  long long left = 0;
  long long bytes = 0;
};

size_t Discard(char*, size_t size, size_t n, void* user) {
  static_cast<CTransfer*>(user)->bytes += static_cast<long long>(size * n);
  return size * n;
}

size_t Produce(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<CTransfer*>(user);
  // With 100 bytes left and a 64 KiB buffer this takes 100; a further call takes 0, which libcurl
  // reads as the end of the body.
  size_t take = static_cast<size_t>(std::min<long long>(t->left, static_cast<long long>(size * n)));
  memset(buf, 'x', take);
  t->left -= static_cast<long long>(take);
  return take;
}

CURL* NewHandle(const std::string& ca) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return c;
}

// Requests per second of GETs on one reused connection.
double RequestsPerSecond(const std::string& ca, const std::string& url, const std::string& auth, int count) {
  CURL* c = NewHandle(ca);
  CTransfer sink;
  // libcurl keeps a pointer to this list rather than a copy, so it is freed after the last
  // request.
  curl_slist* headers = auth.empty() ? nullptr : curl_slist_append(nullptr, auth.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_perform(c);  // connect and warm up outside the timing
  auto start = Clock::now();
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    long status = 0;
    // curl_easy_perform also returns CURLE_OK for a 404 or 500, so the status has to be checked
    // separately.
    if (curl_easy_perform(c) == CURLE_OK && curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status == 200)
      ++ok;
  }
  double rate = ok / Seconds(start);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  // One failed request voids the whole figure: 1999 good answers out of 2000 give 0, not a
  // slightly lower rate.
  return ok == count ? rate : 0;
}

// MiB/s of one upload (PUT) or download (GET) of bytes; 0 on failure.
double Transfer(const std::string& ca, const std::string& url, const std::string& auth, long long bytes,
                bool upload) {
  CURL* c = NewHandle(ca);
  CTransfer t;
  t.left = bytes;
  curl_slist* headers = auth.empty() ? nullptr : curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/pdf");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (upload) {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, Produce);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    // Giving the length up front sends a Content-Length; otherwise libcurl would use chunked
    // encoding on HTTP/1.1.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  }
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
  // The handle is new, so the connect and TLS handshake fall inside the timing, alike for both
  // servers.
  auto start = Clock::now();
  CURLcode rc = curl_easy_perform(c);
  double secs = Seconds(start);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  // An upload must have handed over its last byte and a download must have received exactly the
  // expected count. For 1024 MiB in 2 seconds the result is 1073741824 / 1048576 / 2 = 512.
  bool done = rc == CURLE_OK && status == 200 && (upload ? t.left == 0 : t.bytes == bytes);
  if (!done) fprintf(stderr, "bench_emulator: transfer of %s failed (curl %d, status %ld)\n", url.c_str(), rc, status);
  return done ? static_cast<double>(bytes) / (1 << 20) / secs : 0;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  long long mib = getenv("BENCH_EMULATOR_MIB") ? atoll(getenv("BENCH_EMULATOR_MIB")) : 1024;
  long long bytes = mib << 20;

  drivetest::CEmulatorHarness emu;
  if (!emu.Running()) {
    fprintf(stderr, "bench_emulator: %s\n", emu.Error().c_str());
    return 1;
  }
  emu.CreateAccount("bench@example.com", "Bench", "pw");
  std::string auth = "Authorization: Bearer " + emu.MintToken("bench@example.com", "bench").accessToken;
  std::string id = emu.PutFile("bench@example.com", "big.pdf", "");
  // This body becomes the plain server's /small answer, so both request rates are for the same
  // number of body bytes.
  std::string about = emu.Get("/drive/v2/about", {auth}).body;

  // The plain server borrows the emulator's certificate and key from the folder of the CA file, so
  // one CA file verifies both servers.
  std::string tls = emu.CaFile().substr(0, emu.CaFile().rfind('/'));
  char dir[] = "/tmp/bench-emulator-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string plainFile = std::string(dir) + "/plain.bin";
  CPlainServer plain(tls + "/server.pem", tls + "/server.key", about, plainFile);

  const int kRequests = 2000;
  double emuRps = RequestsPerSecond(emu.CaFile(), emu.BaseUrl() + "/drive/v2/about", auth, kRequests);
  double plainRps = RequestsPerSecond(emu.CaFile(), plain.Url("/small"), "", kRequests);
  printf("emulator_about_rps: %.0f req/s\n", emuRps);
  printf("plain_small_get_rps: %.0f req/s\n", plainRps);
  if (plainRps > 0) printf("emulator_about_vs_plain: %.2f ratio\n", emuRps / plainRps);

  // The baseline is current memory, while the later readings are VmHWM, the peak since the process
  // started, which also catches memory already given back by the time the transfer ends.
  long rssBefore = StatusKiB(emu.Pid(), "VmRSS:");
  double emuUp = Transfer(emu.CaFile(), emu.BaseUrl() + "/upload/drive/v2/files/" + id + "?uploadType=media",
                          auth, bytes, true);
  long rssAfterUp = StatusKiB(emu.Pid(), "VmHWM:");
  // Has to precede the plain download: this PUT creates the file that GET /file serves.
  double plainUp = Transfer(emu.CaFile(), plain.Url("/file"), "", bytes, true);
  printf("emulator_upload_%lldMiB: %.1f MiB/s\n", mib, emuUp);
  printf("plain_upload_%lldMiB: %.1f MiB/s\n", mib, plainUp);
  if (plainUp > 0) printf("emulator_upload_vs_plain: %.2f ratio\n", emuUp / plainUp);
  printf("emulator_upload_rss_growth: %.1f MiB\n", (rssAfterUp - rssBefore) / 1024.0);

  double emuDown = Transfer(emu.CaFile(), emu.BaseUrl() + "/drive/v2/files/" + id + "?alt=media", auth, bytes, false);
  // The peak does not fall between readings and rssBefore is shared, so the download growth
  // includes whatever the upload added.
  long rssAfterDown = StatusKiB(emu.Pid(), "VmHWM:");
  double plainDown = Transfer(emu.CaFile(), plain.Url("/file"), "", bytes, false);
  printf("emulator_download_%lldMiB: %.1f MiB/s\n", mib, emuDown);
  printf("plain_download_%lldMiB: %.1f MiB/s\n", mib, plainDown);
  if (plainDown > 0) printf("emulator_download_vs_plain: %.2f ratio\n", emuDown / plainDown);
  printf("emulator_download_rss_growth: %.1f MiB\n", (rssAfterDown - rssBefore) / 1024.0);

  unlink(plainFile.c_str());
  rmdir(dir);
  curl_global_cleanup();
  return 0;
}
