// The vendor's device gateway as site finding asks it: one POST of the user
// name and password that answers with the ERP site holding the account.
//
// - `GatewayEndpoint::make` checks an address (the core's rule: https on a
//   domain, never an IP address; refusal "<address> is not an https://
//   address on a domain") and keeps its site domain, a 25 s time-out and
//   https only.
// - `find_site` POSTs {"email", "password", "app"} with Accept
//   "application/json" (connect time-out at most 5 s, no redirects), reads
//   at most 16,384 bytes of answer (a longer or announced-longer one is
//   judged without a body) and judges it with `answer`. It never fails:
//   every failure is Unreachable, logged at info without the password.
// - `answer`: 200 with "ok" true and a usable "site_url" (normalised) and
//   "site_name" (`shown_name`, at most 120 characters) is Site; 401/"auth",
//   409/"many" and 429/"slow_down" with "ok" false are Auth, Many and
//   SlowDown; everything else Unreachable.
// - `shown_name`: a JSON text, trimmed, 1 to max characters, without control
//   characters and without "://".
// - `site_allowed`: an address the gateway may name: on its domain (the
//   domain itself or a host ending in "." + domain), else a host of the
//   server list kept on the device; answered normalised.
//
// Plain values and free functions; safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/site/directory.hpp"

namespace restaurant_core::gateway {

inline constexpr std::size_t kMaxAnswerBytes = 16'384;
inline constexpr std::size_t kMaxSiteNameChars = 120;

struct GatewayEndpoint {
  std::string url;
  std::string domain;
  std::chrono::milliseconds timeout{25'000};
  bool https_only = true;
  // Tests: trust this pinned certificate instead of the system's authorities.
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;

  static std::expected<GatewayEndpoint, std::string> make(std::string_view address);

  std::optional<std::string> site_allowed(std::string_view address,
                                          const std::vector<directory::ServerEntry>& kept) const;
};

struct Site {
  std::string url;
  std::string name;
  bool operator==(const Site&) const = default;
};
struct Auth {
  bool operator==(const Auth&) const = default;
};
struct Many {
  bool operator==(const Many&) const = default;
};
struct SlowDown {
  bool operator==(const SlowDown&) const = default;
};
struct Unreachable {
  bool operator==(const Unreachable&) const = default;
};
using GatewayAnswer = std::variant<Site, Auth, Many, SlowDown, Unreachable>;

// "Site", "Auth", "Many", "SlowDown", "Unreachable".
std::string_view answer_name(const GatewayAnswer& answer);

GatewayAnswer find_site(const GatewayEndpoint& endpoint, std::string_view email, std::string_view password,
                        std::string_view app);
GatewayAnswer answer(std::uint16_t status, const std::optional<pos_core::json::Value>& body);
std::optional<std::string> shown_name(const pos_core::json::Value* value, std::size_t max);

}  // namespace restaurant_core::gateway
