// An application over a test database whose ERP transports are real HTTPS
// to a FakeErpSite on loopback, for tests of the device life cycle.
//
// `SiteAppFixture` holds an AppFixture (database, clock, in-memory secret
// store, observer), a FakeErpServer with its FakeErpSite, a FakeDeviceHooks
// and the production HttpTransportFactory trusting the server's certificate
// by its pin (short time-outs). `start()` builds a PosApp over them; the
// secret store can be replaced first (the keyring tests use the real one).
//
// `connect_and_register` runs both set-up steps with the site's default user.
// The free functions seed and count what a till learns from its server
// (items, prices, pricing rules, item groups, cashiers, pull cursors) and
// what it made itself (an open shift, outbox events).
//
// One test thread drives it; the server answers on its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/transport.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_device_hooks.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_erp_site.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kSiteUser = "cashier@example.com";
inline constexpr std::string_view kSitePassword = "s3cret pass";
inline constexpr std::string_view kSiteProfile = "Riyadh Main";

class SiteAppFixture {
 public:
  SiteAppFixture();

  // A new application object over the same data folder (a restart).
  pos_core::Result<std::shared_ptr<pos_core::app::PosApp>> start();
  // setup_connect to the server with the site's user, then setup_register for
  // `profile` as "Till 1".
  pos_core::Result<void> connect_and_register(pos_core::app::PosApp& app, std::string_view profile = kSiteProfile);
  void use_secrets(std::shared_ptr<const pos_core::device::credentials::SecretStore> store) { secrets_ = std::move(store); }

  AppFixture& app_fixture() { return f_; }
  FakeErpServer& server() { return server_; }
  FakeErpSite& site() { return site_; }
  FakeDeviceHooks& hooks() { return *hooks_; }
  const std::shared_ptr<const pos_core::erp::TransportFactory>& transports() const { return transports_; }

 private:
  AppFixture f_;
  FakeErpServer server_;
  FakeErpSite site_{server_};
  std::shared_ptr<FakeDeviceHooks> hooks_ = std::make_shared<FakeDeviceHooks>();
  std::shared_ptr<const pos_core::erp::TransportFactory> transports_;
  std::shared_ptr<const pos_core::device::credentials::SecretStore> secrets_;
};

// Rows of what the till learnt from its server.
struct ServerData {
  std::int64_t items = 0;
  std::int64_t prices = 0;
  std::int64_t pricing_rules = 0;
  std::int64_t item_groups = 0;
  std::int64_t cashiers = 0;
  std::int64_t cursors = 0;
  bool operator==(const ServerData&) const = default;
};

// One of each; throws std::runtime_error when the database refuses.
void seed_server_data(pos_core::db::Connection& conn);
ServerData server_data(pos_core::db::Connection& conn);
void open_shift(pos_core::db::Connection& conn, std::string_view shift_number);
// An outbox event in `state` ("pending", "retry", "leased", "blocked", "done").
void add_outbox_event(pos_core::db::Connection& conn, std::string_view state);

}  // namespace tavelo_testing
