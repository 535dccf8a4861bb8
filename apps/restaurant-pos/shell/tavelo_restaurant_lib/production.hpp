// What the restaurant service needs from outside before it opens, gathered
// once at start-up after logging exists (so its warnings reach the log),
// opening nothing and starting nothing:
//
// - the restaurant's identifiers (database "tavelo-restaurant.db", keychain
//   service "com.tavelo.restaurant", method prefixes, mDNS type, update
//   methods, device type "restaurant_pos") and its extensions: the
//   restaurant's migration set, its settings of the core (calibrated and
//   sealed PIN hashes, the device's wrong-PIN limit, the idle lock on the
//   boot clock, approval mode 2, the branch period; restaurant_core's
//   `apply_settings`) and, when the resource folder holds "kds/index.html",
//   the hub's static route "/kds/";
// - the receipt fonts "NotoSansArabic-Regular.ttf" then "NotoSans-Regular.ttf"
//   from the resource folder's "fonts"; a font that cannot be read or is not
//   a font is logged at warn (target restaurant_core::printing, "print font
//   NAME not loaded: …") and left out;
// - the server-directory endpoint (https with a host, 8 s) and the sign-in
//   gateway endpoint (https on a domain, 25 s); a refused address is logged
//   at warn (target restaurant_core::service) and left out;
// - the POS core's production services: the secret store on the desktop's
//   Secret Service, the HTTPS transport factory with the restaurant's
//   method prefixes, the system clock, the shared task pool.
//
// Without a resource folder the route and the fonts are left out silently.
// The built-in addresses are build settings (build_settings.cpp); the
// environment read at start can replace them and add authorities
// (`addresses_from`, `trust_extra_authorities`), for a site that keeps its
// own server list behind its own certificate authority.
//
// Thread safety: runs once, on the start-up thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/extension/extensions.hpp"
#include "pos_core/device/gateway.hpp"
#include "pos_core/text_raster/font.hpp"
#include "pos_core/base/url.hpp"
#include "tavelo_restaurant_lib/folders.hpp"

namespace tavelo_restaurant_lib::production {

inline constexpr std::string_view kDatabaseFile = "tavelo-restaurant.db";
inline constexpr std::string_view kRestaurantPrefix = "tavelo_restaurant.api.";
inline constexpr std::string_view kKdsRoute = "/kds/";
inline constexpr std::string_view kFontFiles[] = {"NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"};

// The build settings: the vendor's hosted server site (offered first at
// set-up), the public list of server sites and the device gateway.
std::string_view default_server_url();
std::string_view server_directory_address();
std::string_view gateway_address();

pos_core::extension::Identifiers restaurant_identifiers();

struct DirectoryEndpoint {
  pos_core::url::Url url;
  std::chrono::seconds timeout{8};
  bool enabled = true;
};

// The address trimmed and read; refused with "directory address refused: "
// and the parser's text or "<address> is not an https:// address".
std::expected<DirectoryEndpoint, std::string> directory_endpoint(std::string_view address);
// The same rule as the core's gateway, with "gateway address refused: " in front.
std::expected<pos_core::device::gateway::GatewayEndpoint, std::string> gateway_endpoint(std::string_view address);

// One font file: "Font PATH not readable: …" or "Not a usable TrueType/OpenType font".
std::expected<pos_core::text_raster::Font, std::string> load_font(const std::filesystem::path& path);

struct ServiceInputs {
  pos_core::extension::Extensions extensions;
  std::vector<pos_core::text_raster::Font> fonts;
  std::optional<DirectoryEndpoint> server_directory;
  std::optional<pos_core::device::gateway::GatewayEndpoint> gateway;
  pos_core::app::Deps deps;
};

struct Addresses {
  std::string server_directory{server_directory_address()};
  std::string gateway{gateway_address()};
};

// The environment's variables read at start.
inline constexpr std::string_view kDirectoryVariable = "TAVELO_SERVER_DIRECTORY_URL";
inline constexpr std::string_view kGatewayVariable = "TAVELO_GATEWAY_URL";
inline constexpr std::string_view kExtraAuthoritiesVariable = "TAVELO_EXTRA_CA_FILE";
inline constexpr std::string_view kHubListenVariable = "TAVELO_HUB_LISTEN";

// The built-in addresses, each replaced by its variable when that is set
// (an address the variable gives is checked like a built-in one).
Addresses addresses_from(const folders::Env& env);

// The address the outlet hub's server listens on: TAVELO_HUB_LISTEN when it
// holds an IP literal (trimmed), else 0.0.0.0 (every IPv4 interface); a value
// that is not one is logged at warn and the default used.
pos_core::hub::IpAddress hub_listen(const folders::Env& env);

// Trusts the PEM bundle that TAVELO_EXTRA_CA_FILE names beside the system's
// authorities for every unpinned HTTPS request of the process (none when
// unset or blank). The bundle's path is logged at info; one that cannot be
// read or holds no certificate is logged at warn and left out. Runs before
// the first request.
void trust_extra_authorities(const folders::Env& env);

// `observer` hears the core's status and session changes; `tasks` is the
// one pool of the process.
ServiceInputs gather(const std::optional<std::filesystem::path>& resources,
                     std::shared_ptr<const pos_core::sync::SyncObserver> observer,
                     std::shared_ptr<pos_core::app::TaskPool> tasks, const Addresses& addresses = {});

// The core's production services (secret store, transports, clock) for
// these identifiers.
pos_core::app::Deps production_deps(const pos_core::extension::Identifiers& ids);

}  // namespace tavelo_restaurant_lib::production
