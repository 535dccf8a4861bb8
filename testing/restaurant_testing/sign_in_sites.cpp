/*
 * Sets up fake HTTPS sites and points a restaurant start at them. The constructor makes one
 * certificate for all the servers, and `tls` pins its fingerprint for the transports, the
 * directory, the gateway and the probe alike. The pinned transport factory goes into the starter,
 * where it takes the place of the fake transports on later starts. `start_service` opens the
 * service first and then hands it the sign-in parts.
 */
#include "restaurant_testing/sign_in_sites.hpp"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <stdexcept>

#include "pos_core/erp/http.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_core/site/site_probe.hpp"

namespace restaurant_testing {

namespace erp = pos_core::erp;
namespace json = pos_core::json;

namespace {

// A loopback port that was free a moment ago (nothing listens on it).
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("no loopback port");
  // The zeroed address asked for port 0, so the system chose one and `getsockname` has to tell
  // which. The socket is closed without ever listening, so a connection there is refused unless
  // another process takes the port meanwhile.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The host is "localhost", the name the certificate is made for. An address that `make` rejects
// throws, as it means the test set-up is wrong.
restaurant_core::gateway::GatewayEndpoint gateway_on(std::uint16_t port, erp::pinning::TlsClientConfig tls) {
  auto g = restaurant_core::gateway::GatewayEndpoint::make("https://localhost:" + std::to_string(port) +
                                                           std::string(tavelo_testing::kGatewayPath));
  if (!g) throw std::runtime_error(g.error());
  g->timeout = std::chrono::milliseconds(5'000);
  g->tls = std::move(tls);
  return *g;
}

}  // namespace

SignInSites::SignInSites(std::size_t count) : cert_(tavelo_testing::make_test_cert("localhost")) {
  for (std::size_t i = 0; i < count; ++i) {
    tavelo_testing::FakeErpServer::Options options;
    options.cert = cert_;
    // Each site is built on a reference to its server. Holding the servers by pointer keeps their
    // addresses when the vector grows, and `sites_`, declared after `servers_`, is destroyed
    // before them.
    servers_.push_back(std::make_unique<tavelo_testing::FakeErpServer>(options));
    sites_.push_back(std::make_unique<tavelo_testing::FakeErpSite>(*servers_.back()));
    sites_.back()->configure([](tavelo_testing::SiteConfig& c) {
      json::Value section = json::Value::object();
      section.push_member("enabled", true);
      c.restaurant = section;
    });
  }
  erp::http::Timeouts t;
  t.call = t.push = t.download = t.connect = std::chrono::milliseconds(10'000);
  transports_ = std::make_shared<erp::http::HttpTransportFactory>(
      restaurant_core::service::identifiers().method_prefixes, t, tls());
  starter_.real_transports = transports_;
}

erp::pinning::TlsClientConfig SignInSites::tls() const {
  return erp::pinning::client_config(erp::pinning::PinnedVerifier::pinned(cert_.fingerprint));
}

restaurant_core::directory::DirectoryEndpoint SignInSites::directory_at(std::size_t i) const {
  return {servers_.at(i)->url() + std::string(tavelo_testing::kDirectoryPath), std::chrono::milliseconds(5'000), true,
          tls()};
}

restaurant_core::gateway::GatewayEndpoint SignInSites::gateway_at(std::size_t i) const {
  return gateway_on(servers_.at(i)->port(), tls());
}

restaurant_core::gateway::GatewayEndpoint SignInSites::closed_gateway() const { return gateway_on(closed_port(), tls()); }

// Names count from 1 while indexes count from 0: with two sites, `server(0)` is listed as "Site 1"
// and `server(1)` as "Site 2".
json::Value SignInSites::listing() const {
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    json::Value e = json::Value::object();
    e.push_member("name", "Site " + std::to_string(i + 1));
    e.push_member("url", servers_[i]->url());
    list.push(std::move(e));
  }
  return list;
}

restaurant_core::service::SignInParts SignInSites::parts(
    std::optional<restaurant_core::gateway::GatewayEndpoint> gateway) const {
  restaurant_core::service::SignInParts p;
  p.gateway = std::move(gateway);
  // The first site serves the directory, so this throws for a fixture made with a count of 0. An
  // empty `gateway` leaves the parts without one.
  p.directory = directory_at(0);
  p.probe = std::make_shared<restaurant_core::sites::HttpSiteProbe>(false, tls());
  return p;
}

pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> SignInSites::start_service(
    const std::filesystem::path& dir, std::optional<restaurant_core::gateway::GatewayEndpoint> gateway) {
  auto r = TRY(starter_.start(dir));
  // The parts are built for each start, so a restart over the same folder can be given another
  // gateway.
  r->set_sign_in(parts(std::move(gateway)));
  return r;
}

}  // namespace restaurant_testing
