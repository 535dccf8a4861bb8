// The till's window on a real X server (Xvfb): the embedded pages in
// WebKitGTK, the command bridge, events, the navigation rule and the page
// policy. Screenshots go to test-artifacts/window/.
#include "tavelo_restaurant_lib/window/window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "pos_core/app/task_pool.hpp"
#include "restaurant_assets/asset_table.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the main loop until `done` or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The tick does nothing but wake the loop: g_main_context_iteration blocks until a source is
  // ready, so on an idle loop the deadline below would never be looked at. With it, `done` and the
  // time are checked again about every 10 ms.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    // The limit is checked only between iterations, so a slow `done` or a long callback can run
    // past it. A condition that already holds returns true before any event is handled.
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  // The tick asks to be continued each time it fires, so without this removal every call would
  // leave one more timer on the default main context.
  g_source_remove(tick);
  return ok;
}

// The page's answer to an async function body, as JSON text.
std::string run_js(WebKitWebView* view, const std::string& body) {
  // Filled by the callback through the pointer passed as user data. The callback runs inside
  // spin_until's iterations on this same thread, so `done` needs no lock.
  struct Outcome {
    bool done = false;
    std::string json;
  } out;
  // The body is the inside of an async function: it has to `return` its answer, and it may
  // `await`. No arguments are passed, and the null world name selects the page's own script world,
  // which is why the tests can reach window.__TAVELO_SHELL__ and the globals they set themselves.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          // JSON text keeps the quotes of a string, so a title comes back as "\"Tavelo Restaurant
          // POS\"". A value with no JSON form, such as undefined, gives null here and is spelled
          // out as a word.
          char* j = jsc_value_to_json(v, 0);
          o->json = j ? j : "undefined";
          g_free(j);
          g_object_unref(v);
        } else {
          // A script that throws or rejects becomes ordinary text, so the caller's comparison
          // fails and shows the message.
          o->json = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        o->done = true;
      },
      &out);
  if (!spin_until([&] { return out.done; })) return "timed out";
  return out.json;
}

// JSON text in one form (keys sorted), so the page's key order does not matter.
std::string same_json(const std::string& text) {
  // Text that does not parse is handed back as it came, so "timed out" or "error: ..." from run_js
  // stays readable in a failed comparison.
  auto v = pos_core::json::parse(text);
  return v ? pos_core::json::to_string(*v) : text;
}

// Writes the visible part of the page as a PNG, creating the folder first, and waits in the main
// loop until the asynchronous snapshot has ended. Nothing is returned: when no surface arrives no
// file is written, so a caller that cares has to look for the file.
void save_snapshot(WebKitWebView* view, const fs::path& file) {
  fs::create_directories(file.parent_path());
  struct Shot {
    bool done = false;
    fs::path file;
  } shot{false, file};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface) {
          cairo_surface_write_to_png(surface, s->file.c_str());
          // The finish call hands the surface over to the caller, so it is released here once the
          // file is written.
          cairo_surface_destroy(surface);
        }
        s->done = true;
      },
      &shot);
  spin_until([&] { return shot.done; });
}

// Puts a real window over a real dispatcher that has the shell commands wired, and records the
// name of each command the page or a test sends. A test calls open() first, since the window, the
// view and the GTK handle are unset until then.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(init()) << "no display: run under xvfb-run -a"; }

  void open(Mode mode) {
    managed_ = std::make_shared<commands::Managed>(mode, "0.11.2");
    // Tasks go to the pool instead of running in place, so answers come back later and the tests
    // have to keep the main loop turning to receive them.
    dispatcher_ = std::make_unique<commands::Dispatcher>(
        managed_, [this](std::string name, std::move_only_function<void()> task) {
          return pool_->post(std::move(name), std::move(task));
        });
    commands::wire_shell_commands(*dispatcher_);
    PageHost host;
    host.file = [mode](std::string_view path) { return pages::page_file(path, mode); };
    host.policy = std::string(restaurant_assets::asset_table::content_security_policy());
    host.bridge_script = std::string(pages::bridge_script());
    host.invoke = [this](std::string name, pos_core::json::Value args, commands::Respond reply) {
      {
        // The lock covers only the push and is let go before the dispatcher runs, so a handler is
        // never entered with mu_ held. The name is noted before dispatch, so refused and unknown
        // commands are recorded too.
        std::lock_guard lock(mu_);
        called_.push_back(name);
      }
      dispatcher_->invoke(name, std::move(args), std::move(reply));
    };
    auto opened = Window::open(window_spec(mode), std::move(host));
    ASSERT_TRUE(opened) << opened.error();
    window_ = *opened;
    // view_ and gtk_ are borrowed from the window and no reference is taken, so they are good only
    // while window_ is alive.
    view_ = WEBKIT_WEB_VIEW(window_->native_view());
    gtk_ = GTK_WINDOW(window_->native_window());
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view_); })) << "the page did not load";
    // The frame is up once the page has asked the core for something.
    ASSERT_TRUE(spin_until([&] { return !called().empty(); })) << "the page never called the core";
  }

  std::vector<std::string> called() {
    std::lock_guard lock(mu_);
    return called_;
  }

  void TearDown() override {
    // Let go here and not left to the destructor: mu_ and called_ are declared after window_ and
    // would be destroyed before it, while the window's invoke callback uses both.
    window_.reset();
    spin_until([] { return true; }, 100ms);
  }

  // Declared above the dispatcher and the window because members are destroyed in reverse order,
  // so the pool outlives the dispatcher that posts to it.
  std::shared_ptr<pos_core::app::TaskPool> pool_ = std::make_shared<pos_core::app::TaskPool>(2);
  std::shared_ptr<commands::Managed> managed_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::shared_ptr<Window> window_;
  WebKitWebView* view_ = nullptr;
  GtkWindow* gtk_ = nullptr;
  std::mutex mu_;
  std::vector<std::string> called_;
};

const fs::path kArtifacts = TAVELO_WINDOW_ARTIFACTS;

TEST_F(WindowTest, TheTillsWindowShowsItsPageAndAnswersThroughTheBridge) {
  open(Mode::Pos);
  EXPECT_STREQ(gtk_window_get_title(gtk_), "Tavelo Restaurant");
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(gtk_)), "main");
  int w = 0, h = 0;
  gtk_window_get_default_size(gtk_, &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1366, 820));
  EXPECT_TRUE(gtk_window_get_resizable(gtk_));

  EXPECT_STREQ(webkit_web_view_get_uri(view_), "tavelo://localhost/index.html");
  EXPECT_EQ(run_js(view_, "return document.title"), "\"Tavelo Restaurant POS\"");
  // The page comes from a custom scheme, which has to count as a secure context for the browser
  // features limited to such contexts to work.
  EXPECT_EQ(run_js(view_, "return window.isSecureContext"), "true");
  // Its styles applied (loaded in CORS mode from the scheme).
  EXPECT_EQ(run_js(view_, "return getComputedStyle(document.documentElement).getPropertyValue('--surface') !== ''"),
            "true");
  EXPECT_EQ(same_json(run_js(view_, "return await window.__TAVELO_SHELL__.invoke('shell_info', {})")),
            same_json(R"({"appVersion":"0.11.2","platform":"linux","mode":"pos","backendReady":true})"));
  // A refusal rejects the promise, and the script returns what it caught. The shell's own text
  // arrives as a plain string, while the app_status refusal below arrives as an object with a code
  // and a message.
  EXPECT_EQ(run_js(view_, "try { await window.__TAVELO_SHELL__.invoke('Order_create', {}); return 'answered'; } "
                          "catch (e) { return e; }"),
            "\"Command Order_create not found\"");
  EXPECT_EQ(same_json(run_js(view_, "try { await window.__TAVELO_SHELL__.invoke('app_status', {}); "
                                    "return 'answered'; } catch (e) { return e; }")),
            same_json(R"({"code":"unavailable","message":"app_status is not available yet"})"));
  // The page itself runs on the shell: its start card asked for the status.
  const auto seen = called();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "app_status"), seen.end());

  // Events reach the page's listeners.
  run_js(view_, "window.__seen = []; await window.__TAVELO_SHELL__.listen('orders://changed', p => "
                "window.__seen.push(p)); return true");
  // The payload is handed over as JSON text and reaches the listener as a parsed object, which is
  // why the list read back below holds an object and not a string.
  ASSERT_TRUE(window_->deliver("orders://changed", R"({"localIds":["a","b"]})"));
  std::string got;
  // Delivery to the page is asynchronous, so its list is read again until it is no longer the
  // empty one set before listening.
  spin_until([&] {
    got = run_js(view_, "return window.__seen");
    return got != "[]";
  }, 10s);
  EXPECT_EQ(got, R"([{"localIds":["a","b"]}])");
  save_snapshot(view_, kArtifacts / "till.png");
  EXPECT_TRUE(fs::exists(kArtifacts / "till.png"));

  // It cannot be made smaller than 1000 x 640.
  gtk_window_resize(gtk_, 400, 300);
  // A condition that is never true makes this a plain wait of 300 ms with the main loop running,
  // so the resize request is carried out before the size is read.
  spin_until([] { return false; }, 300ms);
  GtkAllocation inner;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &inner);
  EXPECT_GE(inner.width, 1000);
  EXPECT_GE(inner.height, 640);
}

TEST_F(WindowTest, ThePolicyComesWithTheFilesAndThePageKeepsToIt) {
  open(Mode::Pos);
  // The page has no policy of its own: the one it enforces is the header's.
  EXPECT_EQ(run_js(view_, "return document.querySelector('meta[http-equiv]') === null"), "true");
  // A request to the network is refused (a loopback address, so nothing
  // would leave the machine even if it were not), naming the served policy.
  const std::string violation =
      run_js(view_, "return await new Promise(done => {"
                    "  document.addEventListener('securitypolicyviolation',"
                    "    e => done({directive: e.violatedDirective, policy: e.originalPolicy}));"
                    "  fetch('http://127.0.0.1:9/probe').catch(() => {});"
                    "  setTimeout(() => done('not refused'), 5000); })");
  const auto v = tavelo_testing::parsed(violation);
  // The promise settles once, with whichever comes first: the violation object or, after 5 s, the
  // string 'not refused'. The string fails this check and is printed.
  ASSERT_TRUE(v.is_object()) << violation;
  EXPECT_EQ(v.find("directive")->as_string(), "connect-src");
  // The browser reports the policy it enforced, so equality with the text given to the page host
  // in open() shows that the served header is the one in force.
  EXPECT_EQ(v.find("policy")->as_string(), restaurant_assets::asset_table::content_security_policy());
  // Inline script is refused too; the page's own modules ran.
  EXPECT_EQ(run_js(view_, "const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                          "document.head.appendChild(s); return window.__inline === undefined"),
            "true");
}

TEST_F(WindowTest, NavigationToAnotherOriginIsRefused) {
  open(Mode::Pos);
  // The timer lets the script return its answer before the page tries to leave; a navigation
  // inside the call could take the document away while the answer is still pending.
  run_js(view_, "setTimeout(() => { location.href = 'http://127.0.0.1:9/elsewhere'; }, 0); return true");
  // A refused navigation gives nothing to wait for, so the loop runs for a full second before the
  // address is checked.
  spin_until([] { return false; }, 1s);
  EXPECT_STREQ(webkit_web_view_get_uri(view_), "tavelo://localhost/index.html");
  EXPECT_EQ(run_js(view_, "const w = window.open('http://127.0.0.1:9/popup'); return w === null"), "true");
  // Its own pages are fine.
  run_js(view_, "setTimeout(() => { location.href = '/kds/index.html'; }, 0); return true");
  // The kitchen display's page is reachable in the till's mode as well, since the rule goes by
  // origin. The address is wrapped in a std::string so that the text is compared and not the
  // pointers.
  EXPECT_TRUE(spin_until([&] { return std::string(webkit_web_view_get_uri(view_)) == "tavelo://localhost/kds/index.html"; },
                         10s));
}

TEST_F(WindowTest, TheKitchenDisplaysWindow) {
  // The one mode value chooses the window's title and first page, the files served and the mode
  // that shell_info answers, so the checks below cover each of these.
  open(Mode::Kds);
  EXPECT_STREQ(gtk_window_get_title(gtk_), "Tavelo Kitchen Display");
  EXPECT_STREQ(webkit_web_view_get_uri(view_), "tavelo://localhost/kds/index.html");
  EXPECT_EQ(run_js(view_, "return document.body.className"), "\"kds\"");
  EXPECT_EQ(run_js(view_, "return (await window.__TAVELO_SHELL__.invoke('shell_info', {})).mode"), "\"kds\"");
  save_snapshot(view_, kArtifacts / "kds.png");
}

}  // namespace
}  // namespace tavelo_restaurant_lib::window
