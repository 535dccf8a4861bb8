// How a running outlet hub makes itself known on the LAN and how tills find
// it, behind a small interface (the mDNS responder is a platform part, see
// port/pos_core/hub/mdns_discovery.hpp).
//
// `HubDiscovery::advertise` announces the hub (service type, display name,
// bound port, certificate fingerprint) and gives the advertisement, which
// is withdrawn when it is destroyed; it may give none (nothing announced,
// not an error). `HubDiscovery::browse(timeout)` blocks for the whole
// time-out and lists the hubs found, ordered by fingerprint; an
// implementation that does not browse finds none. `SilentDiscovery`
// announces nothing and finds nothing: the hub is then found by the address
// typed on the till.
//
// What is announced: `instance_name` is the display name with only letters
// and digits (any script), spaces and "-" kept, at most 40 characters and 56
// bytes (so that the whole name fits one 63-byte DNS label), trimmed, "Tavelo
// POS" when nothing is left, then a space and the first 6 fingerprint
// characters. `txt_entries` are `name` (the display name unchanged), `fp`
// (the fingerprint) and `v` = "1", in that order.
//
// What is believed of an announcement (`HubListing`, LAN input): its TXT
// `fp` must be 64 upper-case hexadecimal characters and it must carry an
// IPv4 address on the LAN (`is_lan_peer`) outside 127/8, else it is dropped
// without a word. The hub listed has `name` = the TXT `name` when present
// (even empty; ill-formed UTF-8 replaced), else the service's full name;
// `address` = the lowest such address, ":" and the service's port;
// `fingerprint` = the display form of `fp`. A later announcement with the
// same `fp` replaces the earlier one.
//
// Thread safety: HubDiscovery implementations are shared and called from any
// thread. The free functions are pure; a HubListing belongs to one browse.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/hub/lan.hpp"
#include "pos_core/types/status.hpp"

namespace pos_core::hub {

struct Announcement {
  std::string service_type;
  std::string name;
  std::uint16_t port = 0;
  std::string fingerprint;
};

class Advertisement {
 public:
  virtual ~Advertisement() = default;
};

class HubDiscovery {
 public:
  virtual ~HubDiscovery() = default;
  virtual Result<std::unique_ptr<Advertisement>> advertise(const Announcement& announcement) const = 0;
  virtual Result<std::vector<types::HubInfo>> browse(std::chrono::milliseconds timeout) const;
};

class SilentDiscovery final : public HubDiscovery {
 public:
  Result<std::unique_ptr<Advertisement>> advertise(const Announcement&) const override {
    return std::unique_ptr<Advertisement>{};
  }
};

inline constexpr std::string_view kDefaultInstanceName = "Tavelo POS";

std::string instance_name(std::string_view display_name, std::string_view fingerprint);
std::vector<std::pair<std::string, std::string>> txt_entries(const Announcement& announcement);

// One service instance as the responder resolved it. A TXT entry without
// "=" has no value.
struct ResolvedService {
  std::string full_name;  // instance name "." service type
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> txt;
  std::vector<IpAddress> addresses;
};

class HubListing {
 public:
  void add(const ResolvedService& service);
  // The hubs filed so far, in ascending order of their `fp`.
  std::vector<types::HubInfo> hubs() const;

 private:
  std::map<std::string, types::HubInfo> by_fp_;
};

}  // namespace pos_core::hub
