// The desktop host's main window: a menu (File: Open..., Save, Save As...,
// Close, Recent Documents with pins, Rotate Page, Quit), tabs for the open
// documents with their pages, the File page (its actions and places as
// buttons, "Computer" among them, and the pane the plug-in draws for the
// selected place), and a status bar with the progress bar.
//
// The layout is made of the window system's windows, so it is the same
// headless and on a display; on the GTK backend the menu bar and the
// document tabs are GTK widgets embedded in their windows, the pages drawn
// with poppler and cairo, and "Computer" is a GtkFileChooser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "windowing/windowing.h"

class CDesktop {
 public:
  explicit CDesktop(Host& host);
  ~CDesktop();
  CDesktop(const CDesktop&) = delete;
  CDesktop& operator=(const CDesktop&) = delete;

  // File > Open... and File > Save As...: the File page on that page
  // (CFilePage::kOpenPage or kSaveAsPage), its places and actions as buttons.
  void ShowFilePage(const std::string& pageName);
  // Back to the documents.
  void ShowDocuments();
  // Selects a place of the shown page: its pane is drawn beside the buttons.
  // "Computer" is the host's own: the file chooser (on a display).
  bool ChoosePlace(const std::string& placeName);
  // The user removes the place (the Remove button): the plug-in asks and
  // removes it. Whether it is gone.
  bool RemovePlace(const std::string& placeName);
  void SaveActive();
  void CloseActive();
  // Turns the active document's first page a quarter turn clockwise.
  bool RotateActive();
  // Makes the tabs and the status bar show the documents as they are now.
  void Refresh();
  // Chooses a menu item by its labels ("File > Save", "File > Recent
  // Documents > NAME > Pin"), as a click would; false when there is no such
  // item or no menu (headless).
  bool ActivateMenu(const std::string& path);
  // Ends the main window's loop.
  void Quit();
  // Draws the File page's buttons again for its places now.
  void RebuildFilePage();
  // The user picked the tab of this document (a HostDocument).
  void OnTabChosen(void* document);

  windowing::WindowHandle FilePageWindow() const { return filePage_; }
  windowing::WindowHandle StatusText() const { return statusText_; }
  // Whether the desktop draws real widgets (the GTK backend is active).
  bool OnDisplay() const;

  static constexpr const char* kComputerPlace = "Computer";

 private:
  struct CGtkParts;
  void BuildFilePageButtons();
  std::intptr_t OnFilePageCommand(int id);

  Host& host_;
  windowing::WindowHandle menuArea_ = windowing::kNoWindow;
  windowing::WindowHandle documentArea_ = windowing::kNoWindow;
  windowing::WindowHandle filePage_ = windowing::kNoWindow;
  windowing::WindowHandle paneArea_ = windowing::kNoWindow;
  windowing::WindowHandle statusBar_ = windowing::kNoWindow;
  windowing::WindowHandle statusText_ = windowing::kNoWindow;
  windowing::WindowHandle progress_ = windowing::kNoWindow;
  std::vector<windowing::WindowHandle> buttons_;
  // What each File page button does: choose an action, select a place, remove one.
  struct CButton {
    enum Kind { kAction, kPlace, kRemove, kBack } kind;
    std::string name;
  };
  std::vector<CButton> buttonJobs_;
  // The documents open when the File page was last drawn or the tabs last
  // followed them: a document the plug-in opens or saves as from the File
  // page ends its job there, and the desktop goes back to the documents.
  std::string documentPaths_;
  std::unique_ptr<CGtkParts> gtk_;
  int closeHook_ = 0;
};
