/*
 * Checks the restart's argument list, the one-time connection of the settlement test and the two
 * ways a pause ends early.
 */
#include "tavelo_restaurant_lib/update_host.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tavelo_restaurant_lib {
namespace {

TEST(Relaunch, TheInstalledProgramWithThisRunsArguments) {
  const updates::InstallLayout layout{.root = "/opt/tavelo", .program = "bin/tavelo-restaurant"};
  EXPECT_EQ(relaunch_of(layout, {"/opt/tavelo/release-0.11.2-ab/bin/tavelo-restaurant", "--kds"}),
            (Relaunch{"/opt/tavelo/current/bin/tavelo-restaurant",
                      {"/opt/tavelo/current/bin/tavelo-restaurant", "--kds"}}));
  EXPECT_EQ(relaunch_of(layout, {}).args, std::vector<std::string>{"/opt/tavelo/current/bin/tavelo-restaurant"});
}

TEST(ShellUpdateHost, TheSettlementTestIsConnectedOnce) {
  // The null core and event sink are enough here, because the methods under test use the host's
  // own members.
  ShellUpdateHost host(nullptr, nullptr, std::nullopt);
  EXPECT_FALSE(host.settlement_running());
  std::mutex settle_lock;
  host.use_settlement_test([&] {
    if (!settle_lock.try_lock()) return true;
    settle_lock.unlock();
    return false;
  });
  // Had this second test replaced the first, the next check would see true.
  host.use_settlement_test([] { return true; });
  EXPECT_FALSE(host.settlement_running());
  std::lock_guard settling(settle_lock);
  std::atomic<bool> seen{false};
  // Asked from another thread because try_lock on a std::mutex the calling thread already owns is
  // undefined.
  std::thread([&] { seen = host.settlement_running(); }).join();
  EXPECT_TRUE(seen);
}

TEST(ShellUpdateHost, ThePauseEndsOnAStopRequestAndOnAWakeup) {
  ShellUpdateHost host(nullptr, nullptr, std::nullopt);
  std::stop_source stop;
  std::thread waiter([&] { EXPECT_FALSE(host.pause(std::chrono::hours(1), stop.get_token())); });
  // The stop may come before or during the wait; the pause must return false in both cases.
  stop.request_stop();
  waiter.join();

  // The wake-up is sent before the pause begins and must still end it.
  host.wakeup().notify();
  EXPECT_TRUE(host.pause(std::chrono::hours(1), std::stop_source().get_token()));
}

}  // namespace
}  // namespace tavelo_restaurant_lib
