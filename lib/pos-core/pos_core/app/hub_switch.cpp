// PosApp's switch between a stand-alone till and the outlet hub: the
// certificate made once and kept, the port checked, the server started and
// announced, the role and settings row written in one transaction; and back.
#include <utility>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/address.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/cert.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::hub::admin"};

constexpr std::string_view kNotSetUp = "Set this till up with tavelo erp before making it the branch master";

struct Stored {
  repo::device::DeviceRow device;
  std::optional<repo::branch::HubConfig> config;
};

}  // namespace

Result<types::BranchStatus> PosApp::hub_enable_with(std::optional<std::uint16_t> port, const hub::IpAddress& bind,
                                                    bool advertise, hub::server::Limits limits) {
  // Never beside a retry of the hub's port (hub_services.cpp).
  std::lock_guard switching(hub_switch_mu_);
  // 1. The acting staff user; a locked till switches without one.
  std::optional<std::string> actor;
  if (auto gate = session_gate(true)) actor = *gate;

  // 2. The device and the stored settings. A missing device is the one
  // failure that means "not set up"; any other keeps its own text.
  auto stored = with_db([](db::Connection& conn) -> Result<Stored> {
    auto device = TRY(repo::device::load(conn));
    if (!device) return error::fail(error::not_configured(std::string(kNotSetUp)));
    return Stored{std::move(*device), TRY(repo::branch::load_config(conn))};
  });
  if (!stored) return std::unexpected(stored.error());
  const repo::device::DeviceRow& device = stored->device;
  const std::optional<repo::branch::HubConfig>& config = stored->config;

  // 3. A paired till first leaves its hub.
  if (device.role == types::TillRole::Terminal)
    return error::fail(error::validation("This till is paired with a branch master; unpair it first"));
  const bool was_hub = device.role == types::TillRole::Hub;

  // 4. A serving hub asked for its own port (or none): nothing to change.
  const std::optional<std::uint16_t> running_port = hub_port();
  if (was_hub && running_port && (!port || (config && config->port == *port))) return branch_status();

  // 5-6. The server connection and the port.
  if (!transport())
    return error::fail(
        error::not_configured("Connect this till to tavelo erp before making it the branch master"));
  const std::uint16_t wanted = port ? *port : config ? config->port : hub::admin::kDefaultHubPort;
  TRY(hub::admin::validate_port(wanted, bind));

  // 7. The certificate: the stored one, else a new one under the device's name.
  hub::tls::GeneratedCert cert;
  if (config) {
    cert = hub::tls::GeneratedCert{config->cert_pem, config->key_pem, config->fingerprint};
  } else {
    cert = TRY(hub::tls::generate_cert(device.device_name.value_or("")));
  }

  // 8-10. The new server starts before a running one is let go, so a port
  // that cannot be opened leaves the hub serving where it was.
  auto tls = TRY(hub::tls::server_config(cert.cert_pem, cert.key_pem));
  auto server = TRY(hub::server::start(weak_from_this(), tls, bind, wanted, limits));
  const std::uint16_t bound = server->port();

  // 11-12. One transaction: settings row, role and what a new hub starts from, audit.
  const clock::Instant now = clock().now();
  const std::uint16_t to_store = wanted == 0 ? bound : wanted;
  auto written = with_db([&](db::Connection& conn) -> Result<void> {
    auto tx = TRY(db::Tx::begin(conn));
    TRY(repo::branch::save_config(conn, repo::branch::HubConfig{to_store, cert.cert_pem, cert.key_pem,
                                                                cert.fingerprint},
                                  now));
    if (!was_hub) {
      TRY(repo::device::set_role(conn, true, now));
      TRY(repo::outbox::clear_cursors(conn));
      TRY(repo::branch::relay_clear(conn));
      TRY(repo::branch::backfill_own_invoices(conn, device, now));
    }
    json::Value detail = json::Value::object();
    detail.push_member("port", static_cast<std::int64_t>(to_store));
    detail.push_member("fingerprint", cert.fingerprint);
    std::optional<std::string> by = actor ? actor : device.erp_user;
    TRY(repo::audit::record(conn, "hub_enabled", "Branch Hub", "1", detail, by, now));
    return tx.commit();
  });
  if (!written) return std::unexpected(written.error());  // the new server stops here

  // 13. The announcement; the hub serves without one when it fails.
  std::unique_ptr<hub::Advertisement> advertisement;
  if (advertise) {
    auto advert = hub_discovery().advertise(hub::Announcement{deps_.extensions.identifiers.mdns_service,
                                                              device.device_name.value_or(""), bound,
                                                              cert.fingerprint});
    if (!advert) kLog.warn("branch master not advertised on the LAN: " + advert.error().message);
    else advertisement = std::move(*advert);
  }

  // 14. The new runtime replaces the old one (which stops outside the lock).
  hub::HubRuntime runtime;
  runtime.port = bound;
  runtime.server = std::move(server);
  runtime.addresses = hub::lan_addresses(bind, bound, hub::interface_ipv4_addresses());
  runtime.advertisement = std::move(advertisement);
  std::optional<hub::HubRuntime> previous;
  {
    std::lock_guard lock(hub_runtime_mu_);
    previous.swap(hub_runtime_);
    hub_runtime_ = std::move(runtime);
  }
  previous.reset();
  end_listen_retry();

  // 15-16.
  kLog.info("branch master listening", {logging::num("port", bound)});
  sync_now();
  publish_branch();
  return branch_status();
}

Result<types::BranchStatus> PosApp::hub_disable() {
  std::lock_guard switching(hub_switch_mu_);
  const auto actor = TRY(session_gate(true));
  const clock::Instant now = clock().now();
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub)
      return error::fail(error::validation("This till is not the branch master"));
    const std::int64_t paired = TRY(repo::branch::count_active_terminals(conn));
    if (paired > 0)
      return error::fail(error::validation(
          std::to_string(paired) +
          " terminals are paired with this branch master; revoke them first (Settings \u2192 Branch terminals)"));
    auto tx = TRY(db::Tx::begin(conn));
    TRY(repo::device::set_role(conn, false, now));
    TRY(repo::audit::record(conn, "hub_disabled", "Branch Hub", "1", json::Value::object(), actor, now));
    return tx.commit();
  }));
  stop_branch_services();
  end_listen_retry();
  publish_branch();
  return branch_status();
}

}  // namespace pos_core::app
