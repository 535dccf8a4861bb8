// For the kitchen benchmarks over a real network: whether the program runs
// in the namespace scripts/in-test-netns made for the run (never the
// machine's own), and a TCP connector that sums the time spent sending.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "restaurant_core/printing/connector.hpp"

namespace kitchen_bench {

inline bool in_test_namespace() {
  const char* outer = std::getenv("TAVELO_OUTER_NETNS");
  struct stat self {};
  return outer && std::getenv("TAVELO_TEST_NETNS") && ::stat("/proc/self/ns/net", &self) == 0 &&
         std::to_string(self.st_ino) != outer;
}

// The connector's own time, summed (one benchmark thread).
class TimedConnector final : public restaurant_core::printing::PrinterConnector {
 public:
  restaurant_core::RestResult<restaurant_core::printing::Delivery> send(
      const restaurant_core::printing::PrinterConfig& p, std::span<const std::uint8_t> job) const override {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = inner_.send(p, job);
    spent += std::chrono::steady_clock::now() - t0;
    return r;
  }
  restaurant_core::RestResult<restaurant_core::printing::PaperStatus> paper_status(
      const restaurant_core::printing::PrinterConfig& p) const override {
    return inner_.paper_status(p);
  }
  restaurant_core::RestResult<std::vector<std::string>> installed_printers() const override {
    return std::vector<std::string>{};
  }
  mutable std::chrono::steady_clock::duration spent{};

 private:
  restaurant_core::printing::TcpConnector inner_;
};

}  // namespace kitchen_bench
