/*
 * Checks the approval rules in three layers: the decision for each policy and context, the exact
 * subject texts, and the gate that matches needed approvals to supplied ones. The layers depend on
 * one another, since the gate compares subjects as plain text and a changed format would stop an
 * approval from matching. The small builders at the top dereference their results unchecked, so
 * they must be given valid decimals.
 */
#include "pos_core/service/price_gate.hpp"

#include <gtest/gtest.h>

#include "pos_core/service/approval_subjects.hpp"

namespace pos_core::service::approvals {
namespace {

Decimal dec(std::string_view s) { return *Decimal::from_text(s); }

// Leaving out max gives a policy without a maximum, which is different from a maximum of zero.
ApprovalPolicy policy(std::set<ApprovalAction> required, std::optional<std::string_view> max = std::nullopt) {
  ApprovalPolicy p;
  p.required = std::move(required);
  if (max) p.max_discount_percent = dec(*max);
  return p;
}

// The rate right is fixed to false here, as discount decisions do not look at it.
ApprovalCtx pct(std::string_view percent, bool discount_allowed = true) {
  return *ApprovalCtx::percent(discount_allowed, false, dec(percent));
}

TEST(ApprovalDecisions, FollowThePolicyAndTheProfile) {
  using A = ApprovalAction;
  const auto needs = Decision::needs_approval();
  const auto ok = Decision::allowed();
  struct Case {
    const char* what;
    ApprovalPolicy policy;
    ApprovalAction action;
    ApprovalCtx ctx;
    Decision want;
  };
  // The fields are discount, base, discount right, rate right. The two contexts differ only in the
  // last, the one field a price change depends on.
  const ApprovalCtx rate_allowed{0, 0, false, true};
  const ApprovalCtx rate_refused{0, 0, false, false};
  // The expected decisions include the refusal text. For "10.50" the maximum normalises to 105
  // with one decimal place, so 11% gives 11,000,000 x 100 x 10 against 100,000,000 x 105 and is
  // over, and the message prints 10.5. With a zero base, 1 x 100 exceeds 0 x 50. The long maximum
  // has a 21-digit coefficient, which counts as over before any product is formed.
  const std::vector<Case> cases = {
      {"rate change allowed by the profile", policy({A::PriceChange}), A::PriceChange, rate_allowed, ok},
      {"rate change listed", policy({A::PriceChange}), A::PriceChange, rate_refused, needs},
      {"rate change not listed", policy({}), A::PriceChange, rate_refused, Decision::refused("Rate change not allowed")},
      {"zero discount without the right", policy({}), A::DiscountOverLimit, pct("0", false), ok},
      {"discount without the right, listed", policy({A::DiscountOverLimit}), A::DiscountOverLimit, pct("5", false), needs},
      {"discount without the right", policy({}), A::DiscountOverLimit, pct("5", false),
       Decision::refused("Discount not allowed")},
      {"no maximum", policy({}), A::DiscountOverLimit, pct("99"), ok},
      {"exactly the maximum", policy({}, "10"), A::DiscountOverLimit, pct("10"), ok},
      {"just above, listed", policy({A::DiscountOverLimit}, "10"), A::DiscountOverLimit, pct("10.000001"), needs},
      {"just above", policy({}, "10"), A::DiscountOverLimit, pct("10.000001"),
       Decision::refused("A discount above 10% is not allowed")},
      {"maximum written plainly", policy({}, "10.50"), A::DiscountOverLimit, pct("11"),
       Decision::refused("A discount above 10.5% is not allowed")},
      {"zero base", policy({}, "50"), A::DiscountOverLimit, ApprovalCtx{1, 0, true, false},
       Decision::refused("A discount above 50% is not allowed")},
      {"overflowing products count as over", policy({}, "99.9999999999999999999"), A::DiscountOverLimit,
       ApprovalCtx{INT64_MAX, INT64_MAX, true, false},
       Decision::refused("A discount above 99.9999999999999999999% is not allowed")},
      {"credit facility with an empty policy", policy({}), A::CreditFacility, {}, needs},
      {"other listed", policy({A::NoSale}), A::NoSale, {}, needs},
      {"other not listed", policy({}), A::LineVoid, {}, ok},
  };
  for (const Case& c : cases) EXPECT_EQ(decide(c.policy, c.action, c.ctx), c.want) << c.what;
}

TEST(ApprovalSubjects, AreFixedTexts) {
  types::CartInput cart;
  cart.lines.resize(3);
  cart.lines[0].discount_percentage = "10";
  cart.lines[1].discount_percentage = " 0.00 ";
  cart.lines[2].discount_percentage = "2.50";
  cart.discount = types::BillDiscount{types::BillDiscountKind::Percentage, "5"};
  types::CartInput amount = cart;
  // An amount is written without a percent sign, and the total it is taken from is added only when
  // one is passed.
  amount.discount = types::BillDiscount{types::BillDiscountKind::Amount, "7.50"};
  types::ReturnSource server;
  // Both names are filled in, so the expected text shows that a return from the server is named by
  // its trimmed erp_name and not by local_id.
  server.from_server = true;
  server.erp_name = " SINV-9 ";
  server.local_id = "L1";
  types::ReturnSource local;
  local.local_id = "L1";
  struct Case {
    std::string got;
    std::string want;
  };
  // Approvals are matched on these texts, so spacing and number form matter. Decimals lose
  // trailing zeros, the phone number keeps only its digits, credit trims the customer while
  // credit_terms keeps its spaces, and absent terms are written as "-".
  const std::vector<Case> cases = {
      {subject::plain(" 5.500 "), "5.5"},
      {subject::plain("0.00"), "0"},
      {subject::plain(" abc "), "abc"},
      {subject::line_rate(3, dec("12.50")), "line 3 rate 12.5"},
      {subject::discounts_of(cart, std::nullopt), "line 1 10%, line 3 2.5%, bill 5%"},
      {subject::discounts_of(amount, std::nullopt), "line 1 10%, line 3 2.5%, bill 7.5"},
      {subject::discounts_of(amount, dec("120.00")), "line 1 10%, line 3 2.5%, bill 7.5 of 120"},
      {subject::discounts_of(types::CartInput{}, std::nullopt), ""},
      {subject::credit(" CUST-1 ", dec("250.00")), "credit CUST-1 250"},
      {subject::new_customer(" Sara ", "+966 (50) 123-45"), "new_customer:Sara|9665012345"},
      {subject::credit_terms(" C ", dec("500.0"), 30u), "credit_terms: C |500|30"},
      {subject::credit_terms("C", std::nullopt, std::nullopt), "credit_terms:C|-|-"},
      {subject::invoice(server), "invoice SINV-9"},
      {subject::invoice(local), "invoice L1"},
      {subject::invoice(types::ReturnSource{}), "invoice "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PriceGates, SettleDecisionsAgainstTheSuppliedApprovals) {
  const Approval rate{ApprovalAction::PriceChange, "line 1 rate 4", "omar", "t"};
  const Approval other{ApprovalAction::PriceChange, "line 2 rate 4", "omar", "t"};
  const std::vector<Approval> supplied{other, rate};
  PriceGate gate(policy({ApprovalAction::PriceChange, ApprovalAction::DiscountOverLimit}, "10"), supplied, {});
  const ApprovalCtx no_rate_right{0, 0, true, false};
  // The expected answer is a success with no refusal text inside.
  const GateAnswer go = std::optional<std::string>{};
  // The same action and subject twice uses one approval once.
  EXPECT_EQ(gate.check(no_rate_right, "line 1 rate 4"), go);
  EXPECT_EQ(gate.check(no_rate_right, "line 1 rate 4"), go);
  EXPECT_EQ(gate.used(), std::vector<Approval>{rate});
  EXPECT_EQ(gate.check(no_rate_right, "line 3 rate 4").error(),
            error::make(ErrorKind::ApprovalRequired, "price_change@line 3 rate 4"));
  // A discount over the limit is only noted, then settled once for the cart.
  EXPECT_EQ(gate.discount(pct("15")), go);
  EXPECT_TRUE(gate.discount_pending());
  // The gate was made with an empty cart, so the text to settle against is set by hand. It may
  // change until settle_discounts reads it.
  gate.set_discounts("line 1 15%");
  EXPECT_EQ(gate.settle_discounts().error(),
            error::make(ErrorKind::ApprovalRequired, "discount_over_limit@line 1 15%"));

  const std::vector<Approval> none;
  PriceGate empty(policy({ApprovalAction::PriceChange}), none, {});
  // This tests the Result itself: false means the approval error, not an answer without refusal
  // text.
  EXPECT_FALSE(empty.check(no_rate_right, "line 1 rate 4"));
  // No discount was noted, so settling succeeds although no approvals were supplied.
  EXPECT_TRUE(empty.settle_discounts());
  const std::vector<Approval> cover{{ApprovalAction::DiscountOverLimit, "line 1 15%", "omar", "t"}};
  PriceGate covered(policy({ApprovalAction::DiscountOverLimit}, "10"), cover, {});
  covered.set_discounts("line 1 15%");
  // 15% is over the maximum of 10 and the action is listed, so this call notes the need and
  // settling then finds the approval and records it as used.
  ASSERT_TRUE(covered.discount(pct("15")));
  EXPECT_TRUE(covered.settle_discounts());
  EXPECT_EQ(covered.used(), cover);
}

}  // namespace
}  // namespace pos_core::service::approvals
