// pdfhost: the reference host. Loads a plug-in module, runs its life as the
// desktop host does, and tells what it saw; on a display it is a desktop PDF
// host (host/app/desktop.h) with the plug-in's File page and dialogs.
//
//   pdfhost [--plugin PATH | --no-plugin] [--headless] [--demo] [--product-name NAME] [--dpi N]
//           [--no-ribbon] [--no-file-page] [--offer-version HEX]
//           [--config-dir DIR] [--list-settings KEY]... [--trace] [--script FILE|-] [FILE.pdf]...
//   pdfhost --help
//
// The trace goes to stdout; what went wrong goes to stderr. Exit status: 0
// when the plug-in loaded and unloaded, 1 when it did not load, 2 when the
// command line is wrong (nothing is started then). With --script the host
// plays the script (host/app/SCRIPT.md) instead of printing its trace; 1 then
// also means a command of the script could not be done or an expect failed,
// and 2 that the script does not parse.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "browser/web_engine.h"
#include "app/desktop.h"
#include "app/script.h"
#include "core/host.h"
#include "settings/settings_store.h"
#include "unicode/utf.h"
#include "windowing/gtk/gtk_backend.h"
#include "windowing/windowing.h"
#include "windowing/windowing_c.h"

namespace {

// Screen densities a desktop reports: half of 96 up to ten times 96.
constexpr long kMinDpi = 48;
constexpr long kMaxDpi = 960;
// Interface versions are positive C ints.
constexpr long kMaxVersion = 0x7fffffff;

constexpr const char* kUsage =
    "usage: pdfhost [--plugin PATH | --no-plugin] [--headless] [--demo] [--product-name NAME] [--dpi N]\n"
    "               [--no-ribbon] [--no-file-page] [--offer-version HEX]\n"
    "               [--config-dir DIR] [--list-settings KEY]... [--trace] [--script FILE|-] [FILE.pdf]...\n"
    "       pdfhost --help\n"
    "  FILE.pdf             a document to open at the start\n"
    "  --plugin PATH        the plug-in module (default: lib/pdfhost/plugins/libgoogledrive.so\n"
    "                       beside the program's bin folder)\n"
    "  --no-plugin          the host alone, without a plug-in\n"
    "  --headless           no windows on the display, even when there is one: the trace,\n"
    "                       or the script's text (default: the desktop when $DISPLAY is set)\n"
    "  --demo               says when it closes\n"
    "  --product-name NAME  the host's product name (default Zelto Reader)\n"
    "  --no-ribbon          a host without a ribbon\n"
    "  --no-file-page       a host without a File page\n"
    "  --dpi N              the screen's density, a whole number from 48 to 960 (default 96)\n"
    "  --offer-version HEX  the interface version offered to the plug-in, hexadecimal\n"
    "                       from 0 to 7fffffff, 0x optional (default 10000)\n"
    "  --config-dir DIR     the configuration folder (settings in DIR/pdfhost/settings.db)\n"
    "  --list-settings KEY  prints the value names under KEY, e.g. 'Google-Docs\\Sites'\n"
    "  --trace              records every host service call and prints how many there were\n"
    "  --script FILE        plays the user's actions in FILE ('-': standard input) and prints\n"
    "                       what the user sees, instead of the trace\n";

struct CommandLine {
  HostOptions options;
  std::string pluginPath;
  std::string configDir;
  std::vector<std::string> listKeys;
  std::string scriptPath;
  std::vector<std::string> files;  // PDFs to open at the start
  bool dpiGiven = false;
  bool headless = false;
  bool noPlugin = false;
  bool demo = false;
  bool help = false;
};

// The whole of `text` as a number in `base` within [low, high]: no sign
// other than '-', no spaces, nothing after the digits, no overflow.
bool ParseWhole(std::string_view text, int base, long low, long high, long& out) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) return false;
  out = value;
  return true;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Where an installed pdfhost keeps its plug-ins, from its own folder (P/bin).
constexpr const char* kPluginFolder = "../lib/pdfhost/plugins";
constexpr const char* kPluginFile = "libgoogledrive.so";

// The plug-in beside this program: the installed one, else the build tree's
// (bin/../lib). Empty when there is none.
std::string DefaultPluginPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::filesystem::path& candidate : {self.parent_path() / kPluginFolder / kPluginFile,
                                                 self.parent_path() / "../lib" / kPluginFile})
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
  return {};
}

// Reads argv into `line`. Returns what is wrong with the command line, or an
// empty text when it is right.
std::string ParseCommandLine(int argc, char** argv, CommandLine& line) {
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return {};
    }
    if (arg.rfind("-", 0) != 0) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(arg, error)) return "there is no file " + Quoted(arg) + " to open";
      line.files.push_back(arg);
      continue;
    }
    // Only --list-settings may come more than once; a repeated setting is a typo, not an override.
    if (arg != "--list-settings" && !seen.insert(arg).second) return arg + " is given more than once";
    bool takesValue = arg == "--plugin" || arg == "--product-name" || arg == "--dpi" || arg == "--config-dir" ||
                      arg == "--list-settings" || arg == "--offer-version" || arg == "--script";
    std::string value;
    if (takesValue) {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    long number = 0;
    if (arg == "--plugin") {
      if (value.empty()) return "--plugin needs the path of a plug-in module, not ''";
      line.pluginPath = value;
    } else if (arg == "--product-name") {
      if (value.empty()) return "--product-name needs a name, not ''";
      line.options.productName = value;
    } else if (arg == "--dpi") {
      if (!ParseWhole(value, 10, kMinDpi, kMaxDpi, number))
        return "--dpi needs a whole number from 48 to 960, not " + Quoted(value);
      line.options.screenDpi = static_cast<int>(number);
      line.dpiGiven = true;
    } else if (arg == "--offer-version") {
      std::string_view digits = value;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
      if (!ParseWhole(digits, 16, 0, kMaxVersion, number))
        return "--offer-version needs a hexadecimal number from 0 to 7fffffff, not " + Quoted(value);
      line.options.offeredVersion = static_cast<int>(number);
    } else if (arg == "--config-dir") {
      if (value.empty()) return "--config-dir needs a folder, not ''";
      line.configDir = value;
    } else if (arg == "--list-settings") {
      if (!IsUsableKeyPath(value))
        return "--list-settings needs a key such as 'Google-Docs\\Sites', not " + Quoted(value);
      line.listKeys.push_back(value);
    } else if (arg == "--script") {
      if (value.empty()) return "--script needs a file, or '-' for standard input, not ''";
      line.scriptPath = value;
    } else if (arg == "--no-plugin") {
      line.noPlugin = true;
    } else if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--demo") {
      line.demo = true;
    } else if (arg == "--no-ribbon") {
      line.options.hasRibbon = false;
    } else if (arg == "--no-file-page") {
      line.options.hasFilePage = false;
    } else if (arg == "--trace") {
      line.options.recordCalls = true;
    } else {
      return "unknown option " + Quoted(arg);
    }
  }
  if (line.noPlugin) {
    if (!line.pluginPath.empty()) return "--plugin and --no-plugin cannot both be given";
    return {};
  }
  if (line.pluginPath.empty()) line.pluginPath = DefaultPluginPath();
  if (line.pluginPath.empty())
    return "no plug-in in " + std::string(kPluginFolder) + " beside this program; give --plugin PATH";
  return {};
}

// The script's text, from the file or standard input; false when it cannot be read.
bool ReadScript(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void PrintTrace(const Host& host, size_t& printed, size_t upTo) {
  for (; printed < upTo; ++printed) std::printf("  %s\n", host.Trace()[printed].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string wrong = ParseCommandLine(argc, argv, line);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!wrong.empty()) {
    std::fprintf(stderr, "pdfhost: %s\n%s", wrong.c_str(), kUsage);
    return 2;
  }
  ScriptParse script;
  if (!line.scriptPath.empty()) {
    std::string text;
    if (!ReadScript(line.scriptPath, text)) {
      std::fprintf(stderr, "pdfhost: cannot read the script '%s'\n", line.scriptPath.c_str());
      return 2;
    }
    script = ParseScript(text);
    if (!script.errors.empty()) {
      for (const std::string& e : script.errors) std::fprintf(stderr, "pdfhost: %s: %s\n", line.scriptPath.c_str(), e.c_str());
      return 2;
    }
  }
  HostOptions& options = line.options;
  // A script's user answers the message boxes as windows.
  options.renderMessageBoxes = !line.scriptPath.empty();
  options.caption = unicode::Utf8ToUtf16(options.productName);
  if (!line.configDir.empty()) {
    // DIR stands for the user's configuration folder, for the host
    // (DIR/pdfhost/settings.db) and for the plug-in's own files alike.
    std::error_code error;
    std::string dir = std::filesystem::absolute(line.configDir, error).string();
    if (error) {
      std::fprintf(stderr, "pdfhost: cannot use the folder '%s': %s\n", line.configDir.c_str(),
                   error.message().c_str());
      return 2;
    }
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    options.configFolder = dir + "/pdfhost";
  }

  // A display makes the host a desktop program; --headless keeps the windows
  // in memory (the trace, or the script's text).
  const char* display = std::getenv("DISPLAY");
  bool onDisplay = !line.headless && display && *display && windowing::gtk::UseGtkBackend();
  if (onDisplay) {
    browser::UseWebKitEngine();
    // The density GDK gave, unless the command line names one.
    if (!line.dpiGiven) options.screenDpi = WsGetScreenDpi();
  }

  Host host(options);
  size_t printed = 0;
  if (!line.scriptPath.empty() || onDisplay) {
    if (!line.noPlugin && !host.LoadPlugin(line.pluginPath)) {
      std::fprintf(stderr, "pdfhost: the plug-in did not load: %s\n",
                   host.Trace().empty() ? "no reason given" : host.Trace().back().c_str());
      return 1;
    }
    int result = 0;
    {
      CDesktop desktop(host);
      for (const std::string& file : line.files)
        if (!host.OpenDocument(file)) std::fprintf(stderr, "pdfhost: %s\n", host.Trace().back().c_str());
      desktop.Refresh();
      if (!line.scriptPath.empty())
        result = RunScript(host, &desktop, script.commands, stdout, stderr);
      else
        WsRunMainLoop(host.MainWindow());
    }
    std::fflush(stdout);
    while (!host.Documents().All().empty())
      host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().All().back().get()));
    host.UnloadPlugin();
    return result;
  }
  std::printf("%s starts (screen %d dpi, %s, %s)\n", options.productName.c_str(), options.screenDpi,
              options.hasRibbon ? "ribbon" : "no ribbon", options.hasFilePage ? "File page" : "no File page");
  if (!line.noPlugin && !host.LoadPlugin(line.pluginPath)) {
    // The host stops at the step that failed, so its last trace line is the reason.
    size_t steps = host.Trace().size();
    PrintTrace(host, printed, steps ? steps - 1 : 0);
    std::fflush(stdout);
    std::fprintf(stderr, "pdfhost: the plug-in did not load: %s\n",
                 steps ? host.Trace().back().c_str() : "no reason given");
    return 1;
  }
  for (const std::string& file : line.files) host.OpenDocument(file);
  PrintTrace(host, printed, host.Trace().size());

  const HostRegistrations& r = host.Registrations();
  std::printf("the plug-in registered: %zu application-event, %zu message-hook, %zu document-event record(s), "
              "%zu recent-documents provider(s)\n",
              r.appEvents.size(), r.messageHooks.size(), r.documentEvents.size(), r.recentProviders.size());
  if (host.Log().Enabled()) std::printf("%zu host service calls so far\n", host.Log().Calls().size());
  std::vector<std::string> recent = host.RenderRecentList();
  std::printf("recent documents (%zu):\n", recent.size());
  for (const std::string& entry : recent) std::printf("  %s\n", entry.c_str());
  // Value names only: the data may be sealed tokens and is never shown.
  for (const std::string& key : line.listKeys) {
    std::vector<std::string> names = host.Settings().Names(key);
    std::printf("settings under %s (%zu):\n", key.c_str(), names.size());
    for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  }
  if (line.demo) std::printf("closing %s\n", options.productName.c_str());

  while (!host.Documents().All().empty())
    host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().All().back().get()));
  host.UnloadPlugin();
  PrintTrace(host, printed, host.Trace().size());
  std::printf("host objects left behind by the plug-in: %zu\n", host.Objects().LiveCount());
  return 0;
}
