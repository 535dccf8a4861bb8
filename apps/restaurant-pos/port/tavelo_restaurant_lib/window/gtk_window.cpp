/*
 * Hosts the web interface in a GTK window and carries calls and events between the page and the
 * rest of the till. `Window::open` wires everything to one shared `Impl`: page requests go to
 * `on_scheme`, script messages to `on_message`, and navigation and permission questions to their
 * own handlers. Replies and events may start on other threads, so both are turned into text first
 * and then passed through `on_main`, which alone leads back to WebKit. The atomic `closed` flag
 * may be read anywhere, but the widget pointers belong to the main thread.
 */
#include "tavelo_restaurant_lib/window/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "pos_core/logging/log.hpp"

namespace tavelo_restaurant_lib::window {

namespace json = pos_core::json;

namespace {

constexpr pos_core::logging::Target kLog{"tavelo_restaurant_lib::window"};
// Names both the signal detail and the registered handler in `open`; the two must agree or
// messages never arrive.
constexpr std::string_view kHandler = "tavelo";

// Runs `f` once on the main thread (GLib's default context).
template <class F>
void on_main(F f) {
  // The callable moves to the heap because it runs after this function has returned, even when
  // called on the main thread. GLib's destroy callback below frees it once the source is removed.
  auto* heap = new F(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<F*>(data); });
}

bool own_page(std::string_view uri) {
  const std::string origin(kOrigin);
  // The slash matters: without it, a host that merely begins with "localhost" would count as the
  // till's own.
  return uri == origin || uri.starts_with(origin + "/");
}

// scheme://host of an address, for the log; the address when it has none.
std::string origin_of(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return std::string(uri.substr(0, uri.find_first_of("?#")));
  // Starting 3 past the match skips the separator's own slashes. With no later delimiter `end` is
  // `npos`, and the whole address is kept.
  const std::size_t end = uri.find_first_of("/?#", scheme + 3);
  return std::string(uri.substr(0, end));
}

}  // namespace

struct Window::Impl {
  WindowSpec spec;
  PageHost host;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::atomic<bool> closed{false};
  // Weak, so that `Impl` doesn't keep itself alive and a queued event can tell that the window has
  // gone.
  std::weak_ptr<Impl> self;

  ~Impl() {
    if (window && !closed.load()) {
      // Disconnected first, because destroying the widget would otherwise call `on_destroy` on an
      // object being torn down and quit the main loop. After a close by the user `window` is
      // already null and this block is skipped.
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_widget_destroy(window);
    }
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    pages::PageFile file;
    // A null address becomes an empty one, which isn't an own page and so gets the 404. That
    // answer carries the same headers as a real file.
    if (own_page(uri ? uri : "")) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      file = impl->host.file(path ? path : "/");
    } else {
      file = pages::PageFile{.status = 404, .mime = "text/plain; charset=utf-8", .body = "not found"};
    }
    // `g_bytes_new` copies the body, so the response doesn't depend on `file`, which ends with
    // this function.
    GBytes* bytes = g_bytes_new(file.body.data(), file.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.body.size()));
    webkit_uri_scheme_response_set_status(response, file.status, nullptr);
    // The bare type here (WebKit takes this as the MIME type itself), the
    // whole value with its charset as the header.
    const std::string type = file.mime.substr(0, file.mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", impl->host.policy.c_str());
    soup_message_headers_append(headers, "Content-Type", file.mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, which is why they aren't released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string name;
    // A message that isn't a string holding a JSON object still goes to `invoke`, with an empty
    // name and empty arguments, so the page's promise isn't dropped here.
    json::Value args = json::Value::object();
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      auto message = json::parse(text ? text : "");
      g_free(text);
      if (message && message->is_object()) {
        if (const json::Value* n = message->find("name"); n && n->is_string()) name = n->as_string();
        if (const json::Value* a = message->find("args")) args = *a;
      }
    }
    JSCContext* js = jsc_value_get_context(value);
    // The answer comes after this handler returns, so the context and the reply are kept alive
    // until then. The callback releases both, so it must be called exactly once.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    impl->host.invoke(std::move(name), std::move(args), [js, reply](commands::Reply r) {
      std::string text = r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
      // The reply's text goes in unquoted and must be valid JSON itself: a successful `5` becomes
      // {"ok":true,"value":5}.
      text += r.json;
      text += '}';
      on_main([js, reply, text = std::move(text)] {
        JSCValue* answer = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    // TRUE tells WebKit that the message is taken and its reply may come later.
    return TRUE;
  }

  static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Other decisions, such as those on responses, keep WebKit's default. This check must come
    // before the cast below, which holds only for these two types.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // A new window is refused even for an own page, so the till stays in its single view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page(target)) {
      webkit_policy_decision_use(decision);
    } else {
      kLog.warn("navigation refused", {pos_core::logging::text("origin", origin_of(target))});
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // A request for camera and microphone together is denied whole, not granted in part.
      if (webkit_user_media_permission_is_for_video_device(media) &&
          !webkit_user_media_permission_is_for_audio_device(media)) {
        webkit_permission_request_allow(request);
        return TRUE;
      }
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Set before the pointers are cleared, so `deliver` on another thread stops queuing events.
    // The null pointers keep `~Impl` and events already queued away from the dead widgets.
    impl->closed.store(true);
    impl->window = nullptr;
    impl->view = nullptr;
    // Ends `run`, so closing the window lets the program go on to its shutdown.
    gtk_main_quit();
  }

  static void on_crash(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    kLog.error(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "web page ended: it used too much memory"
                                                                  : "web page ended: its process stopped");
  }
};

std::expected<void, std::string> init() {
  // Unlike `gtk_init`, this returns on failure instead of ending the process, so the caller can
  // report the reason.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected("cannot open the display " + std::string(display ? display : "(DISPLAY is not set)"));
  }
  return {};
}

std::expected<std::shared_ptr<Window>, std::string> Window::open(const WindowSpec& spec, PageHost host) {
  auto impl = std::make_shared<Impl>();
  impl->self = impl;
  impl->spec = spec;
  // Moved in before anything is connected, as the handlers read the host through `impl`.
  impl->host = std::move(host);

  // With a storage folder, data and cache get separate subfolders; without one, the ephemeral
  // manager keeps everything in memory.
  WebKitWebsiteDataManager* data =
      impl->host.storage
          ? webkit_website_data_manager_new("base-data-directory", (*impl->host.storage / "data").c_str(),
                                            "base-cache-directory", (*impl->host.storage / "cache").c_str(), nullptr)
          : webkit_website_data_manager_new_ephemeral();
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Has to be set before the context starts its first web process.
  webkit_web_context_set_sandbox_enabled(impl->context, TRUE);
  // `kScheme` is a string view, and C functions need a terminated string; the temporary lives
  // until the call returns.
  webkit_web_context_register_uri_scheme(impl->context, std::string(kScheme).c_str(), &Impl::on_scheme, impl.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());

  impl->content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(impl->host.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl->content, script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-with-reply-received::" + std::string(kHandler);
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(impl->content, signal.c_str(), G_CALLBACK(&Impl::on_message), impl.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(impl->content,
                                                                               std::string(kHandler).c_str(), nullptr))
    return std::unexpected(std::string("the window's command bridge could not be registered"));

  // Context and content manager can only be given while the view is being constructed, so both are
  // complete by now.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", impl->content, nullptr));
  impl->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide), impl.get());
  g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission), impl.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_crash), impl.get());
  // The minimum is set on the view, and the window can't shrink below what its child asks for.
  gtk_widget_set_size_request(view, spec.min_width, spec.min_height);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(impl->window, spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(impl->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(impl->window), spec.width, spec.height);
  gtk_window_set_resizable(GTK_WINDOW(impl->window), spec.resizable);
  gtk_container_add(GTK_CONTAINER(impl->window), view);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(&Impl::on_destroy), impl.get());
  if (spec.maximized) gtk_window_maximize(GTK_WINDOW(impl->window));

  // `spec.page` must begin with a slash: "/index.html" gives an address that `own_page` accepts,
  // while "index.html" would run into the host name and be refused.
  const std::string start = std::string(kOrigin) + spec.page;
  webkit_web_view_load_uri(impl->view, start.c_str());
  gtk_widget_show_all(impl->window);
  // The constructor is private, which rules out `std::make_shared` here.
  return std::shared_ptr<Window>(new Window(std::move(impl)));
}

Window::~Window() = default;

std::expected<void, std::string> Window::deliver(std::string_view event, std::string_view payload) const {
  // A closed window counts as success: the event is dropped and the sender sees no error.
  if (impl_->closed.load()) return {};
  // The `&&` skips the call while the page hasn't defined its receiver yet, so such an event is
  // lost without a script error.
  std::string script = "window.__TAVELO_EVENT__&&window.__TAVELO_EVENT__(";
  json::write_string(event, script);
  script += ',';
  // Inserted as it stands, so the payload must already be JSON. Event `a` with payload {"n":1}
  // ends as ("a",{"n":1}); in the script.
  script += payload;
  script += ");";
  on_main([weak = impl_->self, script = std::move(script)] {
    auto impl = weak.lock();
    // Checked again because the window may have closed or been released between queuing and
    // running.
    if (!impl || impl->closed.load() || !impl->view) return;
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return {};
}

bool Window::closed() const { return impl_->closed.load(); }
// Null once the window has been closed, as is the view below.
void* Window::native_window() const { return impl_->window; }
void* Window::native_view() const { return impl_->view; }

void run() { gtk_main(); }
void quit() { gtk_main_quit(); }

}  // namespace tavelo_restaurant_lib::window
