// How a running outlet hub makes itself known on the LAN, behind a small
// interface (the mDNS responder is a platform part).
//
// `HubDiscovery::advertise` announces the hub (service type, display name,
// bound port, certificate fingerprint) and gives the advertisement, which
// is withdrawn when it is destroyed; it may give none (nothing announced,
// not an error). `SilentDiscovery` announces nothing: the hub is then found
// by the address typed on the till.
//
// Thread safety: implementations are shared and called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pos_core/base/error.hpp"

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
};

class SilentDiscovery final : public HubDiscovery {
 public:
  Result<std::unique_ptr<Advertisement>> advertise(const Announcement&) const override {
    return std::unique_ptr<Advertisement>{};
  }
};

}  // namespace pos_core::hub
