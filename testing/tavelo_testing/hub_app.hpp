// A PosApp seeded as the outlet hub with the test hub extension, for tests
// of the hub's callers, screens, push log, dispatcher and HTTPS server.
//
// `HubApp` builds on AppFixture: the test extension registered (its prefix
// among the method prefixes), the application started, the device made the
// hub with a certificate made for the test (port 0, so the server takes a
// free one), and helpers to add tills, screens and screen codes. `serve`
// starts the hub's services (on 127.0.0.1 unless told) with the given limits; `connect`
// opens a pinned TLS connection to them.
//
// One thread drives it; the application it holds is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/server.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/test_cert.hpp"
#include "tavelo_testing/test_hub_extension.hpp"

namespace tavelo_testing {

class HubApp {
 public:
  // `with_extension` false: a hub without hub extensions; `configure` sets
  // further extension settings before the application starts.
  explicit HubApp(bool with_extension = true,
                  std::shared_ptr<const pos_core::extension::TerminalAccess> access = nullptr,
                  std::vector<pos_core::extension::HubStatic> statics = {},
                  std::shared_ptr<const pos_core::hub::HubDiscovery> discovery = nullptr,
                  const std::function<void(pos_core::extension::Extensions&)>& configure = {});
  // Stops the port retries before it lets go of the application, as the
  // till's shutdown does, so that the application ends here, before the
  // fixture it uses.
  ~HubApp();
  HubApp(const HubApp&) = delete;
  HubApp& operator=(const HubApp&) = delete;

  pos_core::app::PosApp& app() { return *app_; }
  std::shared_ptr<pos_core::app::PosApp> app_handle() { return app_; }
  // Hands over the fixture's own reference: the caller becomes the owner
  // (app() is not to be used after).
  std::shared_ptr<pos_core::app::PosApp> take_app() { return std::move(app_); }
  AppFixture& fixture() { return fx_; }
  FakeClock& clock() { return fx_.clock(); }
  pos_core::db::Connection& conn() { return fx_.conn(); }
  const TestCert& cert() const { return cert_; }

  SeededTill till(std::string_view name = "Till 2", std::optional<std::string> confirmed = std::nullopt);
  SeededScreen screen(std::string_view station = "Grill");
  std::string screen_code(std::string_view station = "Grill", std::string_view name = "Grill screen");

  // Starts the services on `listen` (aborts the test program when they do
  // not start).
  std::uint16_t serve(pos_core::hub::server::Limits limits = {}, std::string_view listen = "127.0.0.1");
  std::expected<HubConnection, std::string> connect(std::optional<std::string> source = std::nullopt) const;

 private:
  AppFixture fx_;
  std::shared_ptr<TestHubExtension> ext_ = std::make_shared<TestHubExtension>();
  TestCert cert_ = make_test_cert("tavelo hub test");
  std::shared_ptr<pos_core::app::PosApp> app_;
  std::uint16_t port_ = 0;
};

}  // namespace tavelo_testing
