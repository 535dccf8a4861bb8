// The production HubDiscovery: DNS-SD over multicast DNS through the
// desktop's mDNS daemon (avahi-daemon, reached over the system D-Bus by
// libavahi-client; DBUS_SYSTEM_BUS_ADDRESS names another bus).
//
// `advertise_as(service_type, display_name, port, fingerprint)` registers one
// service instance named `instance_name(display_name, fingerprint)` of the
// given type (a trailing ".local." is the domain) on the port, with the TXT
// entries of `txt_entries`, on every interface the daemon serves. Its host is
// the computer's own mDNS host name, whose addresses the daemon announces and
// follows by itself. A name already taken on the LAN or on this computer is
// replaced by the daemon's alternative ("Grill 2 ABCDEF #2") and registered
// again. It returns once the daemon accepted the registration; no daemon, or
// any refusal (a malformed type, a TXT entry over 255 bytes), is Internal
// "mDNS: " + avahi's text ("mDNS: Daemon not running"). Destroying the
// Advertisement withdraws the service (the daemon sends the goodbye) and
// closes the connection; a process that dies has the same effect, since the
// daemon drops what a lost client registered.
//
// `MdnsDiscovery::browse(timeout)` connects, browses its service type, and
// for the whole time-out resolves every instance found to its IPv4 address,
// port and TXT (addresses of one instance seen on several interfaces are
// taken together). An instance the daemon reports removed during the browse
// (its hub said goodbye, or its records expired) is not listed, even when it
// was resolved before. At the end the instances standing are filed through a
// HubListing in the order of their latest resolution. Failures to connect or
// to browse: Internal "mDNS: " + avahi's text.
//
// Thread safety: both calls block the calling thread (run them on the
// blocking pool) and may run on several threads at once; each keeps its own
// daemon connection. An Advertisement runs its own event thread, stopped
// when it is destroyed; destroy it from any thread but that one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/hub/discovery.hpp"

namespace pos_core::hub {

Result<std::unique_ptr<Advertisement>> advertise_as(std::string_view service_type, std::string_view display_name,
                                                     std::uint16_t port, std::string_view fingerprint);

class MdnsDiscovery final : public HubDiscovery {
 public:
  explicit MdnsDiscovery(std::string service_type) : service_type_(std::move(service_type)) {}

  const std::string& service_type() const { return service_type_; }

  // Announces `announcement` under its own service type.
  Result<std::unique_ptr<Advertisement>> advertise(const Announcement& announcement) const override;
  Result<std::vector<types::HubInfo>> browse(std::chrono::milliseconds timeout) const override;

 private:
  std::string service_type_;
};

std::shared_ptr<const HubDiscovery> default_discovery(std::string service_type);

}  // namespace pos_core::hub
