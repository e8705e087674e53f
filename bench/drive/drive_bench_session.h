// What every Drive benchmark starts from: the cloud emulator with one
// account, and the plug-in linked into a host of its own (as a user's: no
// call log; its settings in a private folder) signed in as that account.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/host.h"
#include "emulator_harness.h"
#include "linked_plugin_host.h"
#include "plugin_emulator.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace drivebench {

constexpr const char* kEmail = "bench@example.com";

// A size in MiB from the environment variable `name`, or `fallback`.
inline long long EnvMib(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  return v && std::atoll(v) > 0 ? std::atoll(v) : fallback;
}

// A size as benchmark lines name it: "1gib", "512mib".
inline std::string SizeName(long long mib) {
  return mib % 1024 == 0 ? std::to_string(mib / 1024) + "gib" : std::to_string(mib) + "mib";
}

struct CCurlUpload {
  bool ok = false;      // libcurl finished the transfer
  long status = 0;      // the answer's status
  double seconds = 0;   // the transfer alone, without setting it up
};

// libcurl's easy interface putting `bytes` bytes over Drive file `id` in one
// media upload. The bytes come from `read` over `data`, or with no `read`
// from `data` as a FILE* (libcurl's own fread).
inline CCurlUpload CurlMediaUpload(drivetest::CEmulatorHarness& emu, const std::string& token, const std::string& id,
                                   long long bytes, curl_read_callback read, void* data) {
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/pdf");
  curl_easy_setopt(h, CURLOPT_URL, (emu.BaseUrl() + "/upload/drive/v2/files/" + id + "?uploadType=media").c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, emu.CaFile().c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
  curl_easy_setopt(h, CURLOPT_READDATA, data);
  if (read) curl_easy_setopt(h, CURLOPT_READFUNCTION, read);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  CCurlUpload result;
  auto start = std::chrono::steady_clock::now();
  result.ok = curl_easy_perform(h) == CURLE_OK;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return result;
}

class CDriveBenchSession {
 public:
  // Nothing when the session is ready; otherwise the status `main` returns,
  // with the reason printed: 0 when there is no emulator to measure against
  // (the line says so), 1 when the plug-in did not start.
  std::optional<int> Start(const char* bench) {
    if (!emu.Running()) {
      std::printf("%s: failed (%s)\n", bench, emu.Error().c_str());
      return 0;
    }
    drivetest::PointPluginAt(emu);
    emu.CreateAccount(kEmail, "Bench", "pw");
    token = emu.MintToken(kEmail, "").accessToken;
    linked_.emplace();
    if (!linked_->Loaded()) {
      std::fprintf(stderr, "the plug-in did not start\n");
      return 1;
    }
    GetGoogleDriveApp().currentToken.access_token = unicode::Utf8ToUtf16(token);
    return std::nullopt;
  }

  Host& host() { return **linked_; }

  drivetest::CEmulatorHarness emu;
  std::string token;  // the account's access token, for the plug-in and for curl

 private:
  std::optional<drivetest::CLinkedPluginHost> linked_;
};

}  // namespace drivebench
