// PosApp::start_branch_services_with: the hub's services start only on a
// hub with usable settings, once, and every failure is a log line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/hub_doubles.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::HubApp;

const hub::IpAddress kLoopback = *hub::IpAddress::parse("127.0.0.1");

using tavelo_testing::HeldPort;
using tavelo_testing::RecordingDiscovery;

std::size_t admin_lines(const tavelo_testing::LogCapture &log) {
  return log.matching("pos_core::hub::admin").size();
}

TEST(HubServices, NothingStartsWithoutAHubAndItsSettings) {
  struct Case {
    std::string name;
    std::string sql;
    std::string line; // "" for none
  };
  const Case cases[] = {
      {"standalone", "UPDATE device_profile SET role = 'standalone'", ""},
      {"paired till", "UPDATE device_profile SET role = 'terminal'", ""},
      {"no hub configuration", "DELETE FROM hub_config", ""},
      {"certificate unusable",
       "UPDATE hub_config SET cert_pem = 'not a certificate'",
       "branch master certificate unusable: stored certificate is "
       "unreadable: "},
      {"key unusable", "UPDATE hub_config SET key_pem = 'not a key'",
       "branch master certificate unusable: stored key is unreadable: "},
  };
  for (const auto &c : cases) {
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
  const std::string in_use =
      "Port " + std::to_string(port) +
      " is already in use on this PC; choose another port";
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1",
                                 static_cast<std::int64_t>(port)));
  hub.app().start_branch_services_with(kLoopback, true);
  EXPECT_FALSE(hub.app().hub_port());
  EXPECT_EQ(log.matching("branch master could not listen: " + in_use).size(),
            1u);
  // The branch status names the port and why; the till goes on meanwhile.
  auto status = hub.app().branch_status();
  ASSERT_TRUE(status && status->service);
  EXPECT_FALSE(status->service->listening);
  EXPECT_EQ(status->service->problem,
            (types::ListenProblem{port, true, in_use}));
  EXPECT_EQ(hub.app().hub_listen_problem(), status->service->problem);
  // The program holding the port ends: the hub takes it by itself.
  held.reset();
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!hub.app().hub_port() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub.app().hub_port(), port);
  status = hub.app().branch_status();
  ASSERT_TRUE(status && status->service);
  EXPECT_TRUE(status->service->listening);
  EXPECT_EQ(status->service->problem, std::nullopt);
  EXPECT_EQ(log.matching("branch master listening").size(), 1u);
  EXPECT_EQ(log.matching("branch master could not listen: ").size(), 1u)
      << "the retries are not logged as errors";
}

TEST(HubServices, RetriesEndWhenTheTillIsNoLongerTheHub) {
  HubApp hub;
  HeldPort held;
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1",
                                 static_cast<std::int64_t>(held.port)));
  hub.app().start_branch_services_with(kLoopback, true);
  ASSERT_TRUE(hub.app().hub_listen_problem());
  ASSERT_TRUE(hub.conn().exec("UPDATE device_profile SET role = 'standalone'"));
  // The next retry finds the till no hub: the problem is gone, nothing serves.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hub.app().hub_listen_problem() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(hub.app().hub_listen_problem());
  EXPECT_FALSE(hub.app().hub_port());
}

// The number of threads of this process.
std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &task :
       std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The till shuts down while another program holds the hub's port and a
// retry is in an attempt (waiting for the database, which the test holds):
// the shutdown stops the retries and waits for that attempt, the last
// reference to the application then drops on the shutting-down thread, and
// no thread of the retries is left. Nothing retries after the shutdown.
TEST(HubServices, AShutdownDuringARetryEndsItAndTheApplicationOnItsOwnThread) {
  tavelo_testing::LogCapture log;
  const std::size_t before = threads_now();
  auto hub = std::make_unique<HubApp>();
  HeldPort held;
  ASSERT_TRUE(hub->conn().execute("UPDATE hub_config SET port = ?1",
                                  static_cast<std::int64_t>(held.port)));
  hub->app().start_branch_services_with(kLoopback, true);
  ASSERT_TRUE(hub->app().hub_listen_problem());

  // The database held: the next attempt waits inside it.
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread holder([&, app = hub->app_handle()] {
    (void)app->with_db([&](db::Connection &) -> Result<void> {
      holding.set_value();
      released.wait();
      return {};
    });
  });
  holding.get_future().wait();
  ASSERT_TRUE(tavelo_testing::eventually(
      [&] {
        return !log.matching("branch master tries its port again").empty();
      },
      std::chrono::seconds(30)))
      << "no attempt began";

  std::weak_ptr<PosApp> weak = hub->app_handle();
  std::atomic<bool> stopped{false};
  std::thread shutdown([&] {
    hub->app().stop_listen_retries();
    stopped = true;
  });
  release.set_value();
  holder.join();
  ASSERT_TRUE(tavelo_testing::eventually([&] { return stopped.load(); },
                                         std::chrono::seconds(30)))
      << "the shutdown did not end";
  shutdown.join();
  // The last reference goes here, and with it the application.
  hub.reset();
  EXPECT_TRUE(weak.expired()) << "the application outlived its shutdown";
  EXPECT_EQ(threads_now(), before) << "a thread of the application is left";
  const std::size_t attempts =
      log.matching("branch master tries its port again").size();
  std::this_thread::sleep_for(PosApp::kListenRetryFirst * 2);
  EXPECT_EQ(log.matching("branch master tries its port again").size(), attempts)
      << "a retry after the shutdown";
}

// An announcement that holds the application while it is made, as any call
// of an attempt may (the server's start takes it to read the routes), and
// waits for the test before it lets go.
class HoldingDiscovery final : public hub::HubDiscovery {
public:
  void hold(std::weak_ptr<PosApp> app) { app_ = std::move(app); }
  std::future<void> entered() { return entered_.get_future(); }
  void release() { release_.set_value(); }

  Result<std::unique_ptr<hub::Advertisement>>
  advertise(const hub::Announcement &) const override {
    auto held = app_.lock();
    entered_.set_value();
    released_.wait();
    held.reset();
    return std::make_unique<hub::Advertisement>();
  }

private:
  std::weak_ptr<PosApp> app_;
  mutable std::promise<void> entered_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// The owner lets go of the application without stopping the retries while
// an attempt holds it: the application ends on the retry thread once the
// attempt is over, without that thread joining itself or touching the
// application after, and no thread is left.
TEST(HubServices, AnOwnerThatLetsGoDuringAnAttemptEndsTheApplicationOnTheRetryThread) {
  tavelo_testing::LogCapture log;
  const std::size_t before = threads_now();
  auto discovery = std::make_shared<HoldingDiscovery>();
  auto entered = discovery->entered();
  auto hub = std::make_unique<HubApp>(true, nullptr, std::vector<extension::HubStatic>{}, discovery);
  auto held = std::make_unique<HeldPort>();
  ASSERT_TRUE(hub->conn().execute("UPDATE hub_config SET port = ?1",
                                  static_cast<std::int64_t>(held->port)));
  std::shared_ptr<PosApp> owner = hub->take_app();
  std::weak_ptr<PosApp> weak = owner;
  discovery->hold(weak);
  owner->start_branch_services_with(kLoopback, true);
  ASSERT_TRUE(owner->hub_listen_problem());
  held.reset();
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "no attempt announced the hub";
  owner.reset();
  discovery->release();
  EXPECT_TRUE(tavelo_testing::eventually([&] { return weak.expired(); },
                                         std::chrono::seconds(30)))
      << "the application outlived its last owner";
  hub.reset();
  EXPECT_TRUE(tavelo_testing::eventually([&] { return threads_now() == before; },
                                         std::chrono::seconds(30)))
      << "a thread of the application is left: " << threads_now() << " of " << before;
  EXPECT_TRUE(log.matching("panic:").empty());
}

// An announcement that throws, as a failed allocation in an attempt would:
// the retry logs it as a panic and tries again, and the hub then serves.
class ThrowingOnceDiscovery final : public hub::HubDiscovery {
public:
  Result<std::unique_ptr<hub::Advertisement>>
  advertise(const hub::Announcement &) const override {
    if (!thrown_.exchange(true))
      throw std::bad_alloc();
    return std::make_unique<hub::Advertisement>();
  }

private:
  mutable std::atomic<bool> thrown_{false};
};

TEST(HubServices, WhatAnAttemptThrowsIsLoggedAndTheRetriesGoOn) {
  tavelo_testing::LogCapture log;
  HubApp hub(true, nullptr, {}, std::make_shared<ThrowingOnceDiscovery>());
  auto held = std::make_unique<HeldPort>();
  const std::uint16_t port = held->port;
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1",
                                 static_cast<std::int64_t>(port)));
  hub.app().start_branch_services_with(kLoopback, true);
  ASSERT_TRUE(hub.app().hub_listen_problem());
  held.reset();
  ASSERT_TRUE(tavelo_testing::eventually(
      [&] { return hub.app().hub_port().has_value(); },
      std::chrono::seconds(30)))
      << "the retries ended with the exception";
  EXPECT_EQ(hub.app().hub_port(), port);
  const auto panics = log.matching("panic: task branch master port retry: ");
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_NE(panics[0].find("bad_alloc"), std::string::npos) << panics[0];
}

TEST(HubServices, StartsOnceAnnouncedUnderTheDevicesName) {
  tavelo_testing::LogCapture log;
  auto discovery = std::make_shared<RecordingDiscovery>(false);
  HubApp hub(true, nullptr, {}, discovery);
  ASSERT_TRUE(
      hub.conn().exec("UPDATE device_profile SET device_name = 'Counter 1'"));
  hub.app().start_branch_services_with(kLoopback, true);
  const auto port = hub.app().hub_port();
  ASSERT_TRUE(port);
  EXPECT_EQ(*hub.app().hub_addresses(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(*port)});
  auto listening = log.matching("branch master listening");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_NE(listening[0].find("port=" + std::to_string(*port)),
            std::string::npos);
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
  EXPECT_EQ(log.matching("branch master not advertised on the LAN: mDNS: "
                         "Daemon not running")
                .size(),
            1u);
  EXPECT_EQ(log.matching("branch master listening").size(), 1u);
  ASSERT_EQ(discovery->seen().size(), 1u);
  EXPECT_EQ(discovery->seen()[0].name, "");
}

TEST(HubServices, StoppingEndsStreamsAndThePortIsTakenAgain) {
  HubApp hub;
  auto screen = hub.screen();
  const std::uint16_t port = hub.serve();
  ASSERT_TRUE(hub.conn().execute("UPDATE hub_config SET port = ?1",
                                 static_cast<std::int64_t>(port)));
  auto c = hub.connect();
  ASSERT_TRUE(c);
  auto head =
      c->open_stream("/hub/x/tavelo_test/events",
                     {{"Authorization", "token " + screen.credential()}});
  ASSERT_TRUE(head && head->status == 200);
  ASSERT_TRUE(c->next_event(std::chrono::seconds(5)));
  hub.app().stop_branch_services();
  EXPECT_FALSE(hub.app().hub_port());
  EXPECT_TRUE(c->closed_within(std::chrono::seconds(3)));
  hub.app().start_branch_services_with(kLoopback, false);
  EXPECT_EQ(hub.app().hub_port(), port);
  EXPECT_TRUE(hub.connect());
}

} // namespace
} // namespace pos_core::app
