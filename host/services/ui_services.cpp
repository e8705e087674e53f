// Categories 22 and 30: the progress indicator, the cursor, message boxes and
// the host's dialog look.
#include "core/host.h"
#include "unicode/utf.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace {

// The host has one progress indicator; its handle is this marker.
PhProgress ProgressHandle() {
  // The address of a static is non-null and the same for the whole run, which is all the handle
  // needs; the value of marker is not used.
  static int marker;
  return reinterpret_cast<PhProgress>(&marker);
}

// The handle is the same for every opening, so comparing it cannot show whether the indicator was
// closed. The progressOpen flag decides that, and a handle kept from before works again after the
// next Svc_22_0.
bool IsOpenProgress(PhProgress progress) {
  return progress == ProgressHandle() && CurrentHost().Ui().progressOpen;
}

// Opening while already open restarts the one indicator from zero and returns the same handle. The
// owner and flags are only logged.
PhProgress Svc_22_0(PhWindow owner, int flags) {
  LogServiceCall(22, 0, owner, flags);
  Host::UiState& ui = CurrentHost().Ui();
  ui.progressOpen = true;
  ui.progressText.clear();
  ui.progressLow = ui.progressHigh = ui.progressPosition = 0;
  // The bar window may be absent. UiState is updated either way, here and in the calls below, so
  // the state can be followed without a window.
  if (ui.progressBar) {
    windowing::ProgressSetRange(ui.progressBar, 0, 0);
    windowing::ProgressSetPosition(ui.progressBar, 0);
    windowing::ShowWindow(ui.progressBar, true);
  }
  return ProgressHandle();
}

void Svc_22_1(PhProgress progress, const PhWChar* text) {
  LogServiceCall(22, 1, progress, text);
  if (!IsOpenProgress(progress)) return;
  // Null text is shown as empty text. The bar and the trace then both read the stored copy, so
  // they agree.
  CurrentHost().Ui().progressText = text ? text : u"";
  if (PhWindow bar = CurrentHost().Ui().progressBar) windowing::SetWindowText(bar, CurrentHost().Ui().progressText);
  CurrentHost().AddTrace("progress: " + unicode::Utf16ToUtf8(CurrentHost().Ui().progressText));
}

void Svc_22_2(PhProgress progress, int64_t low, int64_t high) {
  LogServiceCall(22, 2, progress, static_cast<long long>(low), static_cast<long long>(high));
  if (!IsOpenProgress(progress)) return;
  CurrentHost().Ui().progressLow = low;
  CurrentHost().Ui().progressHigh = high;
  if (PhWindow bar = CurrentHost().Ui().progressBar) windowing::ProgressSetRange(bar, low, high);
}

void Svc_22_3(PhProgress progress, int64_t position) {
  LogServiceCall(22, 3, progress, static_cast<long long>(position));
  if (!IsOpenProgress(progress)) return;
  CurrentHost().Ui().progressPosition = position;
  if (PhWindow bar = CurrentHost().Ui().progressBar) windowing::ProgressSetPosition(bar, position);
}

// Closing hides the bar but leaves text, range and position in UiState until the next Svc_22_0
// clears them. A second close stops at the open check.
void Svc_22_7(PhProgress progress) {
  LogServiceCall(22, 7, progress);
  if (!IsOpenProgress(progress)) return;
  CurrentHost().Ui().progressOpen = false;
  if (PhWindow bar = CurrentHost().Ui().progressBar) windowing::ShowWindow(bar, false);
}

// Cursor handles are the cursor id plus one, so 0 stays "none".
PhHandle Svc_30_0(int cursorId) {
  LogServiceCall(30, 0, cursorId);
  // An id other than these two gives 0, which Svc_30_2 ignores, so the current cursor then stays.
  return cursorId == PH_CURSOR_ARROW || cursorId == PH_CURSOR_BUSY ? static_cast<PhHandle>(cursorId) + 1 : 0;
}

void Svc_30_2(PhHandle cursor) {
  LogServiceCall(30, 2, cursor);
  if (!cursor) return;
  CurrentHost().Ui().currentCursor = cursor;
  // Takes back the one that Svc_30_0 added: handle 1 stands for id 0.
  CurrentHost().Ui().currentCursorId = static_cast<int>(cursor - 1);
  // The window system shows the shape over every window (a GDK cursor on a display).
  windowing::SetBusyCursor(CurrentHost().Ui().currentCursorId == PH_CURSOR_BUSY);
}

int Svc_30_3(const PhWChar* text, int style, const PhWChar* caption, int reserved, PhWindow owner) {
  LogServiceCall(30, 3, text, style, caption, reserved, owner);
  MessageBoxRequest request{text ? text : u"", style, caption ? caption : u"", owner};
  // The trace below needs the button, so it is written only after Show has returned.
  int button = CurrentHost().Boxes().Show(request);
  CurrentHost().AddTrace("message box: \"" + unicode::Utf16ToUtf8(request.text) + "\" -> button " + std::to_string(button));
  return button;
}

// The call is only logged; the dialog is left as it is.
void Svc_30_4(PhWindow dialog) { LogServiceCall(30, 4, dialog); }

}  // namespace

// Each number pair must match the one logged by the function registered under it.
void RegisterUiServices(ServiceTable& t) {
  t.Add<PhSvc_22_0>(22, 0, &Svc_22_0);
  t.Add<PhSvc_22_1>(22, 1, &Svc_22_1);
  t.Add<PhSvc_22_2>(22, 2, &Svc_22_2);
  t.Add<PhSvc_22_3>(22, 3, &Svc_22_3);
  t.Add<PhSvc_22_7>(22, 7, &Svc_22_7);
  t.Add<PhSvc_30_0>(30, 0, &Svc_30_0);
  t.Add<PhSvc_30_2>(30, 2, &Svc_30_2);
  t.Add<PhSvc_30_3>(30, 3, &Svc_30_3);
  t.Add<PhSvc_30_4>(30, 4, &Svc_30_4);
}
