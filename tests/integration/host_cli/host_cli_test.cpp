// The pdfhost program's command line, through the built binary and the built
// module: each case gives the arguments and what a user sees (exit status,
// what lands on stdout and on stderr).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulator_harness.h"
#include "core/host.h"
#include "pdfhost_run.h"
#include "stored_account.h"
#include "plugin_emulator.h"

namespace {

using hostcli::CRun;
using hostcli::kPlugin;
using hostcli::RunPdfhost;
using hostcli::RunProgram;

// One command line. In args, {plugin} is the built module, {config} a fresh
// configuration folder, {missing} a path where nothing is, {text} a file
// that is not a module.
struct CCliCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* stdoutHas;  // nullptr: stdout stays empty
  const char* stderrHas;  // nullptr: stderr stays empty
};

void PrintTo(const CCliCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kUsageLine = "usage: pdfhost [--plugin PATH | --no-plugin] [--headless]";

const CCliCase kCases[] = {
    // Help is asked for: usage on stdout, success.
    {"Help", {"--help"}, 0, kUsageLine, nullptr},
    {"ShortHelp", {"-h"}, 0, kUsageLine, nullptr},
    {"HelpAfterOtherOptions", {"--plugin", "{plugin}", "--help"}, 0, kUsageLine, nullptr},
    // Usage errors: what is wrong on stderr, then the usage; nothing started.
    // Without --plugin: the module beside the program (the build tree's lib here).
    {"DefaultPlugin", {"--config-dir", "{config}"}, 0, "/lib/libgoogledrive.so", nullptr},
    {"UnknownOption", {"--plugin", "{plugin}", "--foo"}, 2, nullptr, "pdfhost: unknown option '--foo'\n"},
    {"OptionWithEquals", {"--dpi=96", "--plugin", "{plugin}"}, 2, nullptr, "pdfhost: unknown option '--dpi=96'\n"},
    {"StrayArgument", {"--plugin", "{plugin}", "extra"}, 2, nullptr, "pdfhost: there is no file 'extra' to open\n"},
    {"FolderToOpen", {"--plugin", "{plugin}", "{config-parent}"}, 2, nullptr, "pdfhost: there is no file '"},
    {"MissingValue", {"--plugin", "{plugin}", "--dpi"}, 2, nullptr, "pdfhost: --dpi needs a value\n"},
    {"DpiNotANumber", {"--plugin", "{plugin}", "--dpi", "abc"}, 2, nullptr,
     "pdfhost: --dpi needs a whole number from 48 to 960, not 'abc'\n"},
    {"DpiBeyondLong", {"--plugin", "{plugin}", "--dpi", "99999999999999999999"}, 2, nullptr,
     "--dpi needs a whole number from 48 to 960, not '99999999999999999999'"},
    {"DpiBeyondInt", {"--plugin", "{plugin}", "--dpi", "99999999999"}, 2, nullptr,
     "--dpi needs a whole number from 48 to 960, not '99999999999'"},
    {"DpiTrailingText", {"--plugin", "{plugin}", "--dpi", "96dpi"}, 2, nullptr, "not '96dpi'"},
    {"DpiLeadingSpace", {"--plugin", "{plugin}", "--dpi", " 96"}, 2, nullptr, "not ' 96'"},
    {"DpiEmpty", {"--plugin", "{plugin}", "--dpi", ""}, 2, nullptr, "not ''"},
    {"DpiNegative", {"--plugin", "{plugin}", "--dpi", "-96"}, 2, nullptr, "not '-96'"},
    {"DpiBelowRange", {"--plugin", "{plugin}", "--dpi", "47"}, 2, nullptr, "not '47'"},
    {"DpiAboveRange", {"--plugin", "{plugin}", "--dpi", "961"}, 2, nullptr, "not '961'"},
    {"DpiFraction", {"--plugin", "{plugin}", "--dpi", "96.5"}, 2, nullptr, "not '96.5'"},
    {"VersionNotHex", {"--plugin", "{plugin}", "--offer-version", "xyz"}, 2, nullptr,
     "pdfhost: --offer-version needs a hexadecimal number from 0 to 7fffffff, not 'xyz'\n"},
    {"VersionTooLarge", {"--plugin", "{plugin}", "--offer-version", "100000000"}, 2, nullptr, "not '100000000'"},
    {"VersionTrailingText", {"--plugin", "{plugin}", "--offer-version", "10000g"}, 2, nullptr, "not '10000g'"},
    {"VersionBarePrefix", {"--plugin", "{plugin}", "--offer-version", "0x"}, 2, nullptr, "not '0x'"},
    {"VersionNegative", {"--plugin", "{plugin}", "--offer-version", "-1"}, 2, nullptr, "not '-1'"},
    {"EmptyPlugin", {"--plugin", ""}, 2, nullptr, "pdfhost: --plugin needs the path of a plug-in module"},
    {"EmptyProductName", {"--plugin", "{plugin}", "--product-name", ""}, 2, nullptr,
     "pdfhost: --product-name needs a name"},
    {"EmptyConfigDir", {"--plugin", "{plugin}", "--config-dir", ""}, 2, nullptr, "pdfhost: --config-dir needs a folder"},
    {"UnusableSettingsKey", {"--plugin", "{plugin}", "--list-settings", "Google-Docs\\\\Sites"}, 2, nullptr,
     "pdfhost: --list-settings needs a key such as"},
    {"RepeatedOption", {"--plugin", "{plugin}", "--dpi", "96", "--dpi", "120"}, 2, nullptr,
     "pdfhost: --dpi is given more than once\n"},
    {"EmptyScript", {"--plugin", "{plugin}", "--script", ""}, 2, nullptr, "pdfhost: --script needs a file, or '-'"},
    {"MissingScript", {"--plugin", "{plugin}", "--script", "{missing}"}, 2, nullptr,
     "pdfhost: cannot read the script '"},
    // Load errors: the reason on stderr, a failure status, the trace so far on stdout.
    {"MissingModule", {"--plugin", "{missing}", "--config-dir", "{config}"}, 1, "Zelto Reader starts",
     "pdfhost: the plug-in did not load: cannot load "},
    {"NotAModule", {"--plugin", "{text}", "--config-dir", "{config}"}, 1, "Zelto Reader starts",
     "pdfhost: the plug-in did not load: cannot load "},
    {"RefusedHandshake", {"--plugin", "{plugin}", "--offer-version", "8000", "--config-dir", "{config}"}, 1,
     "host offers interface 0x8000", "pdfhost: the plug-in did not load: handshake refused with interface 0x8000\n"},
    // Good command lines: the trace on stdout, nothing on stderr.
    {"Defaults", {"--plugin", "{plugin}", "--config-dir", "{config}"}, 0,
     "host objects left behind by the plug-in: 0", nullptr},
    {"LowestDpi", {"--plugin", "{plugin}", "--config-dir", "{config}", "--dpi", "48"}, 0, "(screen 48 dpi,", nullptr},
    {"HighestDpi", {"--plugin", "{plugin}", "--config-dir", "{config}", "--dpi", "960"}, 0, "(screen 960 dpi,",
     nullptr},
    {"VersionWithPrefix", {"--plugin", "{plugin}", "--config-dir", "{config}", "--offer-version", "0x20000"}, 0,
     "host offers interface 0x20000, plug-in answers 0x10000", nullptr},
    {"Trace", {"--plugin", "{plugin}", "--config-dir", "{config}", "--trace"}, 0, " host service calls so far\n",
     nullptr},
    {"RepeatedTrace", {"--plugin", "{plugin}", "--trace", "--trace"}, 2, nullptr,
     "pdfhost: --trace is given more than once\n"},
    {"EveryOption",
     {"--plugin", "{plugin}", "--demo", "--product-name", "Zelto Quorvel", "--dpi", "144", "--no-ribbon",
      "--no-file-page", "--offer-version", "10000", "--config-dir", "{config}", "--list-settings",
      "Google-Docs\\Sites", "--list-settings", "Other\\Key"},
     0, "settings under Other\\Key (0):", nullptr},
    {"PluginAndNoPlugin", {"--plugin", "{plugin}", "--no-plugin"}, 2, nullptr,
     "pdfhost: --plugin and --no-plugin cannot both be given\n"},
    // The host alone: nothing loaded, nothing left behind.
    {"NoPlugin", {"--no-plugin", "--config-dir", "{config}", "{pdf}"}, 0, "host objects left behind by the plug-in: 0",
     nullptr},
    // A file named on the command line is opened at the start.
    {"OpensTheFileGiven", {"--headless", "--config-dir", "{config}", "{pdf}"}, 0, "opened ", nullptr},
    // An empty script from standard input: nothing to play, nothing printed.
    {"ScriptFromEmptyInput", {"--plugin", "{plugin}", "--config-dir", "{config}", "--script", "-"}, 0, nullptr,
     nullptr},
};

class HostCommandLine : public ::testing::TestWithParam<CCliCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdfhost-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "notes.txt") << "not a module\n";
    std::filesystem::copy_file(std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf", folder_ / "Welcome.pdf");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Fill(std::string arg) const {
    const std::pair<const char*, std::string> holes[] = {{"{plugin}", kPlugin},
                                                         {"{config}", (folder_ / "config").string()},
                                                         {"{missing}", (folder_ / "none.so").string()},
                                                         {"{text}", (folder_ / "notes.txt").string()},
                                                         {"{pdf}", (folder_ / "Welcome.pdf").string()},
                                                         {"{config-parent}", folder_.string()}};
    for (const auto& [hole, path] : holes)
      if (arg == hole) return path;
    return arg;
  }

  std::filesystem::path folder_;
};

TEST_P(HostCommandLine, SaysWhatIsWrongAndExitsAccordingly) {
  const CCliCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg));
  CRun run = RunPdfhost(args);
  ASSERT_TRUE(run.finished) << "pdfhost did not end within the bounded wait";
  EXPECT_EQ(run.exitCode, c.exitCode) << "stdout:\n" << run.out << "stderr:\n" << run.err;
  if (c.stdoutHas)
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
  else
    EXPECT_EQ(run.out, "");
  if (c.stderrHas)
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  else
    EXPECT_EQ(run.err, "");
  // Load errors go to stderr only.
  EXPECT_EQ(run.out.find("cannot load"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("handshake refused"), std::string::npos) << run.out;
}

// The host records its service calls only for --trace: a user's run pays
// nothing for a log it never reads.
TEST_F(HostCommandLine, RecordsServiceCallsOnlyWhenTraced) {
  for (bool traced : {false, true}) {
    std::vector<std::string> args = {"--plugin", kPlugin, "--config-dir", (folder_ / "config").string()};
    if (traced) args.push_back("--trace");
    CRun run = RunPdfhost(args);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("host service calls so far") != std::string::npos, traced) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CCliCase>& info) { return std::string(info.param.name); });

// ---- pdfhost --script

const std::string kWelcomePdf = std::string(DRIVE_TEST_DATA) + "/emulator/seed/Welcome.pdf";

// One script: its text ({pdf} a local PDF), the exit status, and what stdout
// and stderr hold.
struct CScriptCase {
  const char* name;
  const char* script;
  int exitCode;
  const char* stdoutHas;  // nullptr: stdout stays empty
  const char* stderrHas;  // nullptr: stderr stays empty
};

void PrintTo(const CScriptCase& c, std::ostream* out) { *out << c.name; }

const CScriptCase kScriptCases[] = {
    // Parse errors: every bad line with its number, nothing played.
    {"UnknownCommand", "dump\nfly away\n", 2, nullptr, "script.txt: line 2: unknown command 'fly'\n"},
    {"MissingText", "# a comment\n\nexpect\n", 2, nullptr, "line 3: expect needs the text to look for"},
    {"WrongChoice", "file-page print\n", 2, nullptr, "line 1: file-page needs open|saveas, not 'print'"},
    {"WrongAnswer", "answer Maybe\n", 2, nullptr, "line 1: answer needs Yes|No|OK|Cancel, not 'Maybe'"},
    {"ExtraWords", "save now\n", 2, nullptr, "line 1: save takes nothing after it, not 'now'"},
    {"InDialogWithoutClick", "in-dialog OK\n", 2, nullptr, "line 1: in-dialog needs 'click'"},
    {"RecentNotANumber", "recent open first\n", 2, nullptr, "line 1: recent needs 'open' and an entry's number"},
    {"RecentZero", "recent open 0\n", 2, nullptr, "line 1: recent needs 'open'"},
    {"PatienceTooLong", "patience 601\n", 2, nullptr, "line 1: patience needs a whole number of seconds"},
    {"ClearTakesNothing", "clear all\n", 2, nullptr, "line 1: clear takes nothing after it, not 'all'"},
    {"ExpectNoWithoutText", "expect-no\n", 2, nullptr, "line 1: expect-no needs the text that must not be there"},
    {"PaceTooSlow", "pace 10001\n", 2, nullptr, "line 1: pace needs a whole number of milliseconds from 0 to 10000"},
    {"EveryBadLine", "dump\nfly\nquit now\n", 2, nullptr, "line 3: quit takes nothing after it"},
    // Failing expects and commands that cannot be done: the line, and what was seen.
    {"ExpectNotShown", "patience 0\nopen-file {pdf}\nexpect Report.pdf\n", 1, "> expect Report.pdf",
     "pdfhost: script line 3 (expect Report.pdf): expected 'Report.pdf'; the screen shows:\n"},
    {"ExpectShowsTheScreen", "patience 0\nopen-file {pdf}\nexpect nothing like this\n", 1, "opened ",
     "Welcome.pdf (1 page(s), active)"},
    {"SaveWithoutDocument", "save\n", 1, "> save", "script line 1 (save): no document is open"},
    {"NoSuchPlace", "patience 0\nfile-page open\nchoose-place Nowhere\n", 1, "File_Main_FilePageOpen:",
     "script line 3 (choose-place Nowhere): the File page shows no place 'Nowhere'"},
    {"NoSuchButton", "patience 0\nin-dialog click Frobnicate\n", 1, "> in-dialog click Frobnicate",
     "script line 2 (in-dialog click Frobnicate): no control 'Frobnicate' is there"},
    {"NoMessageBox", "patience 0\nanswer OK\n", 1, "> answer OK", "script line 2 (answer OK): no message box is shown"},
    {"RecentBeyondList", "recent open 3\n", 1, "> recent open 3", "the recent list has 0 entries"},
    {"MenuNeedsADisplay", "menu File > Save\n", 1, "> menu File > Save",
     "script line 1 (menu File > Save): the menu needs a display"},
    {"WaitDrawnNeedsADisplay", "wait-drawn\n", 1, "> wait-drawn", "script line 1 (wait-drawn): drawing needs a display"},
    {"ScreenshotNeedsADisplay", "screenshot /tmp/never.png\n", 1, "> screenshot /tmp/never.png",
     "script line 1 (screenshot /tmp/never.png): screenshots need a display"},
    {"ComputerIsForAPerson", "file-page open\nchoose-place Computer\n", 1, "> choose-place Computer",
     "script line 2 (choose-place Computer): the Computer place's file chooser is for a person"},
    {"RemoveNoSuchPlace", "patience 0\nfile-page open\nremove-place Nowhere\n", 1, "> remove-place Nowhere",
     "script line 3 (remove-place Nowhere): the File page shows no place 'Nowhere'"},
    {"ExpectNoStillShown", "patience 0\nopen-file {pdf}\nexpect-no Welcome.pdf\n", 1, "> expect-no Welcome.pdf",
     "pdfhost: script line 3 (expect-no Welcome.pdf): expected no 'Welcome.pdf'; the screen shows:\n"},
    {"ExpectNoAfterClose", "open-file {pdf}\nclose\nexpect-no Welcome.pdf\n", 0, "closed ", nullptr},
    {"ClearWithoutField", "patience 0\nclear\n", 1, "> clear", "script line 2 (clear): there is no field to clear"},
    {"StopsAtTheFailure", "patience 0\nexpect nothing\nopen-file {pdf}\n", 1, "> expect nothing",
     "script line 2"},
    {"ScriptEndsInADialog", "file-page open\naction Google Drive\n", 1, "> action Google Drive",
     "pdfhost: script line 2 (action Google Drive): the dialog it opened was left open: the script ran out while "
     "Dialog #0 \"Sign In\" was waiting for the user"},
    {"ExpectFailsInADialog", "file-page open\naction Google Drive\npatience 0\nexpect Signed in\n", 1,
     "> expect Signed in\n", "script line 4 (expect Signed in): expected 'Signed in'; the screen shows:\nDialog"},
    // Scripts that hold: the local PDF, an edit, the File page and its actions.
    {"QuitEndsEarly", "quit\nexpect never checked\n", 0, "> quit", nullptr},
    {"OpenRotateSaveClose",
     "open-file {pdf}\nexpect Welcome.pdf (1 page(s), active)\nrotate\nexpect modified\nsave\nclose\n"
     "expect documents:\n",
     0, "saved ", nullptr},
    {"FilePageShowsThePlugInsActions",
     "open-file {pdf}\nfile-page open\nexpect [action] Google Drive (OpenAddPlaceGoogleDocs)\n"
     "file-page saveas\nexpect (SaveAsAddPlaceGoogleDocs)\ndump\n",
     0, "File_Main_FilePageSaveAs:\n", nullptr},
    // The sign-in dialog the action opens takes the commands after it until it closes.
    {"CommandsGoToTheDialog",
     "file-page open\naction Google Drive\nexpect Dialog #0 \"Sign In\"\ndump\npress Escape\n"
     "expect [action] Google Drive\n",
     0, "WebView #3002", nullptr},
};

// Scripts through the built program and module, with the plug-in pointed at
// an emulator of its own.
class HostScript : public ::testing::TestWithParam<CScriptCase> {
 protected:
  static void SetUpTestSuite() {
    drivetest::CEmulatorHarness::COptions options;
    options.seedDir = std::string(DRIVE_TEST_DATA) + "/emulator/seed";
    emulator_ = new drivetest::CEmulatorHarness(options);
    if (emulator_->Running()) drivetest::PointPluginAt(*emulator_);
    // Scripts drive the embedded sign-in dialog; a script cannot play the user's browser.
    setenv("DRIVE_GOOGLE_SIGNIN", "embedded", 1);
  }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    std::string pattern = (std::filesystem::temp_directory_path() / "pdfhost-script-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // A copy, since a script may save over it.
    std::filesystem::copy_file(kWelcomePdf, folder_ / "Welcome.pdf");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string WriteScript(std::string text) const {
    for (size_t at; (at = text.find("{pdf}")) != std::string::npos;)
      text.replace(at, 5, (folder_ / "Welcome.pdf").string());
    std::string path = (folder_ / "script.txt").string();
    std::ofstream(path) << text;
    return path;
  }

  static drivetest::CEmulatorHarness* emulator_;
  std::filesystem::path folder_;
};

drivetest::CEmulatorHarness* HostScript::emulator_ = nullptr;

TEST_P(HostScript, PlaysTheScriptAndSaysWhereItFailed) {
  const CScriptCase& c = GetParam();
  std::string script = WriteScript(c.script);
  CRun run = RunPdfhost({"--plugin", kPlugin, "--config-dir", (folder_ / "config").string(), "--script", script});
  ASSERT_TRUE(run.finished) << "pdfhost did not end within the bounded wait";
  EXPECT_EQ(run.exitCode, c.exitCode) << "stdout:\n" << run.out << "stderr:\n" << run.err;
  if (c.stdoutHas)
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
  else
    EXPECT_EQ(run.out, "");
  if (c.stderrHas)
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  else
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostScript, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<CScriptCase>& info) { return std::string(info.param.name); });

// A save through a script writes new bytes: the rotated page is in the file.
TEST_F(HostScript, RotateAndSaveChangeTheFile) {
  std::string pdf = (folder_ / "Welcome.pdf").string();
  auto bytes = [&] {
    std::ifstream in(pdf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string before = bytes();
  CRun run = RunPdfhost({"--plugin", kPlugin, "--config-dir", (folder_ / "config").string(), "--script",
                         WriteScript("open-file {pdf}\nrotate\nsave\n")});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string after = bytes();
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("/Rotate 90"), std::string::npos);
}

// ---- the installed tree

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// cmake --install puts the programs, the window system and the plug-in under
// a prefix; the installed pdfhost finds its libraries and its plug-in there,
// through $ORIGIN, and plays a script without --plugin.
TEST_F(HostScript, TheInstalledHostRunsFromItsPrefix) {
  std::filesystem::path prefix = folder_ / "prefix with space";
  CRun install = RunProgram(CMAKE_COMMAND_PATH, {"--install", BUILD_TREE, "--prefix", prefix.string()});
  ASSERT_TRUE(install.finished);
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  for (const char* file : {"bin/pdfhost", "bin/cloud-emulator", "lib/pdfhost/plugins/libgoogledrive.so",
                           "lib/pdfhost/libwindowing.so", "share/applications/pdfhost.desktop",
                           "share/icons/hicolor/scalable/apps/pdfhost.svg"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
  std::string desktopFile = ReadAll(prefix / "share/applications/pdfhost.desktop");
  EXPECT_NE(desktopFile.find("\nExec=pdfhost %F\n"), std::string::npos) << desktopFile;
  EXPECT_NE(desktopFile.find("\nMimeType=application/pdf;\n"), std::string::npos) << desktopFile;
  EXPECT_NE(desktopFile.find("\nIcon=pdfhost\n"), std::string::npos) << desktopFile;

  // Nothing installed points into the build tree.
  for (const char* file : {"bin/pdfhost", "lib/pdfhost/plugins/libgoogledrive.so"}) {
    CRun elf = RunProgram("/usr/bin/readelf", {"-d", (prefix / file).string()});
    ASSERT_EQ(elf.exitCode, 0) << elf.err;
    EXPECT_NE(elf.out.find("$ORIGIN"), std::string::npos) << file << ":\n" << elf.out;
    EXPECT_EQ(elf.out.find(BUILD_TREE), std::string::npos) << file << ":\n" << elf.out;
  }

  std::string script = WriteScript("open-file {pdf}\nfile-page open\nexpect [action] Google Drive\n");
  std::string pdfhost = (prefix / "bin/pdfhost").string();
  CRun run = RunProgram(pdfhost, {"--config-dir", (folder_ / "config").string(), "--script", script});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("(OpenAddPlaceGoogleDocs)"), std::string::npos) << run.out;

  // `pdfhost file.pdf` opens it, with the plug-in from the prefix.
  CRun trace = RunProgram(pdfhost, {"--config-dir", (folder_ / "config").string(), (folder_ / "Welcome.pdf").string()});
  EXPECT_EQ(trace.exitCode, 0) << trace.out << trace.err;
  EXPECT_NE(trace.out.find("loaded " + (prefix / "lib/pdfhost/plugins/libgoogledrive.so").string()), std::string::npos)
      << trace.out;
  EXPECT_NE(trace.out.find("opened " + (folder_ / "Welcome.pdf").string() + " (1 page(s))"), std::string::npos)
      << trace.out;
}

// ---- an account's place, through the module

// Stores one Google account as the plug-in keeps it, in the configuration
// folder pdfhost --config-dir DIR uses: the host's settings under
// DIR/pdfhost, the user's sealing key under DIR (XDG_CONFIG_HOME for both).
void StoreAccount(const std::filesystem::path& configDir, const std::string& email,
                  const std::string& refreshToken = "") {
  std::string previous = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
  {
    HostOptions options;
    options.configFolder = (configDir / "pdfhost").string();
    Host host(options);
    ASSERT_TRUE(drivetest::StoreAccount(host, email, refreshToken.empty() ? "refresh-" + email : refreshToken));
  }
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

TEST_F(HostScript, AnAccountPlaceShowsItsPaneAndGoesAfterTheQuestion) {
  StoreAccount(folder_ / "config", "ann@example.com");
  std::string script = WriteScript(
      "file-page open\nexpect [place] ann@example.com (Google_ann@example.com) removable\n"
      "choose-place ann@example.com\nexpect Button #3003 \"Browse\"\nexpect Static #3004 \"ann@example.com\"\n"
      "remove-place ann@example.com\nexpect Do you want to remove this account ?\nanswer No\n"
      "expect [place] ann@example.com\n"
      "remove-place ann@example.com\nanswer Yes\ndump\n");
  CRun run = RunPdfhost({"--plugin", kPlugin, "--config-dir", (folder_ / "config").string(), "--script", script});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("kept Google_ann@example.com\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("removed Google_ann@example.com\n"), std::string::npos) << run.out;
  // The last dump: the page without the place, its button gone.
  std::string last = run.out.substr(run.out.rfind("> dump"));
  EXPECT_EQ(last.find("ann@example.com"), std::string::npos) << last;
  EXPECT_NE(last.find("[action] Google Drive"), std::string::npos) << last;
}

// Scripts against an account of the emulator that the plug-in has stored,
// whose Drive holds one PDF.
class HostScriptWithAccount : public HostScript {
 protected:
  void SetUp() override {
    HostScript::SetUp();
    // The suite shares one emulator: an account of its own for each case.
    static int cases = 0;
    email_ = "bea" + std::to_string(++cases) + "@example.com";
    ASSERT_TRUE(emulator_->CreateAccount(email_, "Bea", "bea-emulator"));
    ASSERT_NE(emulator_->PutFile(email_, "Bea's notes.pdf", ReadAll(kWelcomePdf)), "");
    // A client of the test's own, read by the module at run time over the built-in one.
    const std::string clientId = "000000000015-host0script0browse0test", secret = "Browse_Test-Secret-015";
    credentials_ = (folder_ / "credentials.conf").string();
    std::ofstream(credentials_) << "set1.googleClientId=" << clientId << "\nset1.googleClientSecret=" << secret << "\n";
    ASSERT_TRUE(emulator_->RegisterClient(clientId + ".apps.googleusercontent.com", secret, {"https://www.example.com"}));
    drivetest::CMintedToken minted = emulator_->MintToken(email_, clientId + ".apps.googleusercontent.com");
    ASSERT_FALSE(minted.refreshToken.empty());
    StoreAccount(folder_ / "config", email_, minted.refreshToken);
  }

  // Plays `text` with {account} replaced by the account's address.
  CRun Play(std::string text) {
    for (size_t at; (at = text.find("{account}")) != std::string::npos;) text.replace(at, 9, email_);
    setenv("DRIVE_CREDENTIALS_FILE", credentials_.c_str(), 1);
    // The plug-in's copies go in a private folder under TMPDIR. A folder of
    // this test's own keeps their names free of the "(1)" that a copy left by
    // another test running at the same time would add.
    std::filesystem::create_directories(folder_ / "tmp");
    const char* outerTmp = std::getenv("TMPDIR");
    std::string savedTmp = outerTmp ? outerTmp : "";
    setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    CRun run = RunPdfhost({"--plugin", kPlugin, "--config-dir", (folder_ / "config").string(), "--script",
                           WriteScript(text)});
    if (outerTmp)
      setenv("TMPDIR", savedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    unsetenv("DRIVE_CREDENTIALS_FILE");
    return run;
  }

  std::string credentials_;
  std::string email_;
};

// The account page's Browse button is a control the host draws inside a
// container of its own; the script clicks the button, and the browse dialog
// opens on the account's root.
TEST_F(HostScriptWithAccount, BrowseOnTheAccountPageOpensTheBrowseDialog) {
  CRun run = Play(
      "patience 30\nfile-page open\nchoose-place {account}\nin-dialog click Browse\n"
      "expect Bea's notes.pdf\ndump\nin-dialog click Cancel\nexpect [place] {account}\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Dialog #0 \"Open\""), std::string::npos) << run.out;
}

// A document opened from a place ends the File page's job: the desktop shows
// the documents again, with the new one active.
TEST_F(HostScriptWithAccount, OpeningFromAPlaceGoesBackToTheDocuments) {
  CRun run = Play(
      "patience 30\nfile-page open\nchoose-place {account}\nin-dialog click Browse\n"
      "double-click-row Bea's notes.pdf\nexpect Bea's notes.pdf (1 page(s), active)\nexpect-no File page:\n"
      "expect Container #101 \"\" (\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// The account page's recent folders read as their names: the links the
// plug-in puts after a folder's name in the host's list are not drawn.
TEST_F(HostScriptWithAccount, TheAccountPagesRecentFoldersShowTheirNames) {
  CRun run = Play(
      "patience 30\nfile-page open\nchoose-place {account}\nin-dialog click Browse\n"
      "double-click-row Bea's notes.pdf\nexpect Bea's notes.pdf (1 page(s), active)\n"
      "file-page open\nchoose-place {account}\nexpect item 0: \"My Drive\"\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("item 0: \"My Drive\"\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("/drive/v2/files/"), std::string::npos) << run.out;
}

}  // namespace
