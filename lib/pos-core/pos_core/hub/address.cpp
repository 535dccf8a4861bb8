/*
 * Turns a hub address as typed into one "host:port" form and its https URL, and checks the port a
 * hub is to listen on. A typed address loses its surroundings first, then takes either the
 * bracketed IPv6 path or the host name path, and both end in the same output. Refusals on either
 * path give the same sentence.
 */
#include "pos_core/hub/address.hpp"

#include <string>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/admin.hpp"

namespace pos_core::hub {

namespace {

std::unexpected<CoreError> address_refused() { return error::fail(error::validation(std::string(kEnterHubAddress))); }

// A port as typed: 1 to 65535 in decimal, one leading "+" allowed.
std::optional<std::uint16_t> typed_port(std::string_view s) {
  // "+8443" gives 8443, while a lone "+" is refused as empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow, however long the input.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

Result<HubAddress> normalize_address(std::string_view typed) {
  std::string_view s = text::trim(typed);
  if (s.starts_with("https://")) s.remove_prefix(8);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty() || s.size() > 253) return address_refused();

  std::string host;
  std::uint16_t port = admin::kDefaultHubPort;
  if (s.front() == '[') {
    const auto close = s.find(']');
    if (close == std::string_view::npos) return address_refused();
    const std::string_view inner = s.substr(1, close - 1);
    const auto ip = IpAddress::parse(inner);
    if (!ip || !ip->v6) return address_refused();
    const std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return address_refused();
      const auto p = typed_port(rest.substr(1));
      if (!p) return address_refused();
      port = *p;
    }
    host = "[" + std::string(inner) + "]";
  } else {
    std::string_view h = s;
    // Splitting at the last colon also refuses IPv6 without brackets: "fe80::1" gives port 1 and
    // host "fe80:", whose colon is no host character.
    if (const auto colon = s.rfind(':'); colon != std::string_view::npos) {
      const auto p = typed_port(s.substr(colon + 1));
      if (!p) return address_refused();
      port = *p;
      h = s.substr(0, colon);
    }
    if (h.empty()) return address_refused();
    for (char c : h)
      if (!host_char(c)) return address_refused();
    host = text::ascii_lower(h);
  }
  HubAddress out;
  out.address = host + ":" + std::to_string(port);
  out.base_url = "https://" + out.address;
  return out;
}

}  // namespace pos_core::hub

namespace pos_core::hub::admin {

Result<std::uint16_t> validate_port(std::int64_t port, const IpAddress& bind) {
  if (port >= 1024 && port <= 65535) return static_cast<std::uint16_t>(port);
  if (port == 0) {
    // Port 0 asks the system for a free port and is accepted just for loopback: ::1 or any IPv4
    // address starting with 127.
    const bool loopback = bind.v6 ? bind == *IpAddress::parse("::1") : bind.bytes[0] == 127;
    if (loopback) return std::uint16_t{0};
  }
  return error::fail(error::validation(std::string(kChoosePort)));
}

}  // namespace pos_core::hub::admin
