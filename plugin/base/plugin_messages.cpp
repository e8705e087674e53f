/*
 * Brings the plug-in's texts and feedback to the user through host services. Strings come from a
 * resource handle opened at the first load; the message functions load or format a text and end in
 * ShowPluginMessage, which adds the host's caption and an owner. Progress is one shared state:
 * beginning stores the handle, range and steps act on it, and ending clears it.
 */
#include "base/plugin_messages.h"

#include <vector>

#include "resources/plugin_module.h"
#include "resources/resource_ids.h"
#include "base/host_api.h"
#include "base/host_strings.h"

namespace {

// The string loader's own resource handle, opened on first use and kept
// until unload.
struct StringResources {
  PhHandle handle = 0;
  bool opened = false;
};

StringResources& Strings() {
  static StringResources strings;
  return strings;
}

PhHandle StringResourceHandle() {
  StringResources& s = Strings();
  // A separate flag, not the handle, records the attempt, so an open that yields 0 is not repeated
  // at every load.
  if (!s.opened) {
    s.handle = HOST(21, 0, PluginModule());
    HOST(21, 2, s.handle, HOST(21, 3));
    s.opened = true;
  }
  return s.handle;
}

struct ProgressState {
  PhProgress handle = nullptr;
  int64_t position = 0;
};

ProgressState& Progress() {
  static ProgressState state;
  return state;
}

void SetCursorShape(int cursorId) { HOST(30, 2, HOST(30, 0, cursorId)); }

}  // namespace

std::u16string LoadPluginString(int id) {
  PhHandle handle = StringResourceHandle();
  // The first call passes no buffer and only asks for the size, which is in bytes, not characters.
  int bytes = HOST(21, 6, handle, id, nullptr, 0);
  if (bytes <= 0) return {};
  // One extra zeroed unit guarantees a terminator: 10 bytes make 5 characters and a buffer of 6.
  std::vector<PhWChar> buffer(bytes / sizeof(PhWChar) + 1, 0);
  HOST(21, 6, handle, id, buffer.data(), static_cast<int>(buffer.size() * sizeof(PhWChar)));
  return std::u16string(buffer.data());
}

std::u16string FormatPluginString(int id, std::initializer_list<std::u16string> args) {
  std::u16string text = LoadPluginString(id);
  size_t from = 0;
  for (const std::u16string& arg : args) {
    // Searching from the end of the last insertion fills placeholders left to right; surplus
    // arguments are dropped once none is left.
    size_t at = text.find(u"%s", from);
    if (at == std::u16string::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();  // an argument's own "%s" is not formatted again
  }
  return text;
}

int ShowPluginMessage(const std::u16string& text, int style, PhWindow owner) {
  CHostWideString caption;
  HOST(20, 2, caption.Get());
  if (!owner) owner = HOST(20, 36);
  std::u16string captionText = caption.Text();
  return HOST(30, 3, text.c_str(), style, captionText.c_str(), 0, owner);
}

void ShowPluginError(int stringId, PhWindow owner) {
  ShowPluginMessage(LoadPluginString(stringId), kStyleError, owner);
}

void ShowPluginErrorWithNumber(int stringId, int number, PhWindow owner) {
  CHostWideString formatted;
  std::u16string format = LoadPluginString(stringId);
  HOST(18, 19, formatted.Get(), format.c_str(), number);
  ShowPluginMessage(formatted.Text(), kStyleError, owner);
}

int AskTrustCertificate() { return ShowPluginMessage(LoadPluginString(kStringUntrustedCertificate), kStyleWarningYesNo); }

void ShowBusyCursor() { SetCursorShape(PH_CURSOR_BUSY); }
void ShowNormalCursor() { SetCursorShape(PH_CURSOR_ARROW); }

void ProgressBegin(int stringId) { ProgressBeginText(LoadPluginString(stringId)); }

void ProgressBeginText(const std::u16string& text) {
  ProgressState& p = Progress();
  p.handle = HOST(22, 0, HOST(20, 36), 0);
  p.position = 0;
  if (p.handle) HOST(22, 1, p.handle, text.c_str());
}

void ProgressRange(int64_t total) {
  ProgressState& p = Progress();
  if (p.handle) HOST(22, 2, p.handle, int64_t{0}, total);
}

void ProgressStep(int64_t bytes) {
  ProgressState& p = Progress();
  if (!p.handle) return;
  // The host is given the running total, not the increment: steps of 100 and 50 send 100, then
  // 150.
  p.position += bytes;
  HOST(22, 3, p.handle, p.position);
}

void ProgressEnd() {
  ProgressState& p = Progress();
  if (!p.handle) return;
  HOST(22, 7, p.handle);
  // Clearing the handle makes a second ProgressEnd, or a late step, do nothing.
  p.handle = nullptr;
  p.position = 0;
}

void ReleasePluginMessages() {
  ProgressEnd();
  StringResources& s = Strings();
  if (s.handle) HOST(21, 1, s.handle);
  // Resetting the opened flag along with the handle is what lets the next load open the resources
  // again.
  s = StringResources{};
}
