// The embedded browser of the sign-in dialogs: a web view put in place of a
// placeholder control, which tells its dialog the address of every page that
// finishes loading (a kMsgNotify with code 5 and a BrowserNotification).
#pragma once

#include <string>

#include "plugin_host_sdk.h"
#include "windowing/windowing.h"

constexpr int kBrowserNavigateComplete = 5;

struct BrowserNotification {
  windowing::NotifyHeader header;
  std::u16string url;
};

class CSimpleBrowser {
 public:
  // Replaces control `placeholderId` of `dialog`; false when there is none.
  bool CreateBrowserInPlace(int placeholderId, PhWindow dialog);
  void Navigate(const std::u16string& url);
  PhWindow Window() const { return window_; }

 private:
  void OnNavigateComplete(const std::string& url);
  PhWindow window_ = 0;
  int id_ = 0;
};
