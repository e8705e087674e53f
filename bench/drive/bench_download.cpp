// Prints "name: value unit" lines: the plug-in's download command writing a
// Drive file into a local file, beside libcurl writing the same file from
// the same emulator in the same run (the median of 3 runs each, alternating),
// and how much the process grows over one large download. Sizes in MiB from
// DOWNLOAD_BENCH_MIB (default 1024) and DOWNLOAD_BENCH_RSS_MIB (default
// 4096); each line is named for the size measured. Measures only.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../bench_measure.h"
#include "emulator_harness.h"
#include "core/host.h"
#include "drive_bench_session.h"
#include "linked_plugin_host.h"
#include "http/http_url.h"
#include "plugin_emulator.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;
using bench::RssKiB;
using drivebench::kEmail;
using drivebench::SizeName;
constexpr long long kMiB = 1024 * 1024;

// A Drive file of `bytes` bytes, uploaded with libcurl from generated data.
std::string PutLargeFile(drivetest::CEmulatorHarness& emu, const std::string& token, long long bytes) {
  std::string id = emu.PutFile(kEmail, "large.pdf", "%PDF-1.4\n");
  struct Source {
    long long left;
    std::vector<char> block = std::vector<char>(1 << 20, 'x');
  } source{bytes};
  curl_read_callback read = +[](char* out, size_t s, size_t n, void* user) {
    auto* src = static_cast<Source*>(user);
    size_t take = static_cast<size_t>(std::min<long long>(src->left, static_cast<long long>(std::min(s * n, src->block.size()))));
    std::copy(src->block.begin(), src->block.begin() + static_cast<long>(take), out);
    src->left -= static_cast<long long>(take);
    return take;
  };
  return drivebench::CurlMediaUpload(emu, token, id, bytes, read, &source).ok ? id : "";
}

// The plug-in's download command into `path`; seconds, or -1.
double OursDownload(drivetest::CEmulatorHarness& emu, const std::string& id, const std::string& path) {
  HttpUrl url(unicode::Utf8ToUtf16(emu.BaseUrl() + "/drive/v2/files/" + id + "?alt=media"));
  CDownloadFileCmd cmd(&url);
  cmd.localPath = unicode::Utf8ToUtf16(path);
  cmd.headerText = BearerHeader(GetGoogleDriveApp().currentToken.access_token);
  auto start = Clock::now();
  cmd.Execute();
  double seconds = Seconds(start);
  return cmd.failed ? -1 : seconds;
}

// libcurl's easy interface writing the same answer into `path`; with `md5`,
// every piece also goes through an MD5 digest, as the plug-in verifies its copy.
double CurlDownload(drivetest::CEmulatorHarness& emu, const std::string& token, const std::string& id,
                    const std::string& path, bool md5 = false) {
  struct Sink {
    FILE* out;
    EVP_MD_CTX* md;
  } sink{std::fopen(path.c_str(), "wb"), md5 ? EVP_MD_CTX_new() : nullptr};
  FILE* out = sink.out;
  if (!out) return -1;
  if (sink.md) EVP_DigestInit_ex(sink.md, EVP_md5(), nullptr);
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(h, CURLOPT_URL, (emu.BaseUrl() + "/drive/v2/files/" + id + "?alt=media").c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, emu.CaFile().c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* user) {
    auto* to = static_cast<Sink*>(user);
    if (to->md) EVP_DigestUpdate(to->md, data, s * n);
    return std::fwrite(data, s, n, to->out) * s;
  });
  auto start = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  std::fclose(out);
  if (sink.md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(sink.md, digest, &length);
    EVP_MD_CTX_free(sink.md);
  }
  double seconds = Seconds(start);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return rc == CURLE_OK ? seconds : -1;
}

using drivebench::EnvMib;

}  // namespace

int main() {
  const long long ratioMib = EnvMib("DOWNLOAD_BENCH_MIB", 1024);
  const long long rssMib = EnvMib("DOWNLOAD_BENCH_RSS_MIB", 4096);
  drivebench::CDriveBenchSession session;
  if (std::optional<int> exit = session.Start("download_bench")) return *exit;
  drivetest::CEmulatorHarness& emu = session.emu;
  Host& pdfhost = session.host();
  const std::string& token = session.token;
  std::string local = emu.DataDir() + "/../download-bench.bin";

  std::string id = PutLargeFile(emu, token, ratioMib * kMiB);
  std::vector<double> ours, theirs, theirsMd5;
  for (int run = 0; run < 3 && !id.empty(); ++run) {
    ours.push_back(OursDownload(emu, id, local));
    std::remove(local.c_str());
    theirs.push_back(CurlDownload(emu, token, id, local));
    std::remove(local.c_str());
    theirsMd5.push_back(CurlDownload(emu, token, id, local, true));
    std::remove(local.c_str());
  }
  double o = Median(ours), t = Median(theirs), tm = Median(theirsMd5);
  std::string n = SizeName(ratioMib);
  if (o > 0 && t > 0) {
    std::printf("drive_download_%s_mib_per_s: %.0f (median of 3)\n", n.c_str(), ratioMib / o);
    std::printf("curl_download_%s_mib_per_s: %.0f (median of 3)\n", n.c_str(), ratioMib / t);
    std::printf("drive_download_%s_ratio_vs_curl: %.3f\n", n.c_str(), t / o);
    std::printf("curl_md5_download_%s_mib_per_s: %.0f (median of 3)\n", n.c_str(), ratioMib / tm);
    std::printf("drive_download_%s_ratio_vs_curl_with_md5: %.3f\n", n.c_str(), tm / o);
  } else {
    std::printf("drive_download_%s_ratio_vs_curl: failed\n", n.c_str());
  }

  // The resident size at its largest during one large download, against before it.
  if (rssMib != ratioMib) id = PutLargeFile(emu, token, rssMib * kMiB);
  // Sampled every 20 ms while the download runs: the largest size seen.
  long before = RssKiB();
  std::atomic<long> peak{before};
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      peak = std::max(peak.load(), RssKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  double took = id.empty() ? -1 : OursDownload(emu, id, local);
  running = false;
  sampler.join();
  long after = peak;
  std::remove(local.c_str());
  if (took > 0)
    std::printf("drive_download_%s_rss_growth_mib: %.1f\n", SizeName(rssMib).c_str(), (after - before) / 1024.0);
  else
    std::printf("drive_download_%s_rss_growth_mib: failed\n", SizeName(rssMib).c_str());
  pdfhost.UnloadPlugin();
  return 0;
}
