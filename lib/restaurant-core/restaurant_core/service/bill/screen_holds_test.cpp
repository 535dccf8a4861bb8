#include "restaurant_core/service/bill/screen_holds.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "restaurant_core/bill/holds.hpp"

namespace restaurant_core::service {
namespace {

using namespace std::chrono_literals;

const pos_core::clock::Instant kAt{std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 12h};

std::string outcome(const RestResult<void>& r) { return r ? "held" : r.error().message; }

// What a screen is told of the others: the parts they hold on that order,
// who pays each and the split it was reserved in; never its own, another
// order's, a released one or one lapsed; nothing without a screen.
TEST(ScreenHolds, AScreenIsToldWhatTheOtherScreensHold) {
  ScreenHolds holds;
  const auto by_item = pos_core::json::parse(R"({"mode":"item","bills":2,"assign":{"L1":1},"shares":{}})");
  ASSERT_TRUE(by_item);
  ASSERT_EQ(outcome(holds.reserve("O-1", "bill-2", "screen-a", "Amal Rahman", kAt, *by_item)), "held");
  ASSERT_EQ(outcome(holds.reserve("O-2", "all", "screen-a", "Amal Rahman", kAt)), "held");
  ASSERT_EQ(outcome(holds.reserve("O-1", "bill-1", "screen-b", "Sara Ali", kAt)), "held");
  const auto seen = holds.others("O-1", "screen-b", kAt + 1s);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].part, "bill-2");
  EXPECT_EQ(seen[0].who, std::optional<std::string>("Amal Rahman"));
  EXPECT_EQ(seen[0].split, *by_item);
  EXPECT_EQ(holds.others("O-1", "screen-a", kAt + 1s).size(), 1u);  // screen-b's Bill 1
  EXPECT_TRUE(holds.others("O-1", "", kAt).empty());
  EXPECT_TRUE(holds.others("O-1", "screen-b", kAt + holds::kHoldLife + 1s).empty());
  holds.release("O-1", "bill-2", "screen-a");
  EXPECT_TRUE(holds.others("O-1", "screen-b", kAt + 1s).empty());
}

// Two screens of one till on one order: the second is told what the first
// is paying, whatever the parts; its own hold is renewed; no screen, no
// rule.
TEST(ScreenHolds, AnotherScreenOfTheTillPayingThePartRefusesIt) {
  struct Case {
    std::string_view name;
    std::string_view first, second;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the one bill twice", "all", "all", "Conflict: Amal Rahman is paying this bill on another screen of this till"},
      {"an equal split twice", "equal", "equal", "Conflict: Amal Rahman is paying this bill on another screen of this till"},
      {"the same bill of an item split", "bill-2", "bill-2",
       "Conflict: Amal Rahman is paying bill-2 on another screen of this till"},
      {"the one bill while Bill 2 is paid", "bill-2", "all",
       "Conflict: Amal Rahman is paying bill-2 on another screen of this till"},
      {"Bill 1 while the one bill is paid", "all", "bill-1",
       "Conflict: Amal Rahman is paying this bill on another screen of this till"},
      {"two bills of an item split", "bill-1", "bill-2", "held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenHolds holds;
    ASSERT_EQ(outcome(holds.reserve("O-1", c.first, "screen-a", "Amal Rahman", kAt)), "held");
    EXPECT_EQ(outcome(holds.reserve("O-1", c.second, "screen-b", "Sara Ali", kAt + 5s)), c.want);
    // Another order, or the screen itself again, is not held off.
    EXPECT_EQ(outcome(holds.reserve("O-2", c.second, "screen-b", "Sara Ali", kAt + 5s)), "held");
    EXPECT_EQ(outcome(holds.reserve("O-1", c.first, "screen-a", "Amal Rahman", kAt + 10s)), "held");
    // A caller that names no screen holds nothing and is never refused here.
    EXPECT_EQ(outcome(holds.reserve("O-1", c.second, "", std::nullopt, kAt + 10s)), "held");
  }
}

TEST(ScreenHolds, AHoldEndsAtItsScreensReleaseOrOnceItLapses) {
  ScreenHolds holds;
  ASSERT_TRUE(holds.reserve("O-1", "all", "screen-a", std::nullopt, kAt));
  EXPECT_EQ(outcome(holds.reserve("O-1", "all", "screen-b", std::nullopt, kAt)),
            "Conflict: This bill is being paid on another screen of this till");
  // Another screen's release lets nothing go; the holder's does.
  holds.release("O-1", "all", "screen-b");
  EXPECT_FALSE(holds.reserve("O-1", "all", "screen-b", std::nullopt, kAt));
  holds.release("O-1", "all", "screen-a");
  ASSERT_TRUE(holds.reserve("O-1", "all", "screen-b", std::nullopt, kAt + 1s));
  // Renewed at each reservation, it lapses 300 s after the last.
  ASSERT_TRUE(holds.reserve("O-1", "all", "screen-b", std::nullopt, kAt + 200s));
  EXPECT_FALSE(holds.reserve("O-1", "all", "screen-a", std::nullopt, kAt + 499s));
  EXPECT_TRUE(holds.reserve("O-1", "all", "screen-a", std::nullopt, kAt + 500s));
}

}  // namespace
}  // namespace restaurant_core::service
