/*
 * Tests the House Account switches and the customer check on profiles built from a sample
 * bootstrap. `outlet` swaps in the JSON blocks a case needs and reads the result back through the
 * profile reader, so the cases cover how flags are read as well as how they combine. The first
 * test compares the three switches; the second checks which refusal comes first, or that there is
 * none.
 */
#include "restaurant_core/credit/switches.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace restaurant_core::credit {
namespace {

namespace json = pos_core::json;
using pos_core::repo::customer::CustomerRow;

// The small sample outlet with its "features" and "credit" members replaced
// (nullptr: the member left out).
Profile outlet(const char* features, const char* credit, const char* walk_in = "Walk-in") {
  auto raw = json::parse(tavelo_testing::small_bootstrap());
  EXPECT_TRUE(raw);
  auto set = [&](const char* key, const char* text) {
    if (!text) {
      // An empty value overwrites what the sample had, so its own flags cannot influence the case.
      raw->set(key, json::Value());
      return;
    }
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    raw->set(key, std::move(*v));
  };
  set("features", features);
  set("credit", credit);
  // The sample must have a "profile" member, as the result of `find` is used without a check.
  raw->find("profile")->set("customer", std::string(walk_in));
  // Writing the value out and parsing it again gives a profile made by `from_text`, not one filled
  // in by hand.
  auto p = pos_core::repo::profile::from_text(json::to_string(*raw));
  EXPECT_TRUE(p) << p.error();
  return std::move(*p);
}

TEST(RestaurantCreditSwitches, Predicates) {
  struct Case {
    const char* features;
    const char* credit;
    bool on, new_customer, terms;
  };
  // The rows pin down what counts as on: true, 1, "1", " true " with spaces and -1 do, while
  // "TRUE", "yes" and 1.0 do not. Rows with till_new_customer or credit_terms set but
  // restaurant_credit or enabled off expect false throughout, since the narrower switches depend
  // on both.
  const Case cases[] = {
      {R"({"restaurant_credit":true,"till_new_customer":1,"credit_terms":"1"})", R"({"enabled":"1"})", true, true,
       true},
      {R"({"restaurant_credit":" true "})", R"({"enabled":-1})", true, false, false},
      {R"({"restaurant_credit":"TRUE","till_new_customer":1})", R"({"enabled":true})", false, false, false},
      {R"({"restaurant_credit":"yes","credit_terms":1})", R"({"enabled":true})", false, false, false},
      {R"({"restaurant_credit":0})", R"({"enabled":true})", false, false, false},
      {R"({"restaurant_credit":true,"till_new_customer":1,"credit_terms":1})", R"({"enabled":false})", false, false,
       false},
      {R"({"restaurant_credit":true})", R"({"enabled":1.0})", false, false, false},
      {R"({"restaurant_credit":true})", nullptr, false, false, false},
      {R"({"restaurant_credit":true})", "true", false, false, false},
      {nullptr, R"({"enabled":true})", false, false, false},
      {"[1]", R"({"enabled":true})", false, false, false},
  };
  for (const auto& c : cases) {
    // Names the failing row by its two JSON texts, with "-" for a null pointer, which must not
    // reach std::string.
    SCOPED_TRACE(std::string(c.features ? c.features : "-") + " " + (c.credit ? c.credit : "-"));
    const Profile p = outlet(c.features, c.credit);
    EXPECT_EQ(credit_on(p), c.on);
    EXPECT_EQ(new_customer_on(p), c.new_customer);
    EXPECT_EQ(credit_terms_on(p), c.terms);
  }
}

TEST(RestaurantCreditSwitches, CheckCustomer) {
  struct Case {
    const char* what;
    const char* credit;  // the "credit" block
    std::optional<std::string> erp_name;
    bool disabled;
    std::optional<bool> row_flag;
    std::optional<bool> given_flag;
    // No value means that the check must pass.
    std::optional<RestError> refusal;
  };
  const auto named = RestError(ErrorCode::Validation, "House Account needs a named customer");
  const auto disabled = RestError(ErrorCode::Validation, "Omar is disabled");
  const auto not_enabled = RestError(ErrorCode::CustomerNotEnabled, "Omar is not enabled for House Account");
  const char* flag_on = R"({"enabled":true,"customer_flag":true})";
  const char* flag_off = R"({"enabled":true})";
  // The row "walk-in before disabled" breaks all three rules at once and expects the walk-in
  // message, which fixes the order of the steps. In the two "given flag" rows the argument and the
  // row's flag disagree, so the result shows that the argument wins.
  const Case cases[] = {
      {"walk-in", flag_off, "Walk-in", false, true, std::nullopt, named},
      {"walk-in before disabled", flag_on, "Walk-in", true, false, std::nullopt, named},
      {"not on the server yet", flag_on, std::nullopt, false, true, std::nullopt, std::nullopt},
      {"disabled", flag_on, "CUST-1", true, true, std::nullopt, disabled},
      {"flag required, not set", flag_on, "CUST-1", false, std::nullopt, std::nullopt, not_enabled},
      {"flag required, false", flag_on, "CUST-1", false, false, std::nullopt, not_enabled},
      {"flag required, set", flag_on, "CUST-1", false, true, std::nullopt, std::nullopt},
      {"given flag wins over the row", flag_on, "CUST-1", false, true, false, not_enabled},
      {"given flag enables", flag_on, "CUST-1", false, false, true, std::nullopt},
      {"flag not required", flag_off, "CUST-1", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `check_customer` does not look at restaurant_credit; what varies between the rows is
    // customer_flag in the credit block.
    const Profile p = outlet(R"({"restaurant_credit":true})", c.credit);
    CustomerRow row;
    row.local_id = "L-1";
    row.erp_name = c.erp_name;
    row.customer_name = "Omar";
    row.disabled = c.disabled;
    row.credit_enabled = c.row_flag;
    auto r = check_customer(p, row, c.given_flag);
    if (c.refusal) {
      // Stops the test when the check passed by mistake, because there is then no error to read on
      // the next line.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.refusal);
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
}

}  // namespace
}  // namespace restaurant_core::credit
