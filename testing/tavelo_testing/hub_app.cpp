/*
 * Builds an application that acts as a hub: the extension settings are filled in first, then the
 * application starts, then the hub's rows are written to its database. Tills, screens and codes
 * are added straight to that database with the fake clock's time. Serving stores the port that the
 * hub really got, and connecting uses it, so serve has to come before connect.
 */
#include "tavelo_testing/hub_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/repo/ids.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "HubApp: %s\n", what.c_str());
  std::abort();
}

}  // namespace

HubApp::~HubApp() {
  // The pointer is null once take_app has handed the application over; its new owner then has to
  // stop the retries.
  if (app_) app_->stop_listen_retries();
}

HubApp::HubApp(bool with_extension, std::shared_ptr<const pos_core::extension::TerminalAccess> access,
               std::vector<pos_core::extension::HubStatic> statics,
               std::shared_ptr<const pos_core::hub::HubDiscovery> discovery,
               const std::function<void(pos_core::extension::Extensions&)>& configure) {
  fx_.set_discovery(std::move(discovery));
  auto& ext = fx_.extensions();
  ext.identifiers.method_prefixes.extra.push_back(std::string(kTestPrefix));
  if (with_extension) ext.hub_extensions.push_back(ext_);
  else ext.enable_hub_push();
  ext.terminal_access = std::move(access);
  ext.hub_statics = std::move(statics);
  // The caller's settings come last, so they can change what was set above, and still before the
  // start below.
  if (configure) configure(ext);
  auto started = fx_.start();
  if (!started) die("the application did not start: " + started.error().message);
  app_ = *started;
  // The callback holds a weak pointer so that the extension does not keep the application alive;
  // once that is gone, a database step fails with an error instead.
  ext_->set_db([weak = std::weak_ptr(app_)](auto step) -> pos_core::Result<void> {
    auto app = weak.lock();
    if (!app) return pos_core::error::fail(pos_core::error::internal("the application is gone"));
    return app->with_db(step);
  });
  seed_hub(fx_.conn(), cert_, 0, fx_.clock().now());
}

SeededTill HubApp::till(std::string_view name, std::optional<std::string> confirmed) {
  // Every call makes a new device id, so tills with the same name are still separate devices.
  return add_till(fx_.conn(), name, "dev-" + pos_core::repo::new_id(), fx_.clock().now(), std::move(confirmed));
}

SeededScreen HubApp::screen(std::string_view station) {
  // The scope limits the screen to one station, for example {"station":"Grill"}.
  json::Value scope = json::Value::object();
  scope.push_member("station", std::string(station));
  return add_screen(fx_.conn(), kTestExtension, "kds", std::string(station) + " screen", scope, fx_.clock().now());
}

std::string HubApp::screen_code(std::string_view station, std::string_view name) {
  json::Value scope = json::Value::object();
  scope.push_member("station", std::string(station));
  return add_screen_code(fx_.conn(), kTestExtension, "kds", name, scope, fx_.clock().now());
}

std::uint16_t HubApp::serve(pos_core::hub::server::Limits limits, std::string_view listen) {
  auto at = pos_core::hub::IpAddress::parse(listen);
  if (!at) die("not an address: " + std::string(listen));
  app_->start_branch_services_with(*at, false, limits);
  // The port is read back after the start, because the hub is seeded with port 0 and the system
  // picks the number.
  auto port = app_->hub_port();
  if (!port) die("the hub's services did not start");
  port_ = *port;
  return port_;
}

std::expected<HubConnection, std::string> HubApp::connect(std::optional<std::string> source) const {
  HubConnectOptions o;
  o.port = port_;
  // The connection is pinned to the certificate that the hub was seeded with.
  o.fingerprint = cert_.fingerprint;
  o.source = std::move(source);
  return HubConnection::open(o);
}

}  // namespace tavelo_testing
