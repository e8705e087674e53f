// What every Drive benchmark starts from: the cloud emulator with one
// account, and the plug-in linked into a host of its own (as a user's: no
// call log; its settings in a private folder) signed in as that account.
#pragma once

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
