// The base of every plug-in dialog: the host's translation of its texts,
// right-to-left layout when the host runs right to left, and black text on
// white whatever the system colours are.
//
// A dialog is built from one of the plug-in's templates, either as a child
// window placed in a host window (Create) or as a modal popup (DoModal). The
// window's messages reach OnMessage first; what it leaves goes to the base
// handling and then to the window system's default dialog handling.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin_host_sdk.h"
#include "windowing/windowing.h"

class CPlugBaseDialog {
 public:
  explicit CPlugBaseDialog(int templateId, PhWindow parent = 0);
  virtual ~CPlugBaseDialog();
  CPlugBaseDialog(const CPlugBaseDialog&) = delete;
  CPlugBaseDialog& operator=(const CPlugBaseDialog&) = delete;

  // A child (or modeless) dialog in `parent`; false when it could not be made.
  bool Create(PhWindow parent);
  // Runs the dialog modally, owned by the parent given at construction (or
  // the host's main window); the window is gone when it returns. -1 when it
  // could not be created.
  std::intptr_t DoModal();
  void EndDialog(std::intptr_t result);
  void DestroyWindow();

  PhWindow Window() const { return window_; }
  PhWindow Item(int id) const { return windowing::GetDialogItem(window_, id); }
  int TemplateId() const { return templateId_; }
  bool HasBrush() const { return brushCreated_; }

 protected:
  // The base initialisation: translation (21/5), the host's look (30/4) and
  // the white brush. Returns true: the window system focuses the first control.
  virtual bool OnInitDialog();
  // A message before the base handling; nullopt leaves it to the base.
  virtual std::optional<std::intptr_t> OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                                 std::intptr_t lParam);

 private:
  std::optional<std::intptr_t> Dispatch(PhWindow window, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam);

  int templateId_;
  PhWindow parent_;
  PhWindow window_ = 0;
  bool brushCreated_ = false;
};

// A plug-in PNG image as a host bitmap (2/50), released (2/2) when it goes.
class CHostBitmap {
 public:
  explicit CHostBitmap(int resourceId);
  ~CHostBitmap();
  CHostBitmap(const CHostBitmap&) = delete;
  CHostBitmap& operator=(const CHostBitmap&) = delete;
  PhBitmap Get() const { return bitmap_; }
  // Handed over for good (the host released it).
  void Release();

 private:
  PhBitmap bitmap_;
};
