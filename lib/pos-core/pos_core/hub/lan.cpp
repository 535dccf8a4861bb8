/*
 * Parses IP addresses into raw network-order bytes and classifies them by comparing those bytes
 * with the private, link-local and loopback ranges. The two IPv4 tests share one set of ranges, so
 * the peer check and the advertised addresses differ only on loopback. The functions keep no
 * state; the log limiter alone holds a map, keyed by address text and guarded by its mutex.
 */
#include "pos_core/hub/lan.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace pos_core::hub {

namespace {

bool ipv4_lan(const std::uint8_t* a) {
  if (a[0] == 10 || a[0] == 127) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  return a[0] == 169 && a[1] == 254;
}

bool ipv4_private(const std::uint8_t* a) { return a[0] != 127 && ipv4_lan(a); }

bool mapped_v4(const IpAddress& ip) {
  for (int i = 0; i < 10; ++i)
    if (ip.bytes[i] != 0) return false;
  return ip.bytes[10] == 0xff && ip.bytes[11] == 0xff;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  // inet_pton reads up to a terminating zero, which a string_view need not have.
  const std::string s(text);
  IpAddress ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes) == 1) return ip;
  return std::nullopt;
}

std::string IpAddress::text() const {
  char out[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, out, sizeof out)) return {};
  return out;
}

bool IpAddress::unspecified() const {
  const int n = v6 ? 16 : 4;
  for (int i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool is_lan_peer(const IpAddress& ip) {
  if (!ip.v6) return ipv4_lan(ip.bytes);
  if (mapped_v4(ip)) return ipv4_lan(ip.bytes + 12);
  // ::1 is fifteen zero bytes and then a 1; the loop stops at the first byte that is not zero.
  bool loopback = ip.bytes[15] == 1;
  for (int i = 0; i < 15 && loopback; ++i) loopback = ip.bytes[i] == 0;
  if (loopback) return true;
  if ((ip.bytes[0] & 0xfe) == 0xfc) return true;                 // fc00::/7
  return ip.bytes[0] == 0xfe && (ip.bytes[1] & 0xc0) == 0x80;    // fe80::/10
}

std::vector<std::string> lan_addresses(const IpAddress& listen, std::uint16_t port,
                                       const std::vector<IpAddress>& interfaces) {
  const std::string suffix = ":" + std::to_string(port);
  std::vector<std::string> out;
  if (!listen.unspecified()) {
    out.push_back((listen.v6 ? "[" + listen.text() + "]" : listen.text()) + suffix);
    return out;
  }
  for (const auto& ip : interfaces)
    if (!ip.v6 && ipv4_private(ip.bytes)) out.push_back(ip.text() + suffix);
  // std::unique drops only neighbouring repeats, so the sort must come first. The order is that of
  // the text, not of the numbers.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<IpAddress> interface_ipv4_addresses() {
  std::vector<IpAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    IpAddress ip;
    std::memcpy(ip.bytes, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, 4);
    out.push_back(ip);
  }
  freeifaddrs(list);
  return out;
}

bool PeerLogLimit::allow(const std::optional<IpAddress>& peer, Instant now) {
  const std::string key = peer ? peer->text() : std::string();
  std::lock_guard lock(mu_);
  // The entries erased are just those that would be let through below anyway, so the sweep changes
  // no answer.
  if (last_.size() > 1'024)
    std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= every_ || entry.second > now; });
  auto [it, fresh] = last_.try_emplace(key, now);
  if (fresh) return true;
  // A refusal leaves the stored time alone, so with a limit of 1 s, calls at 0, 0.4 and 1.0 s give
  // yes, no, yes. A stored time later than now means the clock was set back; the line is let
  // through and the time reset, or the peer would stay silent until the clock caught up.
  if (now - it->second < every_ && it->second <= now) return false;
  it->second = now;
  return true;
}

}  // namespace pos_core::hub
