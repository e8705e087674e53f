/*
 * Runs child windows that load web pages, either through a page of the installed web engine or,
 * without one, through libcurl with no rendering. A curl load is queued, posted to the window,
 * fetched hop by hop on the window's thread and stored as address, status and HTML before the
 * owner's handler is called. An engine's finished navigations reach the same fields through a
 * queue and a message of their own. The stored HTML is parsed with libxml2 to list its forms, and
 * submitting one becomes either a new request or a script run in the real page.
 */
#include "browser/web_view.h"

#include "browser/web_engine.h"
#include "unicode/percent.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

namespace browser {
namespace {

using windowing::WindowHandle;

// The two private messages carry no data: what they announce waits in a queue of the view's state,
// `pending` for this one and `finished` for the next.
constexpr std::uint32_t kMsgRunLoad = windowing::kMsgUser + 1;
constexpr std::uint32_t kMsgNativeFinished = windowing::kMsgUser + 2;   // a WebKit navigation ended
// Counts redirects followed, not fetches: hops 0 to 10 make at most 11 fetches. If the eleventh
// answer is a redirect too, the load ends there with its 3xx status and body.
constexpr int kMaxRedirects = 10;

// Shared by the whole process and built on first use. A view reads it while it is being created,
// so a later change does not reach existing views.
WebViewSettings& Settings() {
  static WebViewSettings settings;
  return settings;
}

struct Request {
  std::string url;
  std::string method = "GET";
  std::string body;  // form-encoded, for POST
};

// One per web view, allocated in kMsgCreate, held as the window's user data and deleted in
// kMsgNcDestroy. A view with `native` set has no curl handle and leaves `pending` empty.
struct WebViewState {
  CURL* curl = nullptr;
  // Under the GTK backend: the WebKit view that loads instead of curl, and
  // the navigations it finished that the window has not reported yet.
  std::unique_ptr<IWebPage> native;
  std::deque<FinishedNavigation> finished;
  // Loads asked for through Navigate or SubmitForm whose end has not been reported to the owner
  // yet.
  int nativeLoads = 0;
  std::string extraCaFile;
  bool silent = false;
  NavigateCompleteHandler onComplete;
  std::deque<Request> pending;
  // The address, status and HTML describe the last navigation that finished. They stay unchanged
  // while the next one is under way.
  std::string url;
  int status = 0;
  std::string html;

  ~WebViewState() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// The class is checked before the cast because another class's user data is not a WebViewState.
// Callers must handle null, which stands for a foreign window or one without state.
WebViewState* State(WindowHandle view) {
  if (windowing::GetWindowClassName(view) != kWebViewClass) return nullptr;
  return static_cast<WebViewState*>(windowing::GetWindowUserData(view));
}

// curl may deliver a body in several pieces, so they are appended. Returning less than was offered
// would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Adds the extra CA file to the TLS context curl is about to use.
CURLcode AddExtraCa(CURL*, void* context, void* state) {
  // The file is added to the context's store rather than replacing it, so it widens the set of
  // accepted CAs for this view.
  const std::string& file = static_cast<WebViewState*>(state)->extraCaFile;
  if (!file.empty()) X509_STORE_load_file(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context)), file.c_str());
  return CURLE_OK;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One request without following redirects. Returns the status (0: no answer)
// and the Location of a redirect.
int Fetch(WebViewState& s, const Request& request, std::string& body, std::string& location, std::string& error) {
  // Clearing both here keeps an earlier hop's body or redirect target from being taken for this
  // one's when the fetch fails.
  body.clear();
  location.clear();
  curl_easy_setopt(s.curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &body);
  if (request.method == "POST") {
    // The size must be set before the copy: COPYPOSTFIELDS uses it to know how many bytes to take,
    // and would otherwise measure up to the first null byte.
    curl_easy_setopt(s.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(s.curl, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else {
    // The handle is reused and remembers its last method, so a GET after a POST has to be asked
    // for explicitly.
    curl_easy_setopt(s.curl, CURLOPT_HTTPGET, 1L);
  }
  CURLcode result = curl_easy_perform(s.curl);
  if (result != CURLE_OK) {
    error = curl_easy_strerror(result);
    return 0;
  }
  long status = 0;
  curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
  char* redirect = nullptr;
  // curl is not told to follow redirects, so it reports the target here, already made absolute.
  // The string belongs to the handle and is copied before the next fetch.
  curl_easy_getinfo(s.curl, CURLINFO_REDIRECT_URL, &redirect);
  if (redirect) location = redirect;
  return static_cast<int>(status);
}

// Loads one navigation to its end and tells the owner where it ended.
void RunLoad(WebViewState& s, Request request) {
  std::string body, location, error;
  int status = 0;
  for (int hop = 0;; ++hop) {
    status = Fetch(s, request, body, location, error);
    bool redirect = status >= 300 && status < 400 && !location.empty();
    if (!redirect || hop == kMaxRedirects) break;
    // A POST to /login answered with 302 goes on as a GET without a body. With 307 or 308 the
    // method and body are kept for the next hop.
    if (status == 302 || status == 303 || (status == 301 && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
    }
    request.url = location;
  }
  s.url = request.url;
  s.status = status;
  // Status 0 means that no answer came, and the page is made up here. An HTTP error such as 404 is
  // an answer, so the server's own body is kept.
  s.html = status ? body
                  : "<html><body><h1>This page can't be reached</h1><p>" + HtmlEscape(request.url) + ": " +
                        HtmlEscape(error) + "</p></body></html>";
  NavigateCompleteHandler handler = s.onComplete;  // the handler may destroy the view
  if (handler) handler(s.url);
}

std::intptr_t WebViewProc(WindowHandle view, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  WebViewState* s = static_cast<WebViewState*>(windowing::GetWindowUserData(view));
  switch (message) {
    case windowing::kMsgCreate: {
      auto* state = new WebViewState;
      // The page gets a callback that captures `state` and is itself owned by `state`. The
      // callback queues the result and posts, so the owner's handler runs from the message loop.
      // If the engine returns no page, creation goes on with curl.
      if (IWebEngine* engine = CurrentWebEngine())
        state->native = engine->CreatePage(view, Settings().extraCaFile, Settings().userAgent,
                                           [view, state](FinishedNavigation f) {
                                             state->finished.push_back(std::move(f));
                                             windowing::PostMessage(view, kMsgNativeFinished, 0, 0);
                                           });
      if (state->native) {
        windowing::SetWindowUserData(view, state);
        return 0;
      }
      state->curl = curl_easy_init();
      state->extraCaFile = Settings().extraCaFile;
      // Attached before the failure return below, because kMsgNcDestroy frees the state it finds
      // on the window.
      windowing::SetWindowUserData(view, state);
      if (!state->curl) return -1;
      // What every load of the view shares; each load sets its address and method.
      curl_easy_setopt(state->curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(state->curl, CURLOPT_USERAGENT, Settings().userAgent.c_str());
      // The limit applies to each fetch, not to the whole load: with 30000 ms, two redirects mean
      // three fetches of up to 30 seconds each.
      curl_easy_setopt(state->curl, CURLOPT_TIMEOUT_MS, Settings().timeoutMs);
      curl_easy_setopt(state->curl, CURLOPT_COOKIEFILE, "");  // the view's cookies, in memory
      curl_easy_setopt(state->curl, CURLOPT_WRITEFUNCTION, &Collect);
      curl_easy_setopt(state->curl, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
      curl_easy_setopt(state->curl, CURLOPT_SSL_CTX_DATA, state);
      return 0;
    }
    case kMsgRunLoad:
      if (s && !s->pending.empty()) {
        // One message runs one request, matching the one post per push in Queue, so loads run in
        // the order they were asked for. The request leaves the queue first, so during its
        // completion handler IsLoading reports only on later ones.
        Request request = std::move(s->pending.front());
        s->pending.pop_front();
        RunLoad(*s, std::move(request));
      }
      return 0;
    case kMsgNativeFinished:
      if (s && !s->finished.empty()) {
        FinishedNavigation f = std::move(s->finished.front());
        s->finished.pop_front();
        // A real page can also navigate by itself, through a link or a script. Such an end was not
        // counted in advance, and the check keeps it from taking the count below zero.
        if (s->nativeLoads > 0) --s->nativeLoads;
        s->url = f.url;
        s->status = f.status;
        s->html = std::move(f.html);
        NavigateCompleteHandler handler = s->onComplete;  // the handler may destroy the view
        if (handler) handler(s->url);
      }
      return 0;
    case windowing::kMsgNcDestroy:
      delete s;
      // Cleared so that a later State call on this window yields null instead of the deleted
      // object.
      windowing::SetWindowUserData(view, nullptr);
      break;
    default:
      break;
  }
  return windowing::DefWindowProc(view, message, wParam, lParam);
}

// The static initialiser runs once per process, and sets up curl before the class exists, hence
// before a view can create its handle.
void EnsureClass() {
  static const bool registered = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return windowing::RegisterWindowClass(kWebViewClass, &WebViewProc);
  }();
  (void)registered;
}

// Only Navigate gets here with an engine page, since SubmitForm drives such a page by script and
// returns earlier. That is why passing on the address alone is enough.
bool Queue(WindowHandle view, Request request) {
  WebViewState* s = State(view);
  if (!s || request.url.empty()) return false;
  if (s->native) {
    s->native->Load(request.url);
    ++s->nativeLoads;
    return true;
  }
  s->pending.push_back(std::move(request));
  return windowing::PostMessage(view, kMsgRunLoad, 0, 0);
}

// A JavaScript string literal of the text.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged. As signed values
  // they would be negative and fall into the control character branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void SetWebViewSettings(const WebViewSettings& settings) { Settings() = settings; }

WindowHandle CreateWebView(WindowHandle parent, const windowing::Rect& rect, int id) {
  EnsureClass();
  return windowing::CreateWindow(kWebViewClass, u"", windowing::kStyleChild | windowing::kStyleVisible, 0, rect,
                                 parent, id);
}

bool Navigate(WindowHandle view, const std::string& url) { return Queue(view, Request{url, "GET", ""}); }

bool SetSilent(WindowHandle view, bool silent) {
  WebViewState* s = State(view);
  if (s) s->silent = silent;
  if (s && s->native) s->native->SetSilent(silent);
  return s != nullptr;
}

bool SetNavigateCompleteHandler(WindowHandle view, NavigateCompleteHandler handler) {
  WebViewState* s = State(view);
  if (s) s->onComplete = std::move(handler);
  return s != nullptr;
}

std::string CurrentUrl(WindowHandle view) {
  WebViewState* s = State(view);
  return s ? s->url : std::string();
}

int CurrentStatus(WindowHandle view) {
  WebViewState* s = State(view);
  return s ? s->status : 0;
}

std::string CurrentHtml(WindowHandle view) {
  WebViewState* s = State(view);
  return s ? s->html : std::string();
}

bool IsLoading(WindowHandle view) {
  WebViewState* s = State(view);
  // A navigation that the page started itself is not in `nativeLoads`. The check of `finished`
  // covers it from its end until it is reported.
  return s && (!s->pending.empty() || s->nativeLoads > 0 || !s->finished.empty());
}

namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using HtmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The attribute's value with its character references decoded; empty when absent.
std::string Attribute(xmlNode* element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool HasAttribute(xmlNode* element, const char* name) {
  return xmlHasProp(element, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string TextOf(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// An option's value is its value attribute, else its text.
std::string OptionValue(xmlNode* option) {
  // Presence is tested rather than emptiness: an option with an empty value attribute submits an
  // empty value, not its label.
  return HasAttribute(option, "value") ? Attribute(option, "value") : TextOf(option);
}

// A select submits its selected options; a single-choice one without a
// selected option submits its first, as a browser shows it chosen.
void AddSelect(xmlNode* select, std::vector<FormField>& fields) {
  bool multiple = HasAttribute(select, "multiple");
  std::vector<xmlNode*> options;
  std::function<void(xmlNode*)> collect = [&](xmlNode* node) {
    for (xmlNode* child = node->children; child; child = child->next) {
      if (IsElement(child, "option")) options.push_back(child);
      else if (child->type == XML_ELEMENT_NODE) collect(child);  // an optgroup
    }
  };
  collect(select);
  FormField field{"select", multiple ? "select-multiple" : "select-one", Attribute(select, "name"), ""};
  bool any = false;
  for (xmlNode* option : options) {
    if (!HasAttribute(option, "selected")) continue;
    // A multiple select with a and c selected yields two fields of the same name, one per value. A
    // select without options yields none.
    field.value = OptionValue(option);
    fields.push_back(field);
    any = true;
    if (!multiple) return;
  }
  if (!any && !multiple && !options.empty()) {
    field.value = OptionValue(options.front());
    fields.push_back(field);
  }
}

// The form's controls in document order.
void CollectFields(xmlNode* node, std::vector<FormField>& fields) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (IsElement(child, "input")) {
      std::string type = Lower(Attribute(child, "type"));
      // The default types matter to SubmitForm: a button without a type counts as "submit" and can
      // be pressed, while an input without one is a "text" field.
      fields.push_back({"input", type.empty() ? "text" : type, Attribute(child, "name"), Attribute(child, "value")});
    } else if (IsElement(child, "button")) {
      std::string type = Lower(Attribute(child, "type"));
      fields.push_back(
          {"button", type.empty() ? "submit" : type, Attribute(child, "name"), Attribute(child, "value")});
    } else if (IsElement(child, "select")) {
      AddSelect(child, fields);
    } else if (IsElement(child, "textarea")) {
      fields.push_back({"textarea", "textarea", Attribute(child, "name"), TextOf(child)});
    } else {
      // Controls nested in other elements, such as a div or a table cell, are found by descending
      // into them.
      CollectFields(child, fields);
    }
  }
}

void CollectForms(xmlNode* node, const std::string& baseUrl, std::vector<WebForm>& forms) {
  // Starts at `node` itself and walks its siblings, so null is a valid argument and adds nothing.
  for (xmlNode* child = node; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (IsElement(child, "form")) {
      WebForm form;
      form.id = Attribute(child, "id");
      form.method = Lower(Attribute(child, "method")) == "post" ? "POST" : "GET";
      // A form without an action resolves to `baseUrl`, so it submits to the page's own address.
      form.action = ResolveUrl(baseUrl, Attribute(child, "action"));
      CollectFields(child, form.fields);
      forms.push_back(std::move(form));
    } else {
      CollectForms(child->children, baseUrl, forms);
    }
  }
}

}  // namespace

// RFC 3986 resolution as libcurl's URL parser does it; a base it cannot
// parse leaves the reference as it stands.
namespace {

// The URL `url` holds, in libcurl's canonical form, or "".
std::string UrlText(CURLU* url) {
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (reference.empty()) return base;
  CurlUrl url(curl_url(), &curl_url_cleanup);
  if (!url) return {};
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
  // Without a base that parses only an absolute reference means anything: a
  // relative one handed on as it stands would be read against whatever the
  // reader takes for a base, so it resolves to nothing.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK)
    return curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), kFlags) == CURLUE_OK ? UrlText(url.get())
                                                                                          : std::string();
  // libcurl 7.88 drops the base's last segment and query for a reference of
  // only a fragment; RFC 3986 keeps both, so that case sets the fragment alone.
  const char* fragment = reference.size() > 1 ? reference.c_str() + 1 : nullptr;
  CURLUcode set = reference[0] == '#' ? curl_url_set(url.get(), CURLUPART_FRAGMENT, fragment, 0)
                                      : curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), kFlags);
  return set == CURLUE_OK ? UrlText(url.get()) : std::string();
}

std::vector<WebForm> ParseForms(const std::string& html, const std::string& baseUrl) {
  std::vector<WebForm> forms;
  if (html.empty()) return forms;
  HtmlDoc doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), baseUrl.c_str(), "UTF-8",
                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
              &xmlFreeDoc);
  if (doc) CollectForms(xmlDocGetRootElement(doc.get()), baseUrl, forms);
  return forms;
}

std::vector<WebForm> Forms(WindowHandle view) {
  WebViewState* s = State(view);
  // Parsed anew from the stored HTML on each call. With an engine page that is the HTML reported
  // at the end of the navigation, so later changes by scripts do not show.
  return s ? ParseForms(s->html, s->url) : std::vector<WebForm>();
}

bool SubmitForm(WindowHandle view, size_t index, const std::map<std::string, std::string>& values,
                const std::string& button) {
  std::vector<WebForm> forms = Forms(view);
  if (index >= forms.size()) return false;
  const WebForm& form = forms[index];
  std::string query;
  auto add = [&](const std::string& name, const std::string& value) {
    if (name.empty()) return;
    query += (query.empty() ? "" : "&") + unicode::PercentEncode(name, true) + "=" + unicode::PercentEncode(value, true);
  };
  // Without a button name nothing needs to match, and no submit button adds its value to the data.
  bool pressed = button.empty();
  for (const FormField& f : form.fields) {
    bool submitter = f.type == "submit" || f.type == "button" || f.type == "image";
    if (submitter) {
      // `button` is compared as name=value, so an unnamed button with the value Go is addressed as
      // "=Go". It counts as pressed, but `add` leaves it out of the data.
      if (!pressed && f.name + "=" + f.value == button) {
        add(f.name, f.value);
        pressed = true;
      }
      continue;
    }
    // The form's fields drive the loop, so a name in `values` that the form lacks is ignored, and
    // one shared by several fields applies to them all.
    auto given = values.find(f.name);
    add(f.name, given == values.end() ? f.value : given->second);
  }
  if (!pressed) return false;
  if (WebViewState* s = State(view); s && s->native) {
    // A real page: fill the form in and press its button there, so the page's
    // own scripts and the engine's submission run.
    std::string script = "(function(){var f=document.forms[" + std::to_string(index) + "];if(!f)return;var v={";
    bool first = true;
    for (const auto& [name, value] : values) {
      script += (first ? "" : ",") + JsonString(name) + ":" + JsonString(value);
      first = false;
    }
    // Values are filled in before the button is looked up. Without a button the script prefers
    // requestSubmit, which runs validation and the page's submit handlers, while submit() skips
    // both.
    script += "};for(var k in v){var e=f.elements.namedItem(k);if(e)e.value=v[k];}var want=" + JsonString(button) +
              ";var b=null;for(var i=0;want&&i<f.elements.length;i++){var e=f.elements[i];"
              "if(e.name+'='+e.value===want){b=e;break;}}if(b)b.click();else if(f.requestSubmit)f.requestSubmit();"
              "else f.submit();})();";
    s->native->RunScript(script);
    // The script's submission ends as a finished navigation like any other, so it is counted here
    // for IsLoading.
    ++s->nativeLoads;
    return true;
  }
  Request request;
  if (form.method == "POST") {
    request = Request{form.action, "POST", query};
  } else {
    std::string action = form.action.substr(0, form.action.find('?'));
    request = Request{action + (query.empty() ? "" : "?" + query), "GET", ""};
  }
  return Queue(view, std::move(request));
}

}  // namespace browser
