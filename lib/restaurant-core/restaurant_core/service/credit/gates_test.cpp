/*
 * Runs a table of outlet set-ups through the three House Account gates and the outlet snapshot, so
 * that the two cannot read the same switches differently. A fresh service is made for each case,
 * and its stored profile is rewritten or cleared before the gates read it. The gates are compared
 * by error kind, the snapshot by five flags joined into one text.
 */
#include <gtest/gtest.h>

#include "pos_core/repo/profile.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;

// The seeded outlet with its switches replaced, or no outlet at all.
void restore_outlet(restaurant_testing::Service& s, bool stored, const char* features, const char* credit,
                    const char* approvals = nullptr) {
  auto done = s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    if (!stored) return pos_core::repo::profile::clear(conn);
    // The cases pass a null text for a section the outlet is to be without, as in "no credit
    // block".
    restaurant_testing::edit_bootstrap(conn, s.clock().now(),
                                       {{"features", features}, {"credit", credit}, {"approvals", approvals}});
    return {};
  });
  // A failed ASSERT leaves this helper but not the test that called it, which goes on with the
  // outlet as it is.
  ASSERT_TRUE(done) << done.error();
}

// None stands for an open gate, so one optional per gate holds the whole expectation.
std::optional<ErrorCode> refusal(const RestResult<pos_core::repo::profile::Profile>& r) {
  return r ? std::nullopt : std::optional(r.error().kind);
}

TEST(HouseAccountGates, RefusalsAndSnapshotFlags) {
  // The switches are on in several spellings (true, "1", -1, and " true " with blanks) that must
  // all count as on.
  constexpr const char* kAll = R"({"restaurant_credit":true,"till_new_customer":"1","credit_terms":-1})";
  constexpr const char* kOn = R"({"enabled":" true ","new_customer_facility":1})";
  constexpr const char* kCreditAndSale = R"({"approver_roles":["POS Manager"],"required":["credit_sale",)"
                                         R"("credit_over_limit"]})";
  struct Case {
    const char* what;
    bool stored;
    const char* features;
    const char* credit;
    const char* approvals;
    std::optional<ErrorCode> credit_gate, terms_gate, new_customer_gate;
    const char* snapshot;  // the credit flags of the snapshot's profile
  };
  using E = ErrorCode;
  // "TRUE" in capitals is expected to count as off. With credit off the three gates answer
  // CreditOff even where the terms and new-customer switches are on. A missing approvals section
  // still asks for over-the-limit approval, while an empty `required` list asks for none.
  const Case cases[] = {
      {"no outlet", false, kAll, kOn, nullptr, E::NotConfigured, E::NotConfigured, E::NotConfigured, nullptr},
      {"everything on", true, kAll, kOn, kCreditAndSale, std::nullopt, std::nullopt, std::nullopt,
       R"(true ["credit_over_limit","credit_sale"] true true true)"},
      {"no approvals section: over the limit only", true, kAll, R"({"enabled":"1"})", nullptr, std::nullopt,
       std::nullopt, std::nullopt, R"(true ["credit_over_limit"] true false true)"},
      {"selling on account off", true, kAll, R"({"enabled":"TRUE","new_customer_facility":1})", kCreditAndSale,
       E::CreditOff, E::CreditOff, E::CreditOff, "false [] false false false"},
      {"no credit block", true, kAll, nullptr, nullptr, E::CreditOff, E::CreditOff, E::CreditOff,
       "false [] false false false"},
      {"restaurant feature off", true, R"({"till_new_customer":1,"credit_terms":1})", kOn, nullptr, E::CreditOff,
       E::CreditOff, E::CreditOff, "false [] false false false"},
      {"terms and new customers off", true, R"({"restaurant_credit":1})", kOn, R"({"required":[]})", std::nullopt,
       E::Validation, E::NewCustomerOff, "true [] false false false"},
      {"new customers without the facility", true, R"({"restaurant_credit":1,"till_new_customer":1})",
       R"({"enabled":1})", R"({"required":["credit_sale"]})", std::nullopt, E::Validation, std::nullopt,
       R"(true ["credit_sale"] true false false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::Service s;
    restore_outlet(s, c.stored, c.features, c.credit, c.approvals);
    auto& r = s.restaurant();
    EXPECT_EQ(refusal(credit_profile(r)), c.credit_gate);
    EXPECT_EQ(refusal(terms_profile(r)), c.terms_gate);
    EXPECT_EQ(refusal(new_customer_profile(r)), c.new_customer_gate);
    if (c.terms_gate == E::Validation) {
      EXPECT_EQ(terms_profile(r).error().message, "Enabling a House Account is not available at this outlet");
    }
    if (c.credit_gate == E::CreditOff) {
      EXPECT_EQ(credit_profile(r).error().message, "House Account is not switched on for this outlet");
    }
    // Without an outlet there are no flags to compare, so the case ends here.
    if (!c.snapshot) continue;
    auto snap = r.outlet_snapshot();
    ASSERT_TRUE(snap) << snap.error();
    const json::Value& p = *snap->find("profile");
    std::string flags;
    // The order of these keys is the order of the flags in the cases' `snapshot` texts.
    for (const char* key : {"creditOn", "creditApprovals", "newCustomerOn", "newCustomerFacility", "creditTermsOn"})
      flags += (flags.empty() ? "" : " ") + json::to_string(*p.find(key));
    EXPECT_EQ(flags, c.snapshot);
  }
}

}  // namespace
}  // namespace restaurant_core::service
