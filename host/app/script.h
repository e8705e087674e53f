// The script language of pdfhost --script: one command a line, the actions a
// person takes in the host's windows, played through the window system's user
// driver, with what the person would see printed as text. SCRIPT.md beside
// this file describes the language.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CDesktop;
class Host;

struct ScriptCommand {
  int line = 0;          // 1-based, in the script's text
  std::string verb;      // "open-file", "in-dialog", ...
  std::string argument;  // the rest of the line, trimmed ("click OK" for in-dialog)
  std::string text;      // the line as written, trimmed
};

struct ScriptParse {
  std::vector<ScriptCommand> commands;
  std::vector<std::string> errors;  // "line N: ...", one per bad line
};

// Reads a script's text. Blank lines and lines starting with '#' are skipped.
ScriptParse ParseScript(const std::string& text);

// Plays the commands against `host` (its plug-in loaded) and its main window
// `desktop` (null: the bare host), writing what a person sees to `out` and
// why the script failed to `err`. Returns 0 when every command could be done
// and every expect held, 1 otherwise.
int RunScript(Host& host, CDesktop* desktop, const std::vector<ScriptCommand>& commands, std::FILE* out,
              std::FILE* err);
