/*
 * Runs `CancelRefusals::takes_as_void` over a table of refused events and compares each yes or no
 * with the expected one. The rows cover the document type, the refusal code, the message and the
 * payload, and most of the refused rows spoil just one of these, so a failing row points at the
 * condition that broke. One policy object and one test outlet database serve the whole table.
 */
#include "restaurant_core/credit/cancel_refusals.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::credit {
namespace {

TEST(CancelRefusals, OnlyAReturnThatPaidNothingOutIsAVoid) {
  // This payload meets every payload condition, so rows that use it and expect false must fail on
  // type, code or message.
  constexpr const char* kReturn = R"({"is_return":1,"credit_offset":"10.00","payments":[{"amount":"0.00"}]})";
  struct Case {
    const char* what;
    const char* type;
    const char* code;
    const char* message;
    const char* payload;
    // The trailing underscore is needed because `void` is a keyword.
    bool void_;
  };
  const Case cases[] = {
      {"already cancelled", "Sales Invoice", "return_already_cancelled", "", kReturn, true},
      {"not allowed: already cancelled", "Sales Invoice", "return_not_allowed", "SINV-1 is already cancelled", kReturn,
       true},
      {"not allowed for another reason", "Sales Invoice", "return_not_allowed", "over the sale", kReturn, false},
      {"another code", "Sales Invoice", "validation", "is already cancelled", kReturn, false},
      {"another document", "POS Expense", "return_already_cancelled", "", kReturn, false},
      {"a sale, not a return", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":0,"credit_offset":"10","payments":[]})", false},
      {"is_return true, numbers", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":true,"credit_offset":5,"payments":[{"amount":0}]})", true},
      {"credited nothing", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":1,"credit_offset":"0","payments":[]})", false},
      {"credit unreadable", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":1,"credit_offset":"ten"})", false},
      {"a payment paid out", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":1,"credit_offset":"10","payments":[{"amount":"0"},{"amount":"-2.00"}]})", false},
      {"a payment without an amount", "Sales Invoice", "return_already_cancelled", "",
       R"({"is_return":1,"credit_offset":"10","payments":[{}]})", false},
      {"no payments array", "Sales Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":" 3 "})",
       true},
      {"not an object", "Sales Invoice", "return_already_cancelled", "", "[1]", false},
  };
  restaurant_testing::RestaurantDb db;
  const CancelRefusals policy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pos_core::extension::RefusedEvent e;
    e.aggregate_type = c.type;
    e.local_id = "ret-1";
    // The parse result is dereferenced unchecked, so a new row needs well-formed JSON; "[1]" is
    // well-formed and tests a payload that is no object.
    e.payload = *pos_core::json::parse(c.payload);
    e.code = c.code;
    e.message = c.message;
    auto got = policy.takes_as_void(db.conn(), e);
    // An error is different from the answer no, and the policy must never return one. ASSERT ends
    // the test here, since the next line dereferences the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.void_);
  }
}

}  // namespace
}  // namespace restaurant_core::credit
