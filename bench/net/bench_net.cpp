// Prints "name: value unit" lines: the network layer's download and upload
// throughput and its memory growth beside libcurl's easy interface (the same
// library, the same TLS, the same loopback server), and the time of many
// small requests on one kept-alive connection. NET_BENCH_MIB sets the body
// size (default 1024). Measures only; never fails a build.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "test_pki.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Unset, zero, negative or unreadable values all fall back to 1024 MiB, which is 1073741824 bytes.
// The cast before multiplying keeps the product in 64 bits.
std::uint64_t BodyBytes() {
  const char* mib = std::getenv("NET_BENCH_MIB");
  long value = mib ? std::atol(mib) : 1024;
  return static_cast<std::uint64_t>(value > 0 ? value : 1024) * 1024 * 1024;
}

// Reads this process's own figure, and the test server runs in the same process, so its memory is
// counted too. A line with 20480 kB gives 20.0; an unreadable file gives 0.
double RssMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of the calling thread: the client's own cost, apart from the
// server's threads and from other load on a shared machine.
double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Best CPU seconds of each side; they start far above any real run so that the first std::min
// takes the measured value.
struct CCpu {
  double ours = 1e9, curl = 1e9;
};
CCpu gDownloadCpu, gUploadCpu;

const std::vector<char>& Block() {
  // A function-local static is built once even when server threads and the client come here at the
  // same time. The 64 KiB size is a multiple of the 4096-byte pieces OursUpload cuts from it.
  static std::vector<char> block = [] {
    std::vector<char> b(64 * 1024);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + 7);
    return b;
  }();
  return block;
}

// Members are initialised in this order, and it matters: pki and dir have to exist before caFile,
// which is written with them, and pki before server, whose certificate it issues. The transfer
// methods return bytes per second, or -1 on failure or a wrong byte count; the small-request
// methods return seconds, or -1.
struct CBench {
  nettest::CTestPki pki;
  nettest::CTempDir dir;
  std::string caFile = pki.WriteCaFile(dir.Path());
  nettest::CTestServer server{pki.Issue({{"localhost"}, {"127.0.0.1"}})};
  std::uint64_t size = BodyBytes();
  // Set by the /sink handler before it answers and compared with size by both upload methods,
  // which reset it first so that an earlier run's count cannot pass for the new one.
  std::uint64_t uploaded = 0;
  int port = 0;

  CBench() {
    server.Http().Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::vector<char>& block = Block();
                                 // Each call sends at most up to the end of the block and the
                                 // library comes back for the rest. At offset 100000 the position
                                 // is 34464, so up to 31072 bytes go out and the next call starts
                                 // at 131072, on a block boundary.
                                 std::size_t at = offset % block.size();
                                 sink.write(block.data() + at, std::min(length, block.size() - at));
                                 return true;
                               });
    });
    server.Http().Put("/sink", [this](const httplib::Request&, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
      std::uint64_t total = 0;
      reader([&](const char*, std::size_t n) {
        total += n;
        return true;
      });
      uploaded = total;
      res.set_content("ok", "text/plain");
    });
    server.Http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"kind\":\"drive#file\"}", "application/json");
    });
    server.Http().set_payload_max_length(~std::size_t{0});
    port = server.Start();
  }

  std::string Url(const char* path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  // Builds a session, a connection and a request afresh on every call, so their cost falls inside
  // the timing of our runs. The first two go out of scope on return, so the request has to work
  // without the caller holding them. Null stands for failure at any of the three steps.
  std::unique_ptr<net::CNetRequest> Open(const char* verb, const char* path) {
    net::CNetSessionSettings settings;
    settings.userAgent = "bench";
    settings.extraCaFile = caFile;
    auto session = net::CurlNetTransport().OpenSession(settings);
    if (!session) return nullptr;
    auto connection = (*session)->Connect("127.0.0.1", static_cast<std::uint16_t>(port));
    if (!connection) return nullptr;
    auto request = (*connection)->OpenRequest(verb, path, net::kNetFlagSecure);
    return request ? std::move(*request) : nullptr;
  }

  // Our download, read in 1024-byte pieces as the request engine reads.
  double OursDownload(double* rssGrowth) {
    double before = RssMib(), peak = before;
    auto start = Clock::now();
    auto request = Open("GET", "/blob");
    if (!request || !request->Send(nullptr, 0, 0) || !request->ReceiveResponse()) return -1;
    char buffer[1024];
    std::uint64_t total = 0, nextSample = 0;
    for (;;) {
      auto n = request->ReadData(buffer, sizeof buffer);
      if (!n) return -1;
      if (*n == 0) break;
      total += *n;
      // Reading /proc for every 1024 bytes would swamp the timing. The first piece is sampled and
      // then one about every 64 MiB, so a 1024 MiB body gets 17 samples.
      if (total >= nextSample) {
        peak = std::max(peak, RssMib());
        nextSample += 64 * 1024 * 1024;
      }
    }
    double seconds = Seconds(start);
    *rssGrowth = peak - before;
    return total == size ? static_cast<double>(total) / seconds : -1;
  }

  // libcurl's easy interface; with copy set, the write callback copies each
  // piece once into a buffer, as any consumer of the bytes does.
  double CurlDownload(bool copy) {
    CURL* h = curl_easy_init();
    struct Sink {
      std::uint64_t total = 0;
      bool copy = false;
      std::vector<char> buffer = std::vector<char>(256 * 1024);
    } sink;
    sink.copy = copy;
    curl_easy_setopt(h, CURLOPT_URL, Url("/blob").c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // The plus sign turns the lambda into a plain function pointer, since a variadic call would
    // pass the lambda object itself.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* user) {
      auto* out = static_cast<Sink*>(user);
      if (out->copy) std::memcpy(out->buffer.data(), data, std::min(s * n, out->buffer.size()));
      out->total += s * n;
      return s * n;
    });
    auto start = Clock::now();
    CURLcode rc = curl_easy_perform(h);
    double seconds = Seconds(start);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && sink.total == size ? static_cast<double>(sink.total) / seconds : -1;
  }

  // Our upload, written in 4096-byte pieces as the request engine writes.
  double OursUpload() {
    uploaded = 0;
    auto start = Clock::now();
    auto request = Open("PUT", "/sink");
    if (!request || !request->Send(nullptr, 0, size)) return -1;
    const std::vector<char>& block = Block();
    for (std::uint64_t sent = 0; sent < size; sent += 4096) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4096, size - sent));
      // 4096 divides the 65536-byte block, so a piece starts at 61440 at the latest and does not
      // run past its end.
      if (!request->WriteData(block.data() + sent % block.size(), n)) return -1;
    }
    if (!request->ReceiveResponse()) return -1;
    char buffer[64];
    while (true) {
      auto n = request->ReadData(buffer, sizeof buffer);
      if (!n || *n == 0) break;
    }
    double seconds = Seconds(start);
    return uploaded == size ? static_cast<double>(size) / seconds : -1;
  }

  double CurlUpload() {
    uploaded = 0;
    struct Source {
      std::uint64_t left;
    } source{size};
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, Url("/sink").c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, +[](char* out, size_t s, size_t n, void* user) {
      auto* src = static_cast<Source*>(user);
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s * n, src->left));
      want = std::min(want, Block().size());
      // want is now bounded by libcurl's buffer, the bytes left and the block, so the copy stays
      // inside both buffers. With nothing left it returns 0, the end of the body.
      std::memcpy(out, Block().data(), want);
      src->left -= want;
      return want;
    });
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    // A header name with nothing after the colon removes that header. Otherwise libcurl may send
    // "Expect: 100-continue" with a large upload and wait for the server's go-ahead.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    auto start = Clock::now();
    CURLcode rc = curl_easy_perform(h);
    double seconds = Seconds(start);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return rc == CURLE_OK && uploaded == size ? static_cast<double>(size) / seconds : -1;
  }

  // 1000 small GETs, each through a new session as the engine makes them.
  double OursSmall(int count) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      auto request = Open("GET", "/small");
      if (!request || !request->Send(nullptr, 0, 0) || !request->ReceiveResponse()) return -1;
      char buffer[1024];
      for (;;) {
        auto n = request->ReadData(buffer, sizeof buffer);
        if (!n) return -1;
        if (*n == 0) break;
      }
    }
    return Seconds(start);
  }

  double CurlSmall(int count) {
    // One handle serves all the requests and keeps its connection, so the handshake is paid at the
    // first GET and the later ones can reuse it.
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, Url("/small").c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      if (curl_easy_perform(h) != CURLE_OK) {
        curl_easy_cleanup(h);
        return -1;
      }
    }
    double seconds = Seconds(start);
    curl_easy_cleanup(h);
    return seconds;
  }
};

// A ratio above 1 favours our side for throughputs but speaks against it for times and CPU
// seconds. A value of 0 or below marks a failed run and prints as failed instead of a misleading
// number.
void PrintRatio(const char* name, double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) {
    std::printf("%s: failed\n", name);
  } else {
    std::printf("%s: %.3f\n", name, ours / theirs);
  }
}

}  // namespace

int main() {
  // Runs before CBench starts its server, because libcurl's global set-up is not thread-safe in
  // every build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CBench bench;
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("cores: %ld\n", cores);
  std::printf("body_size_mib: %llu\n", static_cast<unsigned long long>(bench.size >> 20));

  // Two rounds, alternating the peers, keeping each one's best: the machine
  // is shared, and the first transfer also warms caches.
  double curlDown = 0, curlDiscard = 0, oursDown = 0, rssGrowth = 0;
  double curlUp = 0, oursUp = 0;
  // Times start high because the lowest is kept; throughputs start at 0 because the highest is
  // kept, which also means that a -1 cannot replace them.
  double curlSmall = 1e9, oursSmall = 1e9;
  const int count = 1000;
  for (int round = 0; round < 2; ++round) {
    double growth = 0;
    double cpu = ThreadCpu();
    curlDown = std::max(curlDown, bench.CurlDownload(true));
    gDownloadCpu.curl = std::min(gDownloadCpu.curl, ThreadCpu() - cpu);
    curlDiscard = std::max(curlDiscard, bench.CurlDownload(false));
    // Read again here, so the discarding download just before is not charged to our side.
    cpu = ThreadCpu();
    oursDown = std::max(oursDown, bench.OursDownload(&growth));
    gDownloadCpu.ours = std::min(gDownloadCpu.ours, ThreadCpu() - cpu);
    // Memory growth keeps the worst round, unlike the speeds, which keep the best.
    rssGrowth = std::max(rssGrowth, growth);
    cpu = ThreadCpu();
    curlUp = std::max(curlUp, bench.CurlUpload());
    gUploadCpu.curl = std::min(gUploadCpu.curl, ThreadCpu() - cpu);
    cpu = ThreadCpu();
    oursUp = std::max(oursUp, bench.OursUpload());
    gUploadCpu.ours = std::min(gUploadCpu.ours, ThreadCpu() - cpu);
    double c = bench.CurlSmall(count), o = bench.OursSmall(count);
    // A failed run's -1 would win std::min, so it is filtered out first.
    if (c > 0) curlSmall = std::min(curlSmall, c);
    if (o > 0) oursSmall = std::min(oursSmall, o);
  }
  std::printf("download_throughput_mib_s: %.1f\n", oursDown / (1 << 20));
  std::printf("curl_download_throughput_mib_s: %.1f\n", curlDown / (1 << 20));
  std::printf("curl_discarding_download_throughput_mib_s: %.1f\n", curlDiscard / (1 << 20));
  PrintRatio("download_throughput_ratio_vs_curl", oursDown, curlDown);
  PrintRatio("download_throughput_ratio_vs_curl_discarding", oursDown, curlDiscard);
  std::printf("download_rss_growth_mib: %.1f\n", rssGrowth);
  std::printf("upload_throughput_mib_s: %.1f\n", oursUp / (1 << 20));
  std::printf("curl_upload_throughput_mib_s: %.1f\n", curlUp / (1 << 20));
  PrintRatio("upload_throughput_ratio_vs_curl", oursUp, curlUp);
  PrintRatio("download_client_cpu_ratio_vs_curl", gDownloadCpu.ours, gDownloadCpu.curl);
  PrintRatio("upload_client_cpu_ratio_vs_curl", gUploadCpu.ours, gUploadCpu.curl);
  std::printf("small_requests_ms: %.1f\n", oursSmall * 1000);
  std::printf("curl_small_requests_ms: %.1f\n", curlSmall * 1000);
  PrintRatio("small_requests_time_ratio_vs_curl", oursSmall, curlSmall);
  return 0;
}
