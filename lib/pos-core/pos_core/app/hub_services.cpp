// PosApp's outlet-hub services: the HTTPS server and its announcement,
// started on a till that already is the hub, and the running addresses.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::hub::admin"};

const hub::SilentDiscovery kSilent;

}  // namespace

const hub::HubDiscovery& PosApp::hub_discovery() const {
  return deps_.discovery ? *deps_.discovery : static_cast<const hub::HubDiscovery&>(kSilent);
}

void PosApp::start_branch_services_with(const hub::IpAddress& listen, bool advertise, hub::server::Limits limits) {
  // 1-2. The role and the stored configuration.
  auto stored = with_db([](db::Connection& conn)
                            -> Result<std::pair<types::TillRole, std::optional<repo::branch::HubConfig>>> {
    const auto role = TRY(repo::device::role(conn));
    return std::make_pair(role, TRY(repo::branch::load_config(conn)));
  });
  if (!stored) {
    kLog.warn("branch master settings unreadable: " + stored.error().message);
    return;
  }
  if (stored->first != types::TillRole::Hub || !stored->second) return;
  const repo::branch::HubConfig& config = *stored->second;
  // 3. Already running.
  {
    std::lock_guard lock(hub_runtime_mu_);
    if (hub_runtime_) return;
  }
  // 4. The TLS configuration from the stored certificate and key.
  auto tls = hub::tls::server_config(config.cert_pem, config.key_pem);
  if (!tls) {
    kLog.error("branch master certificate unusable: " + tls.error().message);
    return;
  }
  // 5. The server.
  auto server = hub::server::start(weak_from_this(), *tls, listen, config.port, limits);
  if (!server) {
    kLog.error("branch master could not listen: " + server.error().message);
    return;
  }
  hub::HubRuntime runtime;
  runtime.port = (*server)->port();
  runtime.server = std::move(*server);
  // 6. The announcement, under the device's name.
  if (advertise) {
    auto device = with_db([](db::Connection& conn) { return repo::device::load(conn); });
    std::string name;
    if (device && *device && (*device)->device_name) name = *(*device)->device_name;
    auto advert = hub_discovery().advertise(
        hub::Announcement{deps_.extensions.identifiers.mdns_service, name, runtime.port, config.fingerprint});
    if (!advert) kLog.warn("branch master not advertised on the LAN: " + advert.error().message);
    else runtime.advertisement = std::move(*advert);
  }
  // 7-8. The addresses, and the running services kept.
  runtime.addresses = hub::lan_addresses(listen, runtime.port, hub::interface_ipv4_addresses());
  const std::uint16_t port = runtime.port;
  {
    std::lock_guard lock(hub_runtime_mu_);
    hub_runtime_ = std::move(runtime);
  }
  kLog.info("branch master listening", {logging::num("port", port)});
  // 9. The push log pruned once.
  if (!registry_->hub_extensions.empty())
    if (auto pruned = hub_prune_events(); !pruned) kLog.warn("pushed events not pruned: " + pruned.error().message);
}

std::optional<std::vector<std::string>> PosApp::hub_addresses() const {
  std::lock_guard lock(hub_runtime_mu_);
  if (!hub_runtime_) return std::nullopt;
  return hub_runtime_->addresses;
}

std::optional<std::uint16_t> PosApp::hub_port() const {
  std::lock_guard lock(hub_runtime_mu_);
  if (!hub_runtime_) return std::nullopt;
  return hub_runtime_->port;
}

void PosApp::stop_branch_services() {
  std::optional<hub::HubRuntime> running;
  {
    std::lock_guard lock(hub_runtime_mu_);
    running.swap(hub_runtime_);
  }
}

}  // namespace pos_core::app
