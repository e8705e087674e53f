// The host's File page: its Open and Save As pages, the actions on them
// ("add a place") and the places, each with a pane that a plug-in draws when
// the user selects the place. Shown as text in headless mode.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugin_host_sdk.h"

struct FilePlace {
  std::string name;
  std::u16string title;
  int kind = 0;
  PhCreatePaneFn createPane = nullptr;
  PhDestroyPaneFn destroyPane = nullptr;
  void* pane = nullptr;
  int flags = 0;
  bool hasImage = false;
};

struct FilePageView {
  std::string pageName;
  std::vector<FilePlace> places;
  int layouts = 0;  // how often the plug-in asked for a new layout (166/16)

  FilePlace* Find(const std::string& name);
};

struct FileAction {
  std::string name;
  std::u16string title;
  PhActionFn action = nullptr;
  int pageIndex = 0;
  bool hasImage = false;
};

class CFilePage {
 public:
  static constexpr const char* kOpenPage = "File_Main_FilePageOpen";
  static constexpr const char* kSaveAsPage = "File_Main_FilePageSaveAs";

  CFilePage();
  FilePageView* View(const std::string& pageName);
  bool AddAction(FileAction action);
  const std::vector<FileAction>& Actions() const { return actions_; }

  bool AddPlace(FilePageView& view, FilePlace place);
  bool RemovePlace(FilePageView& view, const std::string& name);

  PhHandle AddRemovalHandler(PhRemovalHandlerRecord* record);
  void RemoveRemovalHandler(PhHandle handle);
  const std::map<PhHandle, PhRemovalHandlerRecord*>& RemovalHandlers() const { return removalHandlers_; }

  // The page on show and whether the File page is open at all.
  void Show(const std::string& pageName);
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }
  const std::string& ShownPage() const { return shownPage_; }

  // The selected place's pane: the window the plug-in made for it, in `container`.
  PhWindow SelectPlace(const std::string& pageName, const std::string& name, PhWindow container);
  PhWindow PaneWindow() const { return paneWindow_; }
  // Takes the shown pane down (its destroy-pane callback runs).
  void ClosePane();

  // Forgets every plug-in callback, places and panes, calling none of them:
  // the plug-in has unloaded.
  void Forget();
  std::vector<std::string> Render() const;

 private:
  std::vector<FilePageView> views_;
  std::vector<FileAction> actions_;
  std::map<PhHandle, PhRemovalHandlerRecord*> removalHandlers_;
  PhHandle nextHandle_ = 1;
  bool open_ = false;
  std::string shownPage_;
  // The place whose pane is shown, by page and name (places move in their vectors).
  std::string panePage_, paneName_;
  PhWindow paneWindow_ = 0;
};
