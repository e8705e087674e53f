// A browser played by a script, for the sign-in tests and the demo: it
// opens Google's authorization page (the emulator's), fills in the sign-in
// form, answers the consent form, and follows the redirect to wherever it
// points (the plug-in's loopback listener), as a user's browser would. It
// sends a desktop browser's user agent, not a web view's.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

#include "browser/web_view.h"

namespace drivetest {

struct BrowserScript {
  std::string caFile;         // the emulator's CA
  std::string email;
  std::string password;
  std::string decision = "allow";  // "allow", "deny", or "none" (the user goes away)
  std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) ScriptedBrowser/1.0";
};

struct BrowserPage {
  std::string method, url;
  long status = 0;
  std::string location, body;
};

// Each request the browser made, in order; the last one is where it ended.
inline std::vector<BrowserPage> PlayBrowser(const std::string& startUrl, const BrowserScript& script) {
  std::vector<BrowserPage> pages;
  CURL* curl = curl_easy_init();
  if (!curl) return pages;
  auto collect = +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  auto fetch = [&](const std::string& method, const std::string& url, const std::string& form) {
    BrowserPage page{method, url, 0, "", ""};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, script.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page.body);
    if (!script.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, script.caFile.c_str());
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
      curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location) page.location = location;
    }
    pages.push_back(page);
    return page;
  };
  // Follows redirects (bounded) from one request to its final page.
  auto load = [&](std::string method, std::string url, std::string form) {
    BrowserPage page = fetch(method, url, form);
    for (int hop = 0; hop < 10 && page.status >= 300 && page.status < 400 && !page.location.empty(); ++hop)
      page = fetch("GET", page.location, "");
    return page;
  };
  auto submit = [&](const BrowserPage& page, const std::string& formId,
                    const std::map<std::string, std::string>& values, const std::string& button) {
    for (const browser::WebForm& form : browser::ParseForms(page.body, page.url)) {
      if (form.id != formId) continue;
      std::string body;
      for (const browser::FormField& f : form.fields) {
        bool submitter = f.type == "submit" || f.type == "button";
        if (f.name.empty() || (submitter && f.name + "=" + f.value != button)) continue;
        auto given = values.find(f.name);
        char* name = curl_easy_escape(curl, f.name.c_str(), 0);
        std::string value = given == values.end() ? f.value : given->second;
        char* escaped = curl_easy_escape(curl, value.c_str(), 0);
        body += (body.empty() ? "" : "&") + std::string(name) + "=" + escaped;
        curl_free(name);
        curl_free(escaped);
      }
      return load("POST", form.action, body);
    }
    return BrowserPage{};
  };

  BrowserPage page = load("GET", startUrl, "");
  if (script.decision != "none" && page.body.find("id=\"signin\"") != std::string::npos) {
    page = submit(page, "signin", {{"email", script.email}, {"password", script.password}}, "signin=next");
    if (page.body.find("id=\"consent\"") != std::string::npos)
      submit(page, "consent", {}, "decision=" + script.decision);
  }
  curl_easy_cleanup(curl);
  return pages;
}

}  // namespace drivetest
