/*
 * Tests the rules for credit terms and for the approval that covers them, using plain values and
 * no database. A table sends each typed limit and day count through parse_terms and then
 * check_limit_precision, and folds the outcome into one text: the terms, or the refusal. The
 * second test varies the subject asked for, then the approval itself, to see when enable_fits
 * turns false.
 */
#include "pos_core/service/customers/enable.hpp"

#include <gtest/gtest.h>

namespace pos_core::service::customers {
namespace {

TEST(CreditTermsRules, LimitAndDaysAsTypedAndTheirPrecision) {
  struct Case {
    const char* what;
    std::optional<std::string_view> limit;
    std::optional<std::uint32_t> days;
    std::int64_t precision;
    std::string answer;  // "<limit or -> <days or ->", or the refusal
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, 2, "- -"},
      {"spaces only: no limit", "   ", 30, 2, "- 30"},
      {"minus zero is zero", "-0.00", 0, 2, "0 0"},
      {"365 days", "500.00", 365, 2, "500 365"},
      {"366 days", "500.00", 366, 2, "Credit days must be between 0 and 365"},
      {"negative", "-1", std::nullopt, 2, "Credit limit cannot be negative"},
      {"a thousands separator", "1,000", std::nullopt, 2, "Credit limit: invalid number \"1,000\""},
      {"three decimals at 2", "12.345", std::nullopt, 2, "Credit limit: more than 2 decimals"},
      {"trailing zeros do not count", "12.340", std::nullopt, 2, "12.34 -"},
      {"three decimals at 3", "1.125", std::nullopt, 3, "1.125 -"},
      {"four decimals at 3", "1.1255", std::nullopt, 3, "Credit limit: more than 3 decimals"},
      {"a precision above 6 allows 6", "1.1234567", std::nullopt, 9, "Credit limit: more than 6 decimals"},
      {"six at a precision above 6", "1.123456", std::nullopt, 9, "1.123456 -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto terms = parse_terms(c.limit, c.days);
    std::string got;
    // Precision is checked only on terms that parsed: "1,000" stops at the parse refusal, while
    // "12.345" parses and is refused by the precision of 2.
    if (!terms) {
      got = terms.error().message;
    } else if (auto fits = check_limit_precision(c.precision, *terms); !fits) {
      got = fits.error().message;
    } else {
      // Normalizing makes "500.00" read 500. An absent part shows as "-", which keeps no limit
      // apart from a limit of 0.
      got = (terms->limit ? terms->limit->normalize().to_string() : "-") + " " +
            (terms->days ? std::to_string(*terms->days) : "-");
    }
    EXPECT_EQ(got, c.answer);
  }
}

TEST(CreditTermsRules, AnApprovalFitsOnlyItsOwnSubject) {
  approvals::Approval a{approvals::ApprovalAction::CreditFacility, "credit_terms:CUST-7|500|30", "mgr", "t"};
  EXPECT_TRUE(enable_fits(a, "credit_terms:CUST-7|500|30"));
  EXPECT_FALSE(enable_fits(a, "credit_terms:CUST-7|600|30"));
  // An approval without a subject fits nothing, even when its action is right.
  a.subject.reset();
  EXPECT_FALSE(enable_fits(a, "credit_terms:CUST-7|500|30"));
  // The subject matches again here, so only the action can make the answer false.
  a = {approvals::ApprovalAction::CreditSale, "credit_terms:CUST-7|500|30", "mgr", "t"};
  EXPECT_FALSE(enable_fits(a, "credit_terms:CUST-7|500|30"));
}

}  // namespace
}  // namespace pos_core::service::customers
