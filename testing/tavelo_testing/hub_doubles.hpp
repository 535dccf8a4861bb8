// Small stand-ins for tests of the outlet hub's services: an announcer that
// records what it was asked to announce (and can fail as a missing mDNS
// daemon does), and a socket that holds a loopback port so a server cannot
// take it.
//
// Thread safety: RecordingDiscovery may be called from any thread; HeldPort
// belongs to one test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pos_core/hub/discovery.hpp"

namespace tavelo_testing {

class RecordingDiscovery final : public pos_core::hub::HubDiscovery {
 public:
  explicit RecordingDiscovery(bool fail) : fail_(fail) {}
  pos_core::Result<std::unique_ptr<pos_core::hub::Advertisement>> advertise(
      const pos_core::hub::Announcement& a) const override {
    std::lock_guard lock(mu_);
    seen_.push_back(a);
    if (fail_) return pos_core::error::fail(pos_core::error::internal("mDNS: Daemon not running"));
    return std::make_unique<pos_core::hub::Advertisement>();
  }
  std::vector<pos_core::hub::Announcement> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  bool fail_;
  mutable std::mutex mu_;
  mutable std::vector<pos_core::hub::Announcement> seen_;
};

struct HeldPort {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  HeldPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() { ::close(fd); }
};

// Whether something accepts TCP connections on 127.0.0.1:port.
inline bool loopback_port_open(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return open;
}

}  // namespace tavelo_testing
