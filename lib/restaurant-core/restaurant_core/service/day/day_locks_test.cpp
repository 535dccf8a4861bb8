#include "restaurant_core/service/day/day_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace restaurant_core::service {
namespace {

TEST(DayLocks, TheSettlementLockComesFirst) {
  DayLocks locks;
  {
    auto both = locks.both();
    EXPECT_TRUE(locks.holds_settlement());
    EXPECT_TRUE(locks.holds_day());
  }
  EXPECT_FALSE(locks.holds_settlement());
  EXPECT_FALSE(locks.holds_day());
  {
    auto settlement = locks.settlement();
    auto day = locks.day();  // the right order, one at a time
    EXPECT_TRUE(locks.holds_day());
  }
  {
    auto day = locks.day();
    EXPECT_THROW((void)locks.settlement(), std::logic_error);
    EXPECT_THROW((void)locks.both(), std::logic_error);
    EXPECT_THROW((void)locks.day(), std::logic_error);
    EXPECT_TRUE(locks.holds_day());
    EXPECT_FALSE(locks.holds_settlement());
  }
  // Nothing was left taken by the refusals.
  auto again = locks.both();
  EXPECT_TRUE(locks.holds_settlement());
}

TEST(DayLocks, TheLocksOfTwoRestaurantsAreApart) {
  DayLocks one, two;
  auto day = one.day();
  auto settlement = two.settlement();
  EXPECT_FALSE(two.holds_day());
  EXPECT_FALSE(one.holds_settlement());
}

// A task waits for the day lock another task holds, and gets it once the
// other lets go.
TEST(DayLocks, AnotherThreadWaitsForTheDayLock) {
  DayLocks locks;
  std::atomic<bool> released{false};
  std::promise<void> started;
  std::future<bool> waited;
  {
    auto day = locks.day();
    waited = std::async(std::launch::async, [&] {
      started.set_value();
      auto mine = locks.day();
      return released.load();
    });
    started.get_future().wait();
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    released = true;
  }
  EXPECT_TRUE(waited.get());
}

}  // namespace
}  // namespace restaurant_core::service
