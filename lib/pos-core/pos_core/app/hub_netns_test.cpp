// The outlet hub on every interface of a network namespace made for the
// run: peers from outside the LAN are closed before TLS, LAN peers served.
// Runs only inside that namespace (scripts/in-test-netns with
// testing/hub_e2e/hub-netns-addresses), never in the machine's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "pos_core/app/pos_app.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;

bool in_own_namespace() {
  const char* outer = std::getenv("TAVELO_OUTER_NETNS");
  struct stat self {};
  if (!std::getenv("TAVELO_TEST_NETNS") || !outer || ::stat("/proc/self/ns/net", &self) != 0) return false;
  return std::to_string(self.st_ino) != outer;
}

TEST(HubNetns, OnlyLanPeersAreServed) {
  ASSERT_TRUE(in_own_namespace()) << "run inside scripts/in-test-netns";
  tavelo_testing::LogCapture log;
  tavelo_testing::HubApp hub;
  const std::uint16_t port = hub.serve({}, "0.0.0.0");
  struct Case {
    std::string address;
    bool served;
  };
  const Case cases[] = {
      {"10.77.0.2", true},    {"10.77.0.3", true},   {"127.0.0.1", true},
      {"198.51.100.7", false}, {"100.64.0.9", false}, {"172.32.0.1", false},
  };
  for (const auto& c : cases) {
    tavelo_testing::HubConnectOptions o;
    o.address = c.address;
    o.port = port;
    o.fingerprint = hub.cert().fingerprint;
    o.source = c.address;
    o.timeout = 3s;
    auto conn = tavelo_testing::HubConnection::open(o);
    EXPECT_EQ(static_cast<bool>(conn), c.served) << c.address << (conn ? "" : ": " + conn.error());
    if (conn) {
      auto info = conn->request("POST", "/api/method/tavelo_pos_api.api.hub.info", "{}",
                                {{"Content-Type", "application/json"}});
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(info->status, 200u);
    }
  }
  for (std::string refused : {"198.51.100.7:", "100.64.0.9:", "172.32.0.1:"}) {
    auto lines = log.matching("refused a connection from outside the LAN");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find("peer=\"" + refused) != std::string::npos; }))
        << refused;
  }
  EXPECT_TRUE(log.matching("tls handshake failed").empty());
  // The addresses the hub shows are its LAN ones.
  auto shown = hub.app().hub_addresses().value();
  const std::string suffix = ":" + std::to_string(port);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "10.77.0.2" + suffix), shown.end());
  for (const auto& a : shown) {
    EXPECT_EQ(a.find("198.51.100.7"), std::string::npos);
    EXPECT_EQ(a.find("100.64.0.9"), std::string::npos);
    EXPECT_EQ(a.find("172.32.0.1"), std::string::npos);
    EXPECT_EQ(a.find("127."), std::string::npos);
  }
}

}  // namespace
}  // namespace pos_core::app
