#include "tavelo_testing/memory_discovery.hpp"

#include <algorithm>
#include <functional>

namespace tavelo_testing {

namespace hub = pos_core::hub;

namespace {

pos_core::CoreError no_daemon() { return pos_core::error::internal("mDNS: Daemon not running"); }

class MemoryAdvertisement final : public hub::Advertisement {
 public:
  MemoryAdvertisement(std::shared_ptr<MemoryLan> lan, std::uint64_t id, std::function<void(std::uint64_t)> withdraw)
      : lan_(std::move(lan)), id_(id), withdraw_(std::move(withdraw)) {}
  ~MemoryAdvertisement() override { withdraw_(id_); }

 private:
  std::shared_ptr<MemoryLan> lan_;
  std::uint64_t id_;
  std::function<void(std::uint64_t)> withdraw_;
};

}  // namespace

void MemoryLan::set_daemon_running(bool running) {
  std::lock_guard lock(mu_);
  running_ = running;
}

std::vector<MemoryLan::Announced> MemoryLan::announced() const {
  std::lock_guard lock(mu_);
  return live_;
}

MemoryDiscovery::MemoryDiscovery(std::shared_ptr<MemoryLan> lan, std::string service_type, std::string host)
    : lan_(std::move(lan)), service_type_(std::move(service_type)), host_(*hub::IpAddress::parse(host)) {}

pos_core::Result<std::unique_ptr<hub::Advertisement>> MemoryDiscovery::advertise(
    const hub::Announcement& announcement) const {
  std::lock_guard lock(lan_->mu_);
  if (!lan_->running_) return pos_core::error::fail(no_daemon());
  const std::uint64_t id = ++lan_->next_id_;
  lan_->live_.push_back({id, announcement, host_});
  MemoryLan* lan = lan_.get();
  return std::unique_ptr<hub::Advertisement>(std::make_unique<MemoryAdvertisement>(lan_, id, [lan](std::uint64_t gone) {
    std::lock_guard l(lan->mu_);
    std::erase_if(lan->live_, [gone](const MemoryLan::Announced& a) { return a.id == gone; });
  }));
}

pos_core::Result<std::vector<pos_core::types::HubInfo>> MemoryDiscovery::browse(std::chrono::milliseconds) const {
  std::lock_guard lock(lan_->mu_);
  if (!lan_->running_) return pos_core::error::fail(no_daemon());
  hub::HubListing listing;
  for (const auto& live : lan_->live_) {
    if (live.announcement.service_type != service_type_) continue;
    hub::ResolvedService s;
    s.full_name = hub::instance_name(live.announcement.name, live.announcement.fingerprint) + "." + service_type_;
    s.port = live.announcement.port;
    for (auto& [key, value] : hub::txt_entries(live.announcement)) s.txt.emplace_back(key, value);
    s.addresses.push_back(live.host);
    listing.add(s);
  }
  return listing.hubs();
}

}  // namespace tavelo_testing
