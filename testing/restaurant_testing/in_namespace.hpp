// For the kitchen tests over a real network: whether this process runs in
// the namespace scripts/in-test-netns made for the run (and not in the
// machine's own), and a fake printer listening at an address inside it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tavelo_testing/fake_printer.hpp"

namespace restaurant_netns {

// The script names the namespace it started in; this process must be in
// another one.
inline bool in_own_namespace() {
  const char* outer = std::getenv("TAVELO_OUTER_NETNS");
  struct stat self {};
  if (!std::getenv("TAVELO_TEST_NETNS") || !outer || ::stat("/proc/self/ns/net", &self) != 0) return false;
  return std::to_string(self.st_ino) != outer;
}

inline std::unique_ptr<tavelo_testing::FakePrinter> printer_at(std::string host, std::uint16_t port) {
  tavelo_testing::FakePrinterOptions o;
  o.bind_v4 = std::move(host);
  o.port = port;
  return tavelo_testing::FakePrinter::start(o);
}

}  // namespace restaurant_netns
