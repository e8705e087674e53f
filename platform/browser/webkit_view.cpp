// The WebKitGTK web view: loads pages in a real browser engine and reports
// every finished top-level navigation, with the page's address, status and HTML.
//
// Trust: besides the system's CAs, a server certificate that chains to the
// extra CA file of the settings and names the host is allowed for that host
// (webkit_web_context_allow_tls_certificate_for_host), and the page is loaded
// again. Any other TLS error fails the load; errors are never ignored.
#include <webkit2/webkit2.h>

#include "browser/web_engine.h"
#include "windowing/backend.h"

namespace browser {
namespace {

using FinishedSink = IWebEngine::FinishedSink;

struct Impl {
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* cancel = nullptr;
  GTlsCertificate* extraCa = nullptr;
  FinishedSink sink;
  bool silent = false;
  // A load that failed on a certificate we then allowed is loaded again; its
  // own end is not a navigation the owner hears of.
  bool retrying = false;
  std::string retryUrl;
};

struct ResourceRead {
  Impl* impl;
  std::string url;
  int status;
};

void OnResourceData(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ResourceRead> read(static_cast<ResourceRead*>(data));
  gsize length = 0;
  GError* error = nullptr;
  guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
  bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) {   // the view is gone: `impl` with it
    g_free(bytes);
    return;
  }
  FinishedNavigation finished{read->url, read->status, bytes ? std::string(reinterpret_cast<char*>(bytes), length) : ""};
  g_free(bytes);
  if (read->impl->sink) read->impl->sink(std::move(finished));
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (event == WEBKIT_LOAD_STARTED && impl->retrying && impl->retryUrl.empty()) impl->retrying = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (impl->retrying) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
  if (!resource || status == 0) {
    if (impl->sink) impl->sink(FinishedNavigation{url, 0, ""});
    return;
  }
  webkit_web_resource_get_data(resource, impl->cancel, &OnResourceData, new ResourceRead{impl, url, status});
}

gboolean LoadAgain(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::string url = std::move(impl->retryUrl);
  impl->retryUrl.clear();
  webkit_web_view_load_uri(impl->view, url.c_str());
  return G_SOURCE_REMOVE;
}

gboolean OnTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (!impl->extraCa || !certificate || impl->retrying) return FALSE;
  GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return FALSE;
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (host.empty()) return FALSE;
  // The certificate must chain to our CA and name this host, as a CA the
  // system trusted would have required.
  GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? port : 443);
  GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, impl->extraCa);
  g_object_unref(identity);
  if (problems != 0) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(impl->context, certificate, host.c_str());
  impl->retrying = true;
  impl->retryUrl = failingUri;
  g_idle_add(&LoadAgain, impl);
  return TRUE;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
  return static_cast<Impl*>(data)->silent;   // silent: the page's own dialogs are not shown
}

class CWebKitPage : public IWebPage {
 public:
  explicit CWebKitPage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~CWebKitPage() override {
    g_cancellable_cancel(impl_->cancel);
    g_idle_remove_by_data(impl_.get());
    g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
    webkit_web_view_stop_loading(impl_->view);
    // The window's box still holds the widget: it goes with this page.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(impl_->view)))
      gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(impl_->view));
    g_object_unref(impl_->view);
    g_object_unref(impl_->context);
    g_object_unref(impl_->cancel);
    if (impl_->extraCa) g_object_unref(impl_->extraCa);
  }
  CWebKitPage(const CWebKitPage&) = delete;
  CWebKitPage& operator=(const CWebKitPage&) = delete;

  void Load(const std::string& url) override { webkit_web_view_load_uri(impl_->view, url.c_str()); }
  void RunScript(const std::string& script) override {
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  void SetSilent(bool silent) override { impl_->silent = silent; }

 private:
  std::unique_ptr<Impl> impl_;
};

class CWebKitEngine : public IWebEngine {
 public:
  std::unique_ptr<IWebPage> CreatePage(windowing::WindowHandle window, const std::string& extraCaFile,
                                       const std::string& userAgent, FinishedSink sink) override {
    auto impl = std::make_unique<Impl>();
    impl->sink = std::move(sink);
    if (!extraCaFile.empty()) impl->extraCa = g_tls_certificate_new_from_file(extraCaFile.c_str(), nullptr);
    // Each view keeps its cookies to itself, in memory.
    impl->context = webkit_web_context_new_ephemeral();
    impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl->context));
    g_object_ref_sink(impl->view);
    webkit_settings_set_user_agent(webkit_web_view_get_settings(impl->view), userAgent.c_str());
    impl->cancel = g_cancellable_new();
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(OnLoadChanged), impl.get());
    g_signal_connect(impl->view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), impl.get());
    g_signal_connect(impl->view, "script-dialog", G_CALLBACK(OnScriptDialog), impl.get());
    if (!windowing::GetBackend().EmbedNativeWidget(window, impl->view)) {
      g_object_unref(impl->view);
      g_object_unref(impl->context);
      g_object_unref(impl->cancel);
      if (impl->extraCa) g_object_unref(impl->extraCa);
      return nullptr;
    }
    return std::make_unique<CWebKitPage>(std::move(impl));
  }
};

}  // namespace

bool UseWebKitEngine() {
  if (std::string(windowing::GetBackend().Name()) != "gtk") return false;
  static CWebKitEngine* engine = new CWebKitEngine;   // the views of every library use it until the end
  windowing::SetNativeExtension(kWebEngineExtension, engine);
  return true;
}

}  // namespace browser
