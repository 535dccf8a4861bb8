/*
 * Checks the switch predicates at two levels. The first test rebuilds a profile from edited
 * bootstrap text and asks the functions directly. The second stores a profile in a fixture's
 * database, starts the application and checks that `facility_allowed` follows the same switches
 * and refuses with `kFacilityOff`.
 */
#include "pos_core/service/credit/switches.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "pos_core/app/credit_status.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::service::credit {
namespace {

// Swaps the "credit" member of a small bootstrap and passes the result through text again, so the
// profile is parsed as a stored one would be. The checks are EXPECT, since ASSERT cannot be used
// in a function that returns a value.
repo::profile::Profile profile_with(const char* credit_json) {
  auto base = json::parse(tavelo_testing::small_bootstrap());
  EXPECT_TRUE(base);
  json::Value raw = std::move(*base);
  if (credit_json) {
    auto block = json::parse(credit_json);
    EXPECT_TRUE(block) << credit_json;
    raw.set("credit", std::move(*block));
  } else {
    raw.set("credit", json::Value());
  }
  auto p = repo::profile::from_text(json::to_string(raw));
  EXPECT_TRUE(p) << p.error();
  return std::move(*p);
}

TEST(CreditSwitches, ValuesAndPredicates) {
  struct Case {
    const char* credit;  // the "credit" member; nullptr: null
    bool enabled, facility, customer_flag;
  };
  // 0.5 and 1.0 are off because they are not integers, and 18446744073709551615 because it does
  // not fit a signed 64-bit integer. With "TRUE" the facility is off although its own switch is
  // true, since selling on account is off. The 0.5 row still has customer_flag on: `credit_switch`
  // looks at one key and does not consult "enabled".
  const Case cases[] = {
      {R"({"enabled":"1"})", true, false, false},
      {R"({"enabled":" true "})", true, false, false},
      {R"({"enabled":-1})", true, false, false},
      {R"({"enabled":true,"new_customer_facility":1,"customer_flag":"true"})", true, true, true},
      {R"({"enabled":"TRUE","new_customer_facility":true})", false, false, false},
      {R"({"enabled":0.5,"customer_flag":1})", false, false, true},
      {R"({"enabled":"yes"})", false, false, false},
      {R"({"enabled":0})", false, false, false},
      {R"({"enabled":1.0})", false, false, false},
      {R"({"enabled":18446744073709551615})", false, false, false},
      {R"({"enabled":null,"new_customer_facility":true})", false, false, false},
      {R"({"enabled":[1]})", false, false, false},
      {"true", false, false, false},
      {nullptr, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credit ? c.credit : "null");
    const auto p = profile_with(c.credit);
    EXPECT_EQ(credit_enabled(p), c.enabled);
    EXPECT_EQ(new_customer_facility(p), c.facility);
    EXPECT_EQ(credit_switch(p, kCustomerFlag), c.customer_flag);
  }
}

TEST(CreditSwitches, FacilityAllowedReadsTheStoredProfile) {
  struct Case {
    const char* credit;  // nullptr: no profile stored
    bool allowed;
  };
  // Only the row with both switches on is allowed; with no profile stored the answer is the same
  // refusal as for a switch that is off.
  const Case cases[] = {
      {nullptr, false},
      {R"({"enabled":true,"new_customer_facility":"1"})", true},
      {R"({"enabled":false,"new_customer_facility":true})", false},
      {R"({"enabled":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credit ? c.credit : "no profile");
    tavelo_testing::AppFixture fx;
    if (c.credit) {
      const std::string text = c.credit;
      tavelo_testing::cache_profile(fx.conn(), fx.clock().now(), 2, [&](json::Value& raw) {
        raw.set("credit", *json::parse(text));
      });
    }
    auto app = fx.start();
    ASSERT_TRUE(app) << app.error();
    auto allowed = app::facility_allowed(**app);
    if (c.allowed) {
      EXPECT_TRUE(allowed) << allowed.error();
    } else {
      ASSERT_FALSE(allowed);
      EXPECT_EQ(allowed.error(), error::validation(std::string(kFacilityOff)));
    }
  }
}

}  // namespace
}  // namespace pos_core::service::credit
