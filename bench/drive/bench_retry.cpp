// Prints "name: value unit" lines: what a transient 503 costs a Drive request
// of the plug-in against the emulator, with the retry clock faked so the
// backoff's waits are counted instead of slept. The extra time is the waits
// the rule chose plus the wall time the second sending took beyond a clean
// request (medians of 5 runs); the rule allows up to 1 s of waiting for one
// 503 and up to 15 s for four in a row, exactly that with the jitter at its
// top. Measures only.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "../bench_measure.h"
#include "emulator_harness.h"
#include "emu_fault.h"
#include "core/host.h"
#include "drive_bench_session.h"
#include "linked_plugin_host.h"
#include "http/retry_policy.h"
#include "plugin_emulator.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;
using drivebench::kEmail;
constexpr int kRuns = 5;

class CCountingClock : public CRetryClock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  void Sleep(uint32_t ms) override { sleptMs += ms; }
  uint64_t sleptMs = 0;
};

struct Run {
  bool ok = false;
  double wallSeconds = 0;
  double waitedSeconds = 0;
};

// One about request of the plug-in, after `failures` answers of 503 are armed.
Run AboutAfter503s(drivetest::CEmulatorHarness& emu, const std::string& token, int failures, CCountingClock& clock) {
  if (failures > 0 &&
      !emu.InjectFault(drivetest::CEmuFault::On("GET", "/drive/v2/about").Status(503).Count(failures)))
    return {};
  clock.sleptMs = 0;
  std::u16string email;
  auto start = Clock::now();
  bool ok = FetchGoogleAbout(unicode::Utf8ToUtf16(token), email);
  return {ok, Seconds(start), clock.sleptMs / 1000.0};
}

}  // namespace

int main() {
  // Seconds as the product counts them: the clock is faked, not the unit.
  setenv("DRIVE_RETRY_BASE_MS", "1000", 1);
  drivebench::CDriveBenchSession session;
  if (std::optional<int> exit = session.Start("retry_bench")) return *exit;
  drivetest::CEmulatorHarness& emu = session.emu;
  Host& pdfhost = session.host();
  const std::string& token = session.token;
  CCountingClock clock;
  SetRetryClock(&clock);

  struct Line {
    const char* name;
    int failures;
  } lines[] = {{"retry_503_then_ok", 1}, {"retry_503x4_then_ok", 4}};
  for (const Line& line : lines) {
    std::vector<double> extra, waited, clean;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
      Run plain = AboutAfter503s(emu, token, 0, clock);
      Run retried = AboutAfter503s(emu, token, line.failures, clock);
      ok = plain.ok && retried.ok;
      clean.push_back(plain.wallSeconds);
      waited.push_back(retried.waitedSeconds);
      extra.push_back(retried.waitedSeconds + retried.wallSeconds - plain.wallSeconds);
    }
    if (!ok) {
      std::printf("%s_extra_time_s: failed\n", line.name);
      continue;
    }
    std::printf("%s_extra_time_s: %.3f (median of %d, waits counted on a faked clock)\n", line.name, Median(extra),
                kRuns);
    std::printf("%s_waited_s: %.3f (median of %d; the rule allows at most %d)\n", line.name, Median(waited), kRuns,
                (1 << line.failures) - 1);
    // With the jitter at its top, every wait is its whole cap: 1, 2, 4, 8 s.
    SetRetryRandom([] { return 1.0; });
    Run top = AboutAfter503s(emu, token, line.failures, clock);
    SetRetryRandom({});
    if (top.ok)
      std::printf("%s_waited_at_top_jitter_s: %.3f (the rule: %d)\n", line.name, top.waitedSeconds,
                  (1 << line.failures) - 1);
  }
  SetRetryClock(nullptr);
  pdfhost.UnloadPlugin();
  return 0;
}
