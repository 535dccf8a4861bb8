/*
 * Pins how Shared hands over gathered work: a take call returns what was marked and leaves nothing
 * for the next one, marking drops repeats even across calls, and appending keeps them.
 */
#include "restaurant_core/entities/shared.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::entities {
namespace {

using Ids = std::vector<std::string>;

TEST(SharedChanges, MarkedOnceInOrderAndTakenWhole) {
  Shared s;
  s.mark_changed({"A", "B", "A"});
  s.mark_changed({"B", "C"});
  EXPECT_EQ(s.take_changed(), Ids({"A", "B", "C"}));
  EXPECT_EQ(s.take_changed(), Ids{});
  // The order pull appends as it comes.
  s.append_changed({"A", "A"});
  EXPECT_EQ(s.take_changed(), Ids({"A", "A"}));
}

TEST(SharedChanges, RefreshLiveAndFlags) {
  Shared s;
  s.mark_refresh("A");
  s.mark_refresh("A");
  s.mark_refresh("B");
  EXPECT_EQ(s.take_refresh(), Ids({"A", "B"}));
  EXPECT_EQ(s.take_refresh(), Ids{});
  s.set_live("e1", true);
  EXPECT_TRUE(s.is_live("e1"));
  s.set_live("e1", false);
  EXPECT_FALSE(s.is_live("e1"));
  s.mark_qr_changed();
  EXPECT_TRUE(s.take_qr_changed());
  EXPECT_FALSE(s.take_qr_changed());
  // The setter returns the count it replaces, so the first call gives the initial 0 and not 4.
  EXPECT_EQ(s.set_open_charges(4), 0);
  EXPECT_EQ(s.open_charges(), 4);
}

}  // namespace
}  // namespace restaurant_core::entities
