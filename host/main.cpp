// pdfhost: the reference host. Loads a plug-in module, runs its life as the
// desktop host does, and tells what it saw.
//
//   pdfhost --plugin PATH [--demo] [--product-name NAME] [--dpi N]
//           [--no-ribbon] [--no-file-page] [--offer-version HEX]
//           [--config-dir DIR] [--list-settings KEY]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "unicode/utf.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: pdfhost --plugin PATH [--demo] [--product-name NAME] [--dpi N]\n"
               "               [--no-ribbon] [--no-file-page] [--offer-version HEX]\n"
               "               [--config-dir DIR] [--list-settings KEY]...\n");
}

void PrintTrace(const Host& host, size_t& printed) {
  for (; printed < host.Trace().size(); ++printed) std::printf("  %s\n", host.Trace()[printed].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string pluginPath;
  bool demo = false;
  std::vector<std::string> listKeys;
  std::string configDir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--plugin") pluginPath = value();
    else if (arg == "--demo") demo = true;
    else if (arg == "--product-name") options.productName = value();
    else if (arg == "--dpi") options.screenDpi = std::atoi(value());
    else if (arg == "--no-ribbon") options.hasRibbon = false;
    else if (arg == "--no-file-page") options.hasFilePage = false;
    else if (arg == "--config-dir") configDir = value();
    else if (arg == "--list-settings") listKeys.push_back(value());
    else if (arg == "--offer-version") options.offeredVersion = static_cast<int>(std::strtol(value(), nullptr, 16));
    else {
      Usage();
      return 2;
    }
  }
  if (pluginPath.empty()) {
    Usage();
    return 2;
  }
  options.caption = Utf8ToUtf16(options.productName);
  if (!configDir.empty()) {
    // DIR stands for the user's configuration folder, for the host
    // (DIR/pdfhost/settings.db) and for the plug-in's own files alike.
    configDir = std::filesystem::absolute(configDir).string();
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    options.configFolder = configDir + "/pdfhost";
  }

  Host host(options);
  size_t printed = 0;
  std::printf("%s starts (screen %d dpi, %s, %s)\n", options.productName.c_str(), options.screenDpi,
              options.hasRibbon ? "ribbon" : "no ribbon", options.hasFilePage ? "File page" : "no File page");
  bool loaded = host.LoadPlugin(pluginPath);
  PrintTrace(host, printed);
  if (!loaded) return 1;

  const HostRegistrations& r = host.Registrations();
  std::printf("the plug-in registered: %zu application-event, %zu message-hook, %zu document-event record(s), "
              "%zu recent-documents provider(s)\n",
              r.appEvents.size(), r.messageHooks.size(), r.documentEvents.size(), r.recentProviders.size());
  std::printf("%zu host service calls so far\n", host.Log().Calls().size());
  std::vector<std::string> recent = host.RenderRecentList();
  std::printf("recent documents (%zu):\n", recent.size());
  for (const std::string& line : recent) std::printf("  %s\n", line.c_str());
  // Value names only: the data may be sealed tokens and is never shown.
  for (const std::string& key : listKeys) {
    std::vector<std::string> names = host.Settings().Names(key);
    std::printf("settings under %s (%zu):\n", key.c_str(), names.size());
    for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  }
  if (demo) std::printf("closing %s\n", options.productName.c_str());

  host.UnloadPlugin();
  PrintTrace(host, printed);
  std::printf("host objects left behind by the plug-in: %zu\n", host.Objects().LiveCount());
  return 0;
}
