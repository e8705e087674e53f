// Prints "name: value unit" lines: the browse dialog's load of a folder
// (files.list pages of full records) through the plug-in, beside libcurl
// making the same paged files.list requests on one kept-alive connection,
// against the same emulator in the same run, as the median of 5 runs; the
// same with 50 ms added to every request by the emulator's delay fault,
// beside the old per-child path (children, then one record per child); and
// the memory a load of 10000 items adds. Measures only.
#include <curl/curl.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../bench_measure.h"
#include "emulator_harness.h"
#include "plugin_emulator.h"
#include "core/host.h"
#include "drive_bench_session.h"
#include "linked_plugin_host.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "unicode/utf.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;
using bench::RssKiB;
using drivebench::kEmail;
constexpr int kRuns = 5;

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same listing with libcurl: each page of files.list (the plug-in's own
// address, so the same query and fields) parsed and its items read.
size_t CurlListing(const drivetest::CEmulatorHarness& emu, const std::string& folder, const std::string& token) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CAINFO, emu.CaFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  size_t items = 0;
  std::string page;
  for (int pages = 0; pages < kMaxChildPages; ++pages) {
    body.clear();
    std::string url = unicode::Utf16ToUtf8(FolderPageUrl(unicode::Utf8ToUtf16(folder), unicode::Utf8ToUtf16(page)));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_perform(curl);
    cJSON* json = cJSON_Parse(body.c_str());
    const cJSON* item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(json, "items")) items += cJSON_GetObjectItem(item, "id") != nullptr;
    const char* next = cJSON_GetStringValue(cJSON_GetObjectItem(json, "nextPageToken"));
    page = next ? next : "";
    cJSON_Delete(json);
    if (page.empty()) break;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return items;
}

std::string MakeFolder(drivetest::CEmulatorHarness& emu, const std::string& title, int files) {
  std::string folder = emu.PutFolder(kEmail, title);
  emu.PostJson("/_emulator/files", "{\"owner\":\"" + std::string(kEmail) + "\",\"title\":\"doc.pdf\",\"parent\":\"" +
                                       folder + "\",\"count\":" + std::to_string(files) + "}");
  return folder;
}

// The browse dialog's load of the folder; the items it listed.
size_t DialogLoad(drivetest::CEmulatorHarness& emu, const std::string& folder) {
  std::u16string link = unicode::Utf8ToUtf16(emu.BaseUrl() + "/drive/v2/files/" + folder);
  CGoogleDriveSiteBrowseDlg dialog(link, kBrowseOpen);
  if (!dialog.LoadFolder(link, u"Many", false)) return 0;
  return dialog.Listing().size();
}

// The old path: children pages, then one record request per child.
size_t PerChildLoad(drivetest::CEmulatorHarness& emu, const std::string& folder) {
  std::vector<std::u16string> links;
  DriveListing listing;
  ListGoogleChildren(unicode::Utf8ToUtf16(emu.BaseUrl() + "/drive/v2/files/" + folder + "/children"), links);
  FetchGoogleItems(links, listing);
  return listing.size();
}

// kRuns loads of the folder by the dialog and by curl, taking turns; the
// requests are those of the dialog's last load.
struct CListingRuns {
  std::vector<double> ours, theirs;
  size_t listed = 0, curlListed = 0, requests = 0;
};

CListingRuns MeasureListing(drivetest::CEmulatorHarness& emu, const std::string& folder, const std::string& token) {
  CListingRuns runs;
  for (int run = 0; run < kRuns; ++run) {
    emu.ClearRequests();
    auto start = Clock::now();
    runs.listed = DialogLoad(emu, folder);
    runs.ours.push_back(Seconds(start));
    runs.requests = emu.Requests().size();
    start = Clock::now();
    runs.curlListed = CurlListing(emu, folder, token);
    runs.theirs.push_back(Seconds(start));
  }
  return runs;
}

}  // namespace

int main() {
  drivebench::CDriveBenchSession session;
  if (std::optional<int> exit = session.Start("listing_bench")) return *exit;
  drivetest::CEmulatorHarness& emu = session.emu;
  Host& pdfhost = session.host();
  const std::string& token = session.token;
  std::string folder = MakeFolder(emu, "Many", 1000);

  // Loopback: the median of 5 runs each, alternating.
  CListingRuns runs = MeasureListing(emu, folder, token);
  std::printf("listing_1000_items_listed: %zu (curl: %zu)\n", runs.listed, runs.curlListed);
  std::printf("listing_1000_time_s: %.4f (median of %d)\n", Median(runs.ours), kRuns);
  std::printf("curl_listing_1000_time_s: %.4f (median of %d)\n", Median(runs.theirs), kRuns);
  std::printf("listing_1000_time_ratio_vs_curl: %.3f\n", Median(runs.ours) / Median(runs.theirs));
  std::printf("listing_1000_requests: %zu\n", runs.requests);

  // 50 ms on every service request: the median of 5 each, and the old path once.
  emu.InjectFault(drivetest::CEmuFault::OnAny().DelayMs(50).Count(1000000));
  runs = MeasureListing(emu, folder, token);
  auto start = Clock::now();
  size_t perChild = PerChildLoad(emu, folder);
  double perChildTime = Seconds(start);
  emu.ClearFaults();
  std::printf("listing_1000_at_50ms_items_listed: %zu (curl: %zu, per child: %zu)\n", runs.listed, runs.curlListed, perChild);
  std::printf("listing_1000_at_50ms_time_s: %.3f (median of %d)\n", Median(runs.ours), kRuns);
  std::printf("curl_listing_1000_at_50ms_time_s: %.3f (median of %d)\n", Median(runs.theirs), kRuns);
  std::printf("listing_1000_at_50ms_time_ratio_vs_curl: %.3f\n", Median(runs.ours) / Median(runs.theirs));
  std::printf("listing_1000_at_50ms_requests: %zu\n", runs.requests);
  std::printf("per_child_listing_1000_at_50ms_time_s: %.3f\n", perChildTime);
  std::printf("listing_1000_at_50ms_time_ratio_vs_per_child: %.4f\n", Median(runs.ours) / perChildTime);

  // What a load of 10000 items adds to the process, its listing still held.
  std::string big = MakeFolder(emu, "Crowd", 10000);
  long before = RssKiB();
  std::u16string link = unicode::Utf8ToUtf16(emu.BaseUrl() + "/drive/v2/files/" + big);
  {
    CGoogleDriveSiteBrowseDlg dialog(link, kBrowseOpen);
    bool ok = dialog.LoadFolder(link, u"Crowd", false);
    long after = RssKiB();
    std::printf("listing_10000_items_listed: %zu%s\n", dialog.Listing().size(), ok ? "" : " (failed)");
    std::printf("listing_10000_rss_growth_mib: %.1f\n", (after - before) / 1024.0);
  }
  pdfhost.UnloadPlugin();
  return 0;
}
