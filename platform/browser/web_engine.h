// A browser engine that shows web views for real (WebKitGTK under the GTK
// backend). A program that shows real windows links the engine's library and
// calls its Use function; the web views of every library of the process,
// the plug-in's included, then load through it. Without one they load
// headlessly (web_view.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "windowing/backend.h"
#include "windowing/windowing.h"

namespace browser {

// One finished top-level navigation: where it ended, its status (0: not
// reached) and the page's HTML.
struct FinishedNavigation {
  std::string url;
  int status = 0;
  std::string html;
};

class IWebPage {
 public:
  virtual ~IWebPage() = default;
  virtual void Load(const std::string& url) = 0;
  virtual void RunScript(const std::string& script) = 0;
  virtual void SetSilent(bool silent) = 0;
};

class IWebEngine {
 public:
  // Called on the window's thread from the toolkit's loop: the web view posts
  // to its window rather than running its owner's handler inside a signal.
  using FinishedSink = std::function<void(FinishedNavigation)>;
  virtual ~IWebEngine() = default;
  // A page shown in `window`, or nullptr when the engine cannot show one there.
  virtual std::unique_ptr<IWebPage> CreatePage(windowing::WindowHandle window, const std::string& extraCaFile,
                                               const std::string& userAgent, FinishedSink sink) = 0;
};

constexpr const char* kWebEngineExtension = "browser.web-engine";

inline IWebEngine* CurrentWebEngine() {
  return static_cast<IWebEngine*>(windowing::GetNativeExtension(kWebEngineExtension));
}

// The WebKitGTK engine (libbrowser_webkit): installs it for the process.
// False unless the GTK backend is the one in use.
bool UseWebKitEngine();

}  // namespace browser
