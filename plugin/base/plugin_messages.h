// How the plug-in talks to the user: texts from its string table, message
// boxes with the host's caption, the busy cursor and the host's progress
// indicator. Every message the plug-in shows goes through here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "plugin_host_sdk.h"

// Message-box styles the plug-in uses, and the Yes button.
enum : int {
  kStyleYesNo = 0x04,
  kStyleError = 0x10,
  kStyleWarning = 0x30,
  kStyleWarningYesNo = 0x34,
  kStyleInformation = 0x40,
  kStyleWarningYesNoCancel = 0x33,
  kButtonCancel = 2,
  kButtonYes = 6,
  kButtonNo = 7,
};

// The localized text of string `id`; empty when the table has none.
std::u16string LoadPluginString(int id);

// The text of string `id` with its "%s" replaced, in order, by `args` (a
// "%s" without an argument stays as it is).
std::u16string FormatPluginString(int id, std::initializer_list<std::u16string> args);

// A modal message box owned by `owner`, or by the host's main window when 0.
// Returns the id of the button pressed.
int ShowPluginMessage(const std::u16string& text, int style, PhWindow owner = 0);
void ShowPluginError(int stringId, PhWindow owner = 0);
// The text of `stringId` formatted with one integer (its "%d").
void ShowPluginErrorWithNumber(int stringId, int number, PhWindow owner = 0);
// The untrusted-certificate question; returns the button id (kButtonYes for Yes).
int AskTrustCertificate();

void ShowBusyCursor();
void ShowNormalCursor();

// The one progress indicator of the process. Calls without an open indicator
// reach nothing on the host.
void ProgressBegin(int stringId);
void ProgressBeginText(const std::u16string& text);
void ProgressRange(int64_t total);
void ProgressStep(int64_t bytes);
void ProgressEnd();

// At unload: closes an indicator still open and the string loader's
// resource handle; a later load opens them again.
void ReleasePluginMessages();
