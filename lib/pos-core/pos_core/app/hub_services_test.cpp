// PosApp::start_branch_services_with: the hub's services start only on a
// hub with usable settings, once, and every failure is a log line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/hub_doubles.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::HubApp;

const hub::IpAddress kLoopback = *hub::IpAddress::parse("127.0.0.1");

using tavelo_testing::HeldPort;
using tavelo_testing::RecordingDiscovery;

std::size_t admin_lines(const tavelo_testing::LogCapture& log) { return log.matching("pos_core::hub::admin").size(); }

TEST(HubServices, NothingStartsWithoutAHubAndItsSettings) {
  struct Case {
    std::string name;
    std::string sql;
    std::string line;  // "" for none
  };
  const Case cases[] = {
      {"standalone", "UPDATE device_profile SET role = 'standalone'", ""},
      {"paired till", "UPDATE device_profile SET role = 'terminal'", ""},
      {"no hub configuration", "DELETE FROM hub_config", ""},
      {"certificate unusable", "UPDATE hub_config SET cert_pem = 'not a certificate'",
       "branch master certificate unusable: stored certificate is unreadable: "},
      {"key unusable", "UPDATE hub_config SET key_pem = 'not a key'",
       "branch master certificate unusable: stored key is unreadable: "},
  };
  for (const auto& c : cases) {
    tavelo_testing::LogCapture log;
    HubApp hub;
    ASSERT_TRUE(hub.conn().exec(c.sql));
    hub.app().start_branch_services_with(kLoopback, true);
    EXPECT_FALSE(hub.app().hub_addresses()) << c.name;
    EXPECT_FALSE(hub.app().hub_port()) << c.name;
    if (c.line.empty()) {
      EXPECT_EQ(admin_lines(log), 0u) << c.name;
    } else {
      EXPECT_EQ(log.matching(c.line).size(), 1u) << c.name;
      EXPECT_EQ(admin_lines(log), 1u) << c.name;
    }
  }
}

TEST(HubServices, APortInUseIsNamedAndTriedAgainUntilItIsFree) {
  tavelo_testing::LogCapture log;
  HubApp hub;
  auto held = std::make_unique<HeldPort>();
  const std::uint16_t port = held->port;
  const std::string in_use = "Port " + std::to_string(port) + " is already in use on this PC; choose another port";
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1", static_cast<std::int64_t>(port)));
  hub.app().start_branch_services_with(kLoopback, true);
  EXPECT_FALSE(hub.app().hub_port());
  EXPECT_EQ(log.matching("branch master could not listen: " + in_use).size(), 1u);
  // The branch status names the port and why; the till goes on meanwhile.
  auto status = hub.app().branch_status();
  ASSERT_TRUE(status && status->service);
  EXPECT_FALSE(status->service->listening);
  EXPECT_EQ(status->service->problem, (types::ListenProblem{port, true, in_use}));
  EXPECT_EQ(hub.app().hub_listen_problem(), status->service->problem);
  // The program holding the port ends: the hub takes it by itself.
  held.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!hub.app().hub_port() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub.app().hub_port(), port);
  status = hub.app().branch_status();
  ASSERT_TRUE(status && status->service);
  EXPECT_TRUE(status->service->listening);
  EXPECT_EQ(status->service->problem, std::nullopt);
  EXPECT_EQ(log.matching("branch master listening").size(), 1u);
  EXPECT_EQ(log.matching("branch master could not listen: ").size(), 1u) << "the retries are not logged as errors";
}

TEST(HubServices, RetriesEndWhenTheTillIsNoLongerTheHub) {
  HubApp hub;
  HeldPort held;
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1", static_cast<std::int64_t>(held.port)));
  hub.app().start_branch_services_with(kLoopback, true);
  ASSERT_TRUE(hub.app().hub_listen_problem());
  ASSERT_TRUE(hub.conn().exec("UPDATE device_profile SET role = 'standalone'"));
  // The next retry finds the till no hub: the problem is gone, nothing serves.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hub.app().hub_listen_problem() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(hub.app().hub_listen_problem());
  EXPECT_FALSE(hub.app().hub_port());
}

TEST(HubServices, StartsOnceAnnouncedUnderTheDevicesName) {
  tavelo_testing::LogCapture log;
  auto discovery = std::make_shared<RecordingDiscovery>(false);
  HubApp hub(true, nullptr, {}, discovery);
  ASSERT_TRUE(hub.conn().exec("UPDATE device_profile SET device_name = 'Counter 1'"));
  hub.app().start_branch_services_with(kLoopback, true);
  const auto port = hub.app().hub_port();
  ASSERT_TRUE(port);
  EXPECT_EQ(*hub.app().hub_addresses(), std::vector<std::string>{"127.0.0.1:" + std::to_string(*port)});
  auto listening = log.matching("branch master listening");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_NE(listening[0].find("port=" + std::to_string(*port)), std::string::npos);
  ASSERT_EQ(discovery->seen().size(), 1u);
  const auto a = discovery->seen()[0];
  EXPECT_EQ(a.service_type, "_tavelo-pos._tcp.local.");
  EXPECT_EQ(a.name, "Counter 1");
  EXPECT_EQ(a.port, *port);
  EXPECT_EQ(a.fingerprint, hub.cert().fingerprint);
  // A second start while the services run changes nothing.
  hub.app().start_branch_services_with(kLoopback, true);
  EXPECT_EQ(hub.app().hub_port(), port);
  EXPECT_EQ(log.matching("branch master listening").size(), 1u);
  EXPECT_EQ(discovery->seen().size(), 1u);
}

TEST(HubServices, AnAnnouncementThatFailsLeavesTheServerRunning) {
  tavelo_testing::LogCapture log;
  auto discovery = std::make_shared<RecordingDiscovery>(true);
  HubApp hub(true, nullptr, {}, discovery);
  hub.app().start_branch_services_with(kLoopback, true);
  EXPECT_TRUE(hub.app().hub_port());
  EXPECT_EQ(log.matching("branch master not advertised on the LAN: mDNS: Daemon not running").size(), 1u);
  EXPECT_EQ(log.matching("branch master listening").size(), 1u);
  ASSERT_EQ(discovery->seen().size(), 1u);
  EXPECT_EQ(discovery->seen()[0].name, "");
}

TEST(HubServices, StoppingEndsStreamsAndThePortIsTakenAgain) {
  HubApp hub;
  auto screen = hub.screen();
  const std::uint16_t port = hub.serve();
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1", static_cast<std::int64_t>(port)));
  auto c = hub.connect();
  ASSERT_TRUE(c);
  auto head = c->open_stream("/hub/x/tavelo_test/events", {{"Authorization", "token " + screen.credential()}});
  ASSERT_TRUE(head && head->status == 200);
  ASSERT_TRUE(c->next_event(std::chrono::seconds(5)));
  hub.app().stop_branch_services();
  EXPECT_FALSE(hub.app().hub_port());
  EXPECT_TRUE(c->closed_within(std::chrono::seconds(3)));
  hub.app().start_branch_services_with(kLoopback, false);
  EXPECT_EQ(hub.app().hub_port(), port);
  EXPECT_TRUE(hub.connect());
}

}  // namespace
}  // namespace pos_core::app
