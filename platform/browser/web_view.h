// A web view: a child window that loads web pages and tells its owner the
// address of every page that finishes loading in it.
//
// What it handles
//   Navigate starts a load; the load itself runs when the thread's message
//   loop next turns (a posted message), so a dialog that navigates from its
//   initialisation has returned before the page arrives. A load follows the
//   server's redirects (at most 10; a POST answered with 302 or 303 goes on
//   as a GET), keeps the cookies of the view, and ends with one completed
//   navigation for the address it ended at, also when that address could not
//   be reached (the view then shows an error page, as a browser would).
//   Only top-level pages exist here: there are no frames.
//
// What the headless backend (the only one so far) assumes
//   No rendering and no scripts. A page is its address, its status and its
//   HTML; the forms of the page (inputs and buttons with their names and
//   values) are what a user can fill in and submit, through SubmitForm.
//   TLS trusts the system's CAs and the extra CA file of the settings.
//   A WebKitGTK backend will show the same pages for real.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "windowing/windowing.h"

namespace browser {

constexpr const char* kWebViewClass = "WebView";

struct WebViewSettings {
  std::string extraCaFile;  // PEM file trusted beside the system's CAs
  std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) WebView/1.0";
  long timeoutMs = 30000;
};
// For every view created afterwards.
void SetWebViewSettings(const WebViewSettings& settings);

using NavigateCompleteHandler = std::function<void(const std::string& url)>;

windowing::WindowHandle CreateWebView(windowing::WindowHandle parent, const windowing::Rect& rect, int id);
// False when the window is no web view or the address is empty.
bool Navigate(windowing::WindowHandle view, const std::string& url);
// Silent: no dialogs of the page's own (the headless view has none anyway).
bool SetSilent(windowing::WindowHandle view, bool silent);
bool SetNavigateCompleteHandler(windowing::WindowHandle view, NavigateCompleteHandler handler);

// The page shown: its address, HTTP status (0 when it could not be reached) and HTML.
std::string CurrentUrl(windowing::WindowHandle view);
int CurrentStatus(windowing::WindowHandle view);
std::string CurrentHtml(windowing::WindowHandle view);
// How many loads are waiting to run or running.
bool IsLoading(windowing::WindowHandle view);

struct FormField {
  std::string tag;   // "input", "button", "select" or "textarea"
  // "hidden", "email", "password", "submit", ...; "select-one" or
  // "select-multiple" for a select (one field per selected option), "textarea".
  std::string type;
  std::string name;
  std::string value;
};
struct WebForm {
  std::string id;
  std::string method;  // "GET" or "POST"
  std::string action;  // absolute address
  std::vector<FormField> fields;
};
std::vector<WebForm> Forms(windowing::WindowHandle view);
// What a user does by filling in form `index` and pressing a button: the
// form's inputs with `values` put over them (by name), plus the button named
// by `button` (its name and value), sent as the form says. The load runs like
// a navigation. False when there is no such form or button.
bool SubmitForm(windowing::WindowHandle view, size_t index, const std::map<std::string, std::string>& values,
                const std::string& button = "");

// The forms of an HTML text, with actions resolved against `baseUrl`.
std::vector<WebForm> ParseForms(const std::string& html, const std::string& baseUrl);
// An address resolved against a base, as a page's links are; "" when it
// cannot be (a relative reference against a base that does not parse).
std::string ResolveUrl(const std::string& base, const std::string& reference);

}  // namespace browser
