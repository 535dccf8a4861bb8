/*
 * Collects the identifiers, extensions, endpoints, fonts and core services that the restaurant
 * service starts from. `gather` ties the helpers together: it fills the extensions, adds whichever
 * endpoints pass their checks, and builds the core's services from the same identifiers. Optional
 * pieces that are refused are logged and left out, so start-up goes on without them. Environment
 * values come in through a lookup passed by the caller.
 */
#include "tavelo_restaurant_lib/production.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/erp/authorities.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/hub/mdns_discovery.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/base/text.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_core/printing/cups_tools.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/printing/system_drawer.hpp"
#include "restaurant_core/store/schema.hpp"
#include "tavelo_restaurant_lib/identity.hpp"

namespace tavelo_restaurant_lib::production {

namespace fs = std::filesystem;
namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kServiceLog{"restaurant_core::service"};

std::optional<pos_core::extension::HubStatic> kds_route(const std::optional<fs::path>& resources) {
  if (!resources) return std::nullopt;
  const fs::path folder = *resources / "kds";
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined counts as absent, so
  // the route is left out.
  if (!fs::is_regular_file(folder / "index.html", ec)) return std::nullopt;
  return pos_core::extension::HubStatic{std::string(kKdsRoute), folder};
}

}  // namespace

// `production_deps` takes the secret store's service name, the transports' method prefixes and the
// discovery type from these values, so a change here reaches those services too.
pos_core::extension::Identifiers restaurant_identifiers() {
  pos_core::extension::Identifiers ids;
  ids.database_file = std::string(kDatabaseFile);
  ids.method_prefixes.extra = {std::string(kRestaurantPrefix)};
  ids.keychain_service = std::string(kIdentifier);
  ids.mdns_service = "_tavelo-restaurant._tcp.local.";
  ids.update_check_method = "tavelo_restaurant.api.update.check";
  ids.update_download_method = "tavelo_restaurant.api.update.download";
  ids.device_type = "restaurant_pos";
  return ids;
}

std::expected<DirectoryEndpoint, std::string> directory_endpoint(std::string_view address) {
  const std::string_view trimmed = pos_core::text::trim(address);
  auto parsed = pos_core::url::parse_url(trimmed);
  if (!parsed) return std::unexpected("directory address refused: " + parsed.error());
  // Parsing alone is not enough: an http address can parse and is turned away here by its scheme.
  // The message quotes the address as it was given, before trimming.
  if (parsed->scheme != "https" || parsed->host.empty())
    return std::unexpected("directory address refused: " + std::string(address) + " is not an https:// address");
  return DirectoryEndpoint{.url = std::move(*parsed)};
}

std::expected<pos_core::device::gateway::GatewayEndpoint, std::string> gateway_endpoint(std::string_view address) {
  auto g = pos_core::device::gateway::GatewayEndpoint::make_for(address);
  if (!g) return std::unexpected("gateway address refused: " + g.error());
  return g;
}

std::expected<pos_core::text_raster::Font, std::string> load_font(const fs::path& path) {
  return restaurant_core::printing::load_font(path);
}

// Leaves the observer, the task pool and the extensions unset; `gather` fills them in afterwards.
pos_core::app::Deps production_deps(const pos_core::extension::Identifiers& ids) {
  pos_core::app::Deps deps;
  deps.secrets = std::make_shared<pos_core::device::credentials::KeyringStore>(ids.keychain_service);
  deps.transports = std::make_shared<pos_core::erp::http::HttpTransportFactory>(ids.method_prefixes);
  deps.clock = std::make_shared<pos_core::clock::SystemClock>();
  // The outlet hub is announced on the LAN through the computer's mDNS
  // responder (avahi-daemon on the system bus).
  deps.discovery = pos_core::hub::default_discovery(ids.mdns_service);
  // The cash drawer's pulse: raw TCP to a network printer, or a raw job
  // through the computer's print queues.
  deps.drawer = std::make_shared<restaurant_core::printing::SystemDrawer>(
      std::make_shared<restaurant_core::printing::CupsTools>());
  return deps;
}

Addresses addresses_from(const folders::Env& env) {
  // Starts with the built-in addresses from the member initialisers, so setting one variable
  // leaves the other address at its default.
  Addresses out;
  if (auto v = env(kDirectoryVariable)) out.server_directory = *v;
  if (auto v = env(kGatewayVariable)) out.gateway = *v;
  return out;
}

pos_core::hub::IpAddress hub_listen(const folders::Env& env) {
  const auto any = *pos_core::hub::IpAddress::parse("0.0.0.0");
  const auto v = env(kHubListenVariable);
  // A blank value counts as unset and gives the default without a warning; only text that fails to
  // parse is logged.
  if (!v || pos_core::text::is_blank(*v)) return any;
  if (auto ip = pos_core::hub::IpAddress::parse(pos_core::text::trim(*v))) return *ip;
  kServiceLog.warn(std::string(kHubListenVariable) + " is not an IP address; the branch master listens on 0.0.0.0");
  return any;
}

void trust_extra_authorities(const folders::Env& env) {
  const auto file = env(kExtraAuthoritiesVariable);
  if (!file || pos_core::text::is_blank(*file)) return;
  const std::string path(pos_core::text::trim(*file));
  // Both outcomes are only logged and nothing is returned, so start-up continues whether or not
  // the bundle was accepted.
  if (pos_core::erp::authorities::trust_extra_bundle(path))
    kServiceLog.info("trusting the certificate authorities of " + path + " as well");
  else
    kServiceLog.warn("extra certificate authorities not used: " + path + " cannot be read or holds no certificate");
}

ServiceInputs gather(const std::optional<fs::path>& resources,
                     std::shared_ptr<const pos_core::sync::SyncObserver> observer,
                     std::shared_ptr<pos_core::app::TaskPool> tasks, const Addresses& addresses) {
  ServiceInputs in;
  // Set first because `production_deps` reads the identifiers further down.
  in.extensions.identifiers = restaurant_identifiers();
  in.extensions.add_migration_set(restaurant_core::store::migration_set());
  restaurant_core::service::apply_settings(in.extensions);
  if (auto route = kds_route(resources)) in.extensions.hub_statics.push_back(std::move(*route));

  // A refused address leaves the optional empty and logs a warning. The directory and the gateway
  // are judged separately, so losing one does not affect the other.
  if (auto d = directory_endpoint(addresses.server_directory))
    in.server_directory = std::move(*d);
  else
    kServiceLog.warn("no server directory: " + d.error());
  if (auto g = gateway_endpoint(addresses.gateway))
    in.gateway = std::move(*g);
  else
    kServiceLog.warn("no sign-in gateway: " + g.error());

  // Without a resource folder the font list stays empty.
  if (resources) in.fonts = restaurant_core::printing::PrintFonts::load_dir(*resources).fonts();

  in.deps = production_deps(in.extensions.identifiers);
  in.deps.observer = std::move(observer);
  in.deps.tasks = std::move(tasks);
  // This is a copy, so it has to follow every change to `in.extensions`: the identifiers, the
  // migration set, the settings and the kitchen route. Something added after this line would be in
  // `in.extensions` but missing from the services' copy.
  in.deps.extensions = in.extensions;
  return in;
}

}  // namespace tavelo_restaurant_lib::production
