/*
 * Runs plug-in dialogs on the window system's templates. Create and DoModal both route the
 * window's messages into Dispatch, which records the window handle early, starts OnInitDialog,
 * then offers other messages to OnMessage before applying the base colours. An empty result passes
 * the message on to the default handling. The handle is cleared when the window goes, so window_
 * tells whether a dialog is live.
 */
#include "dialogs/plug_base_dialog.h"

#include "resources/dialog_templates.h"
#include "resources/plugin_module.h"
#include "base/host_api.h"
#include "base/plugin_context.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
// The brush a dialog hands back from kMsgCtlColor: any non-zero value.
constexpr std::intptr_t kWhiteBrush = 1;

}  // namespace

CPlugBaseDialog::CPlugBaseDialog(int templateId, PhWindow parent) : templateId_(templateId), parent_(parent) {}

// The derived part is already destroyed here, so messages arriving during this call reach the base
// OnMessage, not an override.
CPlugBaseDialog::~CPlugBaseDialog() { DestroyWindow(); }

void CPlugBaseDialog::DestroyWindow() {
  if (window_ && windowing::IsWindow(window_)) windowing::DestroyWindow(window_);
  window_ = 0;
}

bool CPlugBaseDialog::Create(PhWindow parent) {
  const windowing::DialogTemplate* t = FindPluginDialogTemplate(templateId_);
  // Refuses a second window while the first still exists, since window_ can track only one.
  if (!t || (window_ && windowing::IsWindow(window_))) return false;
  parent_ = parent;
  // The callback captures this, so the object must outlive its window and must not move; the
  // deleted copy operations help to keep that.
  windowing::WindowHandle made = windowing::CreateDialogFromTemplate(
      *t, parent, [this](windowing::WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
        return Dispatch(w, m, wp, lp);
      });
  // Dispatch may have stored a handle during a creation that failed later, so it is dropped.
  if (!made) window_ = 0;
  return made != 0;
}

std::intptr_t CPlugBaseDialog::DoModal() {
  const windowing::DialogTemplate* t = FindPluginDialogTemplate(templateId_);
  if (!t) return -1;
  PhWindow owner = parent_ ? parent_ : HOST(20, 36);
  std::intptr_t result = windowing::RunDialogModal(
      *t, owner, [this](windowing::WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
        return Dispatch(w, m, wp, lp);
      });
  window_ = 0;
  return result;
}

void CPlugBaseDialog::EndDialog(std::intptr_t result) {
  if (window_) windowing::EndDialog(window_, result);
}

bool CPlugBaseDialog::OnInitDialog() {
  HOST(21, 5, GetResourceHandle(), window_, templateId_);
  HOST(30, 4, window_);
  brushCreated_ = true;
  return true;
}

std::optional<std::intptr_t> CPlugBaseDialog::OnMessage(std::uint32_t, std::uintptr_t, std::intptr_t) {
  return std::nullopt;
}

std::optional<std::intptr_t> CPlugBaseDialog::Dispatch(PhWindow window, std::uint32_t message,
                                                       std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == windowing::kMsgNcCreate) {
    // Stored before creation returns, so that code running during initialisation can already use
    // Window and Item.
    window_ = window;
    // Right to left when the host runs so, unless the template already is.
    if (HOST(20, 121) && !(windowing::GetWindowExStyle(window) & windowing::kExStyleLayoutRtl))
      windowing::SetWindowExStyle(window, windowing::GetWindowExStyle(window) | windowing::kExStyleLayoutRtl);
    return 1;
  }
  if (message == windowing::kMsgInitDialog) {
    window_ = window;
    // An override that returns false answers 0 here instead of 1.
    return OnInitDialog() ? 1 : 0;
  }
  // An override that answers a message ends its handling here; if it answers kMsgNcDestroy,
  // window_ is not cleared below.
  if (auto handled = OnMessage(message, wParam, lParam)) return handled;
  switch (message) {
    case windowing::kMsgCtlColor: {
      // Every control, the dialog itself included, paints black on white.
      if (auto* colors = reinterpret_cast<windowing::PaintColors*>(wParam)) {
        colors->text = kBlack;
        colors->background = kWhite;
      }
      return kWhiteBrush;
    }
    case windowing::kMsgNcDestroy:
      window_ = 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

CHostBitmap::CHostBitmap(int resourceId) : bitmap_(HOST(2, 50, PluginModule(), resourceId)) {}

CHostBitmap::~CHostBitmap() {
  if (bitmap_) HOST(2, 2, bitmap_);
}

void CHostBitmap::Release() {
  if (bitmap_) HOST(2, 2, bitmap_);
  bitmap_ = nullptr;
}
