// Prints "name: value unit" lines: the plug-in's upload command sending a
// local file over a Drive file (a resumable session in chunks, as any file
// over the threshold goes), beside libcurl sending the same file to the same
// emulator in one media upload (the median of 5 runs each, the two taking
// turns at going first, so that neither gains from its place); and
// how many bytes reach Drive when the connection is cut once at half, per
// byte of the file. The size in MiB comes from UPLOAD_BENCH_MIB (default
// 1024); each line is named for it. The local file is removed at the end.
// Measures only.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../bench_measure.h"
#include "emulator_harness.h"
#include "emu_fault.h"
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
using drivebench::kEmail;
constexpr long long kMiB = 1024 * 1024;

// A local file of `bytes` bytes that differ from block to block.
bool WriteLocalFile(const std::string& path, long long bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(kMiB);
  bool ok = true;
  for (long long done = 0, n = 0; ok && done < bytes; ++n) {
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(n + i / 4096);
    size_t take = static_cast<size_t>(std::min<long long>(bytes - done, kMiB));
    ok = ::write(fd, block.data(), take) == static_cast<ssize_t>(take);
    done += static_cast<long long>(take);
  }
  return ::close(fd) == 0 && ok;
}

// The plug-in's upload command from `path`; seconds, or -1.
double OursUpload(drivetest::CEmulatorHarness& emu, const std::string& id, const std::string& path) {
  HttpUrl url(unicode::Utf8ToUtf16(emu.BaseUrl() + "/upload/drive/v2/files/" + id + "?uploadType=media"));
  CUploadFileCmd cmd(&url, unicode::Utf8ToUtf16(path));
  cmd.headerText = BearerHeader(GetGoogleDriveApp().currentToken.access_token);
  auto start = Clock::now();
  cmd.Execute();
  double seconds = Seconds(start);
  return cmd.failed || !cmd.verified ? -1 : seconds;
}

// libcurl's easy interface sending the same file in one media upload.
double CurlUpload(drivetest::CEmulatorHarness& emu, const std::string& token, const std::string& id,
                  const std::string& path, long long bytes) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return -1;
  drivebench::CCurlUpload sent = drivebench::CurlMediaUpload(emu, token, id, bytes, nullptr, in);
  std::fclose(in);
  return sent.ok && sent.status == 200 ? sent.seconds : -1;
}

// The body bytes of every request of a resumable session that reached Drive.
long long SessionBytesReceived(drivetest::CEmulatorHarness& emu) {
  long long total = 0;
  for (const auto& r : emu.Requests())
    if (r.path.rfind("/upload/", 0) == 0 && r.query.find("upload_id=") != std::string::npos) total += r.bodySize;
  return total;
}

using drivebench::EnvMib;

}  // namespace

int main() {
  const long long mib = EnvMib("UPLOAD_BENCH_MIB", 1024);
  const long long bytes = mib * kMiB;
  const std::string n = drivebench::SizeName(mib);
  drivebench::CDriveBenchSession session;
  if (std::optional<int> exit = session.Start("upload_bench")) return *exit;
  drivetest::CEmulatorHarness& emu = session.emu;
  Host& pdfhost = session.host();
  const std::string& token = session.token;
  const std::string local = emu.DataDir() + "/../upload-bench.pdf";
  const std::string id = emu.PutFile(kEmail, "large.pdf", "%PDF-1.4\n");

  if (id.empty() || !WriteLocalFile(local, bytes)) {
    std::printf("drive_upload_%s_ratio_vs_curl: failed (no file)\n", n.c_str());
    std::remove(local.c_str());
    return 0;
  }
  std::vector<double> ours, theirs;
  for (int run = 0; run < 5; ++run) {
    if (run % 2 == 0) ours.push_back(OursUpload(emu, id, local));
    theirs.push_back(CurlUpload(emu, token, id, local, bytes));
    if (run % 2 == 1) ours.push_back(OursUpload(emu, id, local));
  }
  double o = Median(ours), t = Median(theirs);
  if (o > 0 && t > 0) {
    std::printf("drive_upload_%s_mib_per_s: %.0f (median of 5)\n", n.c_str(), mib / o);
    std::printf("curl_upload_%s_mib_per_s: %.0f (median of 5)\n", n.c_str(), mib / t);
    std::printf("drive_upload_%s_ratio_vs_curl: %.3f\n", n.c_str(), t / o);
  } else {
    std::printf("drive_upload_%s_ratio_vs_curl: failed\n", n.c_str());
  }

  // One cut at half. Armed twice at the same offset: libcurl sends a request
  // again by itself when a reused connection dies before its answer, and
  // the session's own recovery is what is measured.
  emu.ClearRequests();
  bool armed = emu.InjectFault(drivetest::CEmuFault::On("PUT", "/upload/*").Count(2).CutRequestAfter(static_cast<long long>(bytes / 2)));
  double took = armed ? OursUpload(emu, id, local) : -1;
  emu.ClearFaults();
  if (took > 0)
    std::printf("resumable_upload_%s_with_cut_bytes_sent_ratio: %.4f (bytes Drive received / file size)\n", n.c_str(),
                static_cast<double>(SessionBytesReceived(emu)) / static_cast<double>(bytes));
  else
    std::printf("resumable_upload_%s_with_cut_bytes_sent_ratio: failed\n", n.c_str());
  std::remove(local.c_str());
  pdfhost.UnloadPlugin();
  return 0;
}
