// An in-memory LAN for hub discovery in tests: what one MemoryDiscovery
// announces, every MemoryDiscovery on the same MemoryLan browses, through
// the same instance names, TXT entries and listing rules as the mDNS
// responder (HubListing), at once and without a network.
//
// Each discovery stands for one computer with one IPv4 address (10.77.0.2
// unless given). Its advertisements stay on the LAN until destroyed;
// `browse` lists the live ones of its own service type and returns at once
// (the time-out is not waited for). `MemoryLan::set_daemon_running(false)`
// makes every advertise and browse fail with "mDNS: Daemon not running",
// as the real responder does without its daemon; `announced()` gives what
// is live, for checks.
//
// Thread safety: every method may be called from any thread (one mutex per
// LAN). An advertisement keeps its LAN alive, so it may outlive its
// discovery.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pos_core/hub/discovery.hpp"

namespace tavelo_testing {

class MemoryLan {
 public:
  struct Announced {
    std::uint64_t id = 0;
    pos_core::hub::Announcement announcement;
    pos_core::hub::IpAddress host;
  };

  void set_daemon_running(bool running);
  std::vector<Announced> announced() const;

 private:
  friend class MemoryDiscovery;
  mutable std::mutex mu_;
  bool running_ = true;
  std::uint64_t next_id_ = 0;
  std::vector<Announced> live_;
};

class MemoryDiscovery final : public pos_core::hub::HubDiscovery {
 public:
  MemoryDiscovery(std::shared_ptr<MemoryLan> lan, std::string service_type, std::string host = "10.77.0.2");

  pos_core::Result<std::unique_ptr<pos_core::hub::Advertisement>> advertise(
      const pos_core::hub::Announcement& announcement) const override;
  pos_core::Result<std::vector<pos_core::types::HubInfo>> browse(std::chrono::milliseconds timeout) const override;

 private:
  std::shared_ptr<MemoryLan> lan_;
  std::string service_type_;
  pos_core::hub::IpAddress host_;
};

}  // namespace tavelo_testing
