// The till's one window: a GTK 3 window holding a WebKitGTK 4.1 web view
// that shows the embedded web interface. This is the platform part of the
// shell; nothing else includes GTK or WebKit.
//
// Pages come only from the custom scheme "tavelo://localhost/", registered
// as secure (a secure context: ES modules, local storage), answered from the
// `PageHost` with the content-security policy as a response header on every
// file. A navigation, or a new window, to any other origin is refused and
// logged. Permission requests are refused, except the camera (video only)
// for the window's own pages.
//
// The command bridge: the user script `host.bridge_script` runs in every
// page before the page's own scripts and reaches the script message handler
// "tavelo" (with reply). Each message {"name","args"} goes to `host.invoke`
// on the window's thread, which must not block (the dispatcher runs the
// command on the task pool); the reply may come from any thread and is
// handed back to the page on the window's thread, resolving the page's
// promise with {"ok":…,"value"|"error":…}.
//
// Events: `deliver` (an events::EventOutlet) may be called from any thread;
// it queues the event to the window's thread, which runs
// `window.__TAVELO_EVENT__(event, payload)` in the page through
// evaluate_javascript. With the window closed nothing is sent.
//
// Thread safety: `init`, `Window::open`, `run` and `quit` on the main
// thread only; `deliver` and the replies from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"
#include "tavelo_restaurant_lib/events.hpp"
#include "tavelo_restaurant_lib/identity.hpp"
#include "tavelo_restaurant_lib/pages.hpp"

namespace tavelo_restaurant_lib::window {

inline constexpr std::string_view kScheme = "tavelo";
inline constexpr std::string_view kOrigin = "tavelo://localhost";

struct PageHost {
  // The file at a path of the scheme ("/index.html", "/assets/…"; the query
  // and fragment are already cut off).
  std::function<pages::PageFile(std::string_view path)> file;
  std::string policy;
  std::string bridge_script;
  std::function<void(std::string name, pos_core::json::Value args, commands::Respond reply)> invoke;
  // Where the web view keeps local storage and caches; none: nothing kept.
  std::optional<std::filesystem::path> storage;
};

// Starts GTK; the failure's text when there is no display.
std::expected<void, std::string> init();

class Window final : public events::EventOutlet {
 public:
  static std::expected<std::shared_ptr<Window>, std::string> open(const WindowSpec& spec, PageHost host);
  ~Window() override;

  std::expected<void, std::string> deliver(std::string_view event, std::string_view payload) const override;

  bool closed() const;
  // The GtkWindow* and WebKitWebView* for tests that look at them.
  void* native_window() const;
  void* native_view() const;

  struct Impl;

 private:
  explicit Window(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// Runs the event loop until the window is closed (or `quit`).
void run();
void quit();

}  // namespace tavelo_restaurant_lib::window
