// Prints "name: value unit" lines: the time to list a folder of 1000 files as
// the browse dialog does (the children pages, then one record request per
// child) through the plug-in, and the same requests made with libcurl's easy
// interface on one kept-alive connection, against the same emulator in the
// same run; the requests the emulator saw and the connections they came on.
// LISTING_BENCH_FILES changes the folder size. Measures only.
#include <curl/curl.h>
#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "emulator_harness.h"
#include "plugin_emulator.h"
#include "host/core/host.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kEmail = "bench@example.com";

int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same work with libcurl: each page parsed for its links and next page,
// each record fetched and parsed.
size_t CurlListing(const drivetest::CEmulatorHarness& emu, const std::string& folder, const std::string& token) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CAINFO, emu.CaFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  auto get = [&](const std::string& url) {
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_perform(curl);
    return cJSON_Parse(body.c_str());
  };
  std::vector<std::string> links;
  std::string page;
  do {
    cJSON* json = get(emu.BaseUrl() + "/drive/v2/files/" + folder + "/children" + (page.empty() ? "" : "?pageToken=" + page));
    const cJSON* item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(json, "items")) {
      links.push_back(cJSON_GetStringValue(cJSON_GetObjectItem(item, "childLink")));
    }
    const char* next = cJSON_GetStringValue(cJSON_GetObjectItem(json, "nextPageToken"));
    page = next ? next : "";
    cJSON_Delete(json);
  } while (!page.empty());
  size_t records = 0;
  for (const std::string& link : links) {
    cJSON* json = get(link);
    records += cJSON_GetObjectItem(json, "id") != nullptr;
    cJSON_Delete(json);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return records;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  const char* count = std::getenv("LISTING_BENCH_FILES");
  int files = count ? std::atoi(count) : 1000;
  drivetest::CEmulatorHarness emu;
  if (!emu.Running()) {
    std::printf("listing_bench: failed (%s)\n", emu.Error().c_str());
    return 0;
  }
  drivetest::PointPluginAt(emu);
  emu.CreateAccount(kEmail, "Bench", "pw");
  std::string folder = emu.PutFolder(kEmail, "Many");
  for (int i = 0; i < files; ++i) emu.PutFile(kEmail, "doc" + std::to_string(i) + ".pdf", "%PDF-1.4\n", folder);
  std::string token = emu.MintToken(kEmail, "").accessToken;

  Host pdfhost;
  pdfhost.LoadPluginFromEntry(&LinkedEntry, "plug-in");
  GetGoogleDriveApp().currentToken.access_token = Utf8ToUtf16(token);

  double ours = 1e9, theirs = 1e9;
  size_t listed = 0, curlListed = 0, requests = 0;
  std::set<int> connections;
  for (int round = 0; round < 2; ++round) {  // best of two, alternating
    emu.ClearRequests();
    auto start = Clock::now();
    std::vector<std::u16string> links;
    DriveListing listing;
    ListGoogleChildren(GoogleApiUrl(Utf8ToUtf16("/drive/v2/files/" + folder + "/children")), links);
    FetchGoogleItems(links, listing);
    ours = std::min(ours, Seconds(start));
    listed = listing.size();
    requests = 0;
    connections.clear();
    for (const auto& r : emu.Requests()) ++requests, connections.insert(r.remotePort);

    start = Clock::now();
    curlListed = CurlListing(emu, folder, token);
    theirs = std::min(theirs, Seconds(start));
  }
  pdfhost.UnloadPlugin();

  std::printf("listing_files: %d\n", files);
  std::printf("listing_1000_items_listed: %zu (curl: %zu)\n", listed, curlListed);
  std::printf("listing_1000_time_s: %.3f\n", ours);
  std::printf("curl_listing_1000_time_s: %.3f\n", theirs);
  std::printf("listing_1000_time_ratio_vs_curl: %.3f\n", ours / theirs);
  std::printf("listing_1000_requests: %zu\n", requests);
  std::printf("listing_1000_tls_handshakes: %zu\n", connections.size());
  return 0;
}
