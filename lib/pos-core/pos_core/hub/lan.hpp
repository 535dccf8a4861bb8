// Which peers are on the shop's LAN, and the addresses a running hub is
// reached under.
//
// `is_lan_peer` holds for 10.0.0.0/8, 127.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16 and 169.254.0.0/16; for ::1, fc00::/7 and fe80::/10; and for
// an IPv6 address holding an IPv4 one (::ffff:a.b.c.d) by the IPv4 rule.
// Everything else is refused: 0.0.0.0, 100.64.0.0/10, public addresses, ::
// and IPv6 addresses that embed IPv4 in another form.
//
// `lan_addresses(listen, port, interfaces)`: the one address "A:PORT" when a
// specific address is listened on; for the unspecified address, every
// interface address in 10/8, 172.16/12, 192.168/16 or 169.254/16, as
// "A:PORT", sorted and without repeats. `interface_ipv4_addresses` lists the
// computer's IPv4 interface addresses (none when they cannot be read).
//
// `PeerLogLimit` lets a log line about a peer through at most once per
// `every` (a second) for each address, so a peer that keeps failing cannot
// flood the log; it forgets addresses not seen for longer than that once it
// knows more than 1,024.
//
// Pure functions apart from the interface list; safe from any thread
// (PeerLogLimit behind its own mutex).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos_core::hub {

// An IPv4 (4 bytes) or IPv6 (16 bytes) address in network order.
struct IpAddress {
  bool v6 = false;
  std::uint8_t bytes[16] = {};

  static std::optional<IpAddress> parse(std::string_view text);
  std::string text() const;
  bool unspecified() const;
  bool operator==(const IpAddress&) const = default;
};

bool is_lan_peer(const IpAddress& ip);

std::vector<std::string> lan_addresses(const IpAddress& listen, std::uint16_t port,
                                       const std::vector<IpAddress>& interfaces);
std::vector<IpAddress> interface_ipv4_addresses();

class PeerLogLimit {
 public:
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
  explicit PeerLogLimit(std::chrono::milliseconds every = std::chrono::seconds(1)) : every_(every) {}
  // Whether a line about `peer` may be written at `now` (none: the peer
  // unknown, counted as one address).
  bool allow(const std::optional<IpAddress>& peer, Instant now);

 private:
  std::chrono::milliseconds every_;
  std::mutex mu_;
  std::map<std::string, Instant> last_;
};

}  // namespace pos_core::hub
