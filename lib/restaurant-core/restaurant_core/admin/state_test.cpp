/*
 * Checks the grant's time limit, its tie to one user, its replacement and the starting call
 * settings, with fixed instants in place of a running clock. The table tests build a fresh state
 * for each row, since a refused lookup empties the state it asks.
 */
#include "restaurant_core/admin/state.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::admin {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::at;

// Ends the grant 900 s after `from`, so an unlock at 10:00:00 ends at 10:15:00.
AdminGrant grant_for(std::optional<std::string> actor, pos_core::clock::Instant from) {
  return AdminGrant{"mgr", "Maha", "1357", std::move(actor), from + kGrantLife};
}

TEST(AdminState, AGrantIsValidStrictlyBeforeItsEnd) {
  const auto unlocked = at("2025-03-09T10:00:00.000Z");
  struct Case {
    std::chrono::nanoseconds after;
    bool valid;
  };
  // The rows at 900 s - 1 ns and 900 s pin the edge: the last nanosecond before the end still
  // passes, the end itself does not.
  for (const Case& c : {Case{0s, true}, Case{899s, true}, Case{900s - 1ns, true}, Case{900s, false},
                        Case{901s, false}}) {
    SCOPED_TRACE(c.after.count());
    AdminState state;
    state.set(grant_for("sara", unlocked));
    EXPECT_EQ(state.current("sara", unlocked + c.after).has_value(), c.valid);
    // A refused grant is gone for good, even when asked earlier again.
    EXPECT_EQ(state.current("sara", unlocked).has_value(), c.valid);
  }
}

TEST(AdminState, AGrantServesOnlyTheUserItWasMadeFor) {
  const auto now = at("2025-03-09T10:00:00.000Z");
  struct Case {
    std::optional<std::string> made_for;
    std::optional<std::string> asking;
    bool valid;
  };
  // Two absent actors match and one absent actor does not; "Sara" fails against "sara" because the
  // texts are compared exactly.
  for (const Case& c : {Case{"sara", "sara", true}, Case{std::nullopt, std::nullopt, true},
                        Case{"sara", "omar", false}, Case{"sara", std::nullopt, false},
                        Case{std::nullopt, "sara", false}, Case{"sara", "Sara", false}}) {
    SCOPED_TRACE(c.made_for.value_or("-") + " / " + c.asking.value_or("-"));
    AdminState state;
    state.set(grant_for(c.made_for, now));
    const auto got = state.current(c.asking, now + 1s);
    ASSERT_EQ(got.has_value(), c.valid);
    if (got) {
      EXPECT_EQ(*got, grant_for(c.made_for, now));
    }
    // Asks again as the rightful user: once a wrong actor has asked, the grant is gone for its
    // owner too.
    EXPECT_EQ(state.current(c.made_for, now + 1s).has_value(), c.valid);
  }
}

TEST(AdminState, SetReplacesAndNoneEnds) {
  const auto now = at("2025-03-09T10:00:00.000Z");
  AdminState state;
  EXPECT_FALSE(state.current(std::nullopt, now));
  state.set(grant_for("sara", now));
  AdminGrant other = grant_for("sara", now);
  other.user = "boss";
  state.set(other);
  EXPECT_EQ(state.current("sara", now)->user, "boss");
  state.set(std::nullopt);
  EXPECT_FALSE(state.current("sara", now));
}

TEST(AdminState, TheCallSettingsStartHttpsOnlyWithoutABase) {
  AdminState state;
  EXPECT_FALSE(state.http().base);
  EXPECT_TRUE(state.http().https_only);
  state.set_http(AdminHttp{"http://127.0.0.1:9", false, std::nullopt});
  EXPECT_EQ(state.http().base, "http://127.0.0.1:9");
  EXPECT_FALSE(state.http().https_only);
}

}  // namespace
}  // namespace restaurant_core::admin
