// ERP sites for tests of first sign-in: `count` fake sites on loopback HTTPS
// that share one per-run certificate, so one pin trusts them all, and what
// the restaurant needs to reach them: a pinned transport factory for the
// core's sign-in, the server directory served by the first site, and the
// device gateway on "localhost" at a site's port (the gateway must be a
// domain).
//
// `start_service(dir)` starts the restaurant over `dir` with the real
// transports and gives it the sign-in parts (a probe limited to
// "127.0.0.1"); it can run twice over one folder (a restart).
//
// One test thread drives it; the servers answer on their own threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/erp/pinning.hpp"
#include "pos_core/erp/transport.hpp"
#include "restaurant_core/site/directory.hpp"
#include "restaurant_core/site/gateway.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_erp_site.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_testing {

class SignInSites {
 public:
  explicit SignInSites(std::size_t count = 1);

  tavelo_testing::FakeErpServer& server(std::size_t i) { return *servers_.at(i); }
  tavelo_testing::FakeErpSite& site(std::size_t i) { return *sites_.at(i); }
  std::size_t size() const { return servers_.size(); }

  pos_core::erp::pinning::TlsClientConfig tls() const;
  std::shared_ptr<const pos_core::erp::TransportFactory> transports() const { return transports_; }
  // The directory served by site `i` (kDirectoryPath).
  restaurant_core::directory::DirectoryEndpoint directory_at(std::size_t i) const;
  // The gateway at "https://localhost:<port of site i>/api/device/find-site".
  restaurant_core::gateway::GatewayEndpoint gateway_at(std::size_t i) const;
  // A gateway address nothing listens on.
  restaurant_core::gateway::GatewayEndpoint closed_gateway() const;
  // The directory body listing every site as "Site <n>".
  pos_core::json::Value listing() const;
  restaurant_core::service::SignInParts parts(std::optional<restaurant_core::gateway::GatewayEndpoint> gateway) const;

  pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> start_service(
      const std::filesystem::path& dir, std::optional<restaurant_core::gateway::GatewayEndpoint> gateway);
  ServiceStarter& starter() { return starter_; }

 private:
  tavelo_testing::TestCert cert_;
  std::vector<std::unique_ptr<tavelo_testing::FakeErpServer>> servers_;
  std::vector<std::unique_ptr<tavelo_testing::FakeErpSite>> sites_;
  std::shared_ptr<const pos_core::erp::TransportFactory> transports_;
  ServiceStarter starter_;
};

}  // namespace restaurant_testing
