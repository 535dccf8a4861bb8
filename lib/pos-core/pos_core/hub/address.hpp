// Addresses of the outlet hub as people type them, and the port a hub may
// listen on.
//
// `normalize_address` cleans a typed hub address into "host:port" and its
// base URL "https://host:port": white space trimmed, one leading "https://"
// (lower case only) and every trailing "/" removed; then 1 to 253
// characters: either "[IPv6]" with an optional ":port" (the bracketed text
// kept as typed), or a host of ASCII letters, digits, "." and "-" (lower
// cased) with an optional ":port" after its last colon. A missing port is
// 8456; a port is 1 to 65535 in decimal, one leading "+" allowed. Anything
// else is Validation "Enter the branch master's address, e.g.
// 192.168.1.20:8456".
//
// `admin::validate_port` accepts 1024 to 65535 unchanged and 0 only when the
// server binds a loopback address (127.x or ::1), where the system picks a
// free port; anything else is Validation "Choose a port between 1024 and
// 65535".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/hub/lan.hpp"

namespace pos_core::hub {

inline constexpr std::string_view kEnterHubAddress = "Enter the branch master's address, e.g. 192.168.1.20:8456";

struct HubAddress {
  std::string address;   // host ":" port
  std::string base_url;  // "https://" + address
  bool operator==(const HubAddress&) const = default;
};

Result<HubAddress> normalize_address(std::string_view typed);

}  // namespace pos_core::hub

namespace pos_core::hub::admin {

inline constexpr std::string_view kChoosePort = "Choose a port between 1024 and 65535";

Result<std::uint16_t> validate_port(std::int64_t port, const IpAddress& bind);

}  // namespace pos_core::hub::admin
