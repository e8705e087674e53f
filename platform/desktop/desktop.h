// The user's desktop: opening an address in the user's web browser, and the
// clipboard.
//
// What it handles
//   OpenUrl starts the user's browser on one http or https address and does
//   not wait for it. The browser is the first command of $BROWSER when that
//   is set (a colon-separated list, as other programs read it), else
//   xdg-open. A command is split at blanks into an argument vector; an
//   argument "%s" (or one holding "%s") takes the address, else the address
//   is the last argument. The program is started with posix_spawnp and that
//   vector: no shell ever sees the address, so no character of it can turn
//   into a command. Started children are reaped on the next call.
//
//   The clipboard holds one text. It lives in the process (tests read it
//   back) and, when the window system's backend has a clipboard (GTK), is put
//   on the display's clipboard too; SetClipboardWriter replaces both.
//
// Rules
//   Results are 0 or an errno value; the layer never prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace desktop {

// The argument vector that opens `url` with the browser `browserVariable`
// names (the value of $BROWSER; null or empty: xdg-open).
std::vector<std::string> BrowserArguments(const char* browserVariable, const std::string& url);

// Starts the browser on `url`. EINVAL for an address that is not http(s) or
// holds a control character; the spawn's error when the program cannot start.
int OpenUrl(const std::string& url);

// The id of the last browser started (tests wait for it to finish), 0 before.
int LastBrowserProcess();

using ClipboardWriter = std::function<int(const std::string& text)>;
// Puts `text` on the clipboard.
int SetClipboardText(const std::string& text);
// What the in-process clipboard holds (the last text set).
std::string ClipboardText();
// Replaces how text reaches the clipboard; an empty writer keeps it in the process.
void SetClipboardWriter(ClipboardWriter writer);

}  // namespace desktop
