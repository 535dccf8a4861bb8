/*
 * Runs the planner on a database prepared afresh for each case, covering the order of bills,
 * unsent payments, ticked bills and a customer never listed, and then the refusal without a
 * profile.
 */
#include "pos_core/service/receipt_plan.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tavelo_testing/credit_rows.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::service::receipts {
namespace {

using types::PlannedAllocation;
using namespace std::chrono_literals;

TEST(ReceiptPlan, SpreadOverTheCachedBillsLessUnsentPayments) {
  struct Case {
    const char* name;
    bool listed;           // the till has listed the customer's bills
    bool card_receipt;     // an unsent card payment of 1000 on account
    std::int64_t amount;
    std::vector<std::string> ticked;
    std::optional<PlannedAllocation> plan;
  };
  // A row holds the key, the amount applied and what stays open. In the first case 6000 clears
  // SINV-A's 3000 and puts 3000 on SINV-B, leaving 2000. With the card payment SINV-A has only
  // 2000 open, so SINV-B takes 4000 and keeps 1000. After the rows come the advance and the ticked
  // keys that are not open.
  const Case cases[] = {
      {"oldest first", true, false, 6000, {}, PlannedAllocation{{{"SINV-A", 3000, 0}, {"SINV-B", 3000, 2000}}, 0, {}}},
      {"an unsent card payment is taken off first", true, true, 6000, {},
       PlannedAllocation{{{"SINV-A", 2000, 0}, {"SINV-B", 4000, 1000}}, 0, {}}},
      {"ticked B, and one not open", true, false, 6000, {"SINV-B", "SINV-X"},
       PlannedAllocation{{{"SINV-B", 5000, 0}}, 1000, {"SINV-X"}}},
      {"never listed, nothing ticked: no plan", false, false, 6000, {}, std::nullopt},
      {"never listed, ticked: all of it is advance", false, false, 6000, {"SINV-A"},
       PlannedAllocation{{}, 6000, {"SINV-A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavelo_testing::CreditRows rows;
    tavelo_testing::cache_profile(rows.conn(), rows.now());
    if (c.listed) {
      rows.listed_head(8000, 60s);
      rows.listed_bill("SINV-A", "SINV-A", std::nullopt, 3000);
      rows.listed_bill("SINV-B", "SINV-B", std::nullopt, 5000);
    }
    if (c.card_receipt) rows.receipt("r-card", 1000, false);
    auto got = plan(rows.conn(), rows.keys(), c.amount, c.ticked);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.plan);
  }
}

TEST(ReceiptPlan, NeedsAProfileOnceThereIsSomethingToPlan) {
  tavelo_testing::CreditRows rows;
  // A cached list, even one with a zero total, gets past the early exit, so the missing profile is
  // reached.
  rows.listed_head(0, 60s);
  EXPECT_EQ(plan(rows.conn(), rows.keys(), 100, {}).error(),
            error::not_configured("POS Profile has not been downloaded yet"));
}

}  // namespace
}  // namespace pos_core::service::receipts
