// scripted-browser URL: the browser the sign-in tests and the demo name in
// $BROWSER. It plays the user's part on the emulator's pages as the
// SCRIPTED_BROWSER_* variables say (CA, EMAIL, PASSWORD, DECISION) and
// appends each request it made to SCRIPTED_BROWSER_LOG ("METHOD URL STATUS"),
// between a "start" and a "done" line.
#include <cstdio>
#include <cstdlib>

#include "scripted_browser.h"

namespace {

std::string Variable(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scripted-browser URL\n");
    return 2;
  }
  drivetest::BrowserScript script;
  script.caFile = Variable("SCRIPTED_BROWSER_CA");
  script.email = Variable("SCRIPTED_BROWSER_EMAIL");
  script.password = Variable("SCRIPTED_BROWSER_PASSWORD");
  script.decision = Variable("SCRIPTED_BROWSER_DECISION", "allow");
  std::string logPath = Variable("SCRIPTED_BROWSER_LOG");
  if (FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a")) {
    std::fprintf(log, "start\n");
    std::fclose(log);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<drivetest::BrowserPage> pages = drivetest::PlayBrowser(argv[1], script);
  if (FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a")) {
    for (const auto& page : pages)
      std::fprintf(log, "%s %s %ld\n", page.method.c_str(), page.url.c_str(), page.status);
    std::fprintf(log, "done\n");
    std::fclose(log);
  }
  curl_global_cleanup();
  return pages.empty() || pages.back().status == 0 ? 1 : 0;
}
