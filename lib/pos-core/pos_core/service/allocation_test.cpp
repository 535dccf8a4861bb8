/*
 * Checks plan_allocation with a table of payments over small bill lists, all in minor units. Each
 * case is run on its own and its whole plan is compared with the wanted one. A second check then
 * adds the rows and the advance up to the amount paid.
 */
#include "pos_core/service/allocation.hpp"

#include <gtest/gtest.h>

namespace pos_core::service::allocation {
namespace {

using types::PlannedAllocation;
using Rows = std::vector<types::PlannedAllocationRow>;
using Keys = std::vector<std::string>;

TEST(PlanAllocation, Cases) {
  const std::vector<OpenBill> ab = {{"A", 3000}, {"B", 5000}};
  const std::vector<OpenBill> abc = {{"A", 1000}, {"B", 1000}, {"C", 1000}};
  // P owes 0 and N owes -5, so neither counts as open, whether ticked or not.
  const std::vector<OpenBill> with_paid = {{"P", 0}, {"N", -5}, {"A", 3000}};
  struct Case {
    const char* what;
    std::int64_t amount;
    const std::vector<OpenBill>* bills;
    std::optional<Keys> ticked;
    PlannedAllocation want;
  };
  // A wanted row reads key, paid, still owed; after the rows come the advance and the skipped
  // keys. Ticking B then A with 6000 pays B's 5000 in full and leaves 1000 for A, which still owes
  // 2000.
  const Case cases[] = {
      {"oldest first", 6000, &ab, std::nullopt, {Rows{{"A", 3000, 0}, {"B", 3000, 2000}}, 0, {}}},
      {"an empty tick list is none", 6000, &ab, Keys{}, {Rows{{"A", 3000, 0}, {"B", 3000, 2000}}, 0, {}}},
      {"more than all bills", 9000, &ab, std::nullopt, {Rows{{"A", 3000, 0}, {"B", 5000, 0}}, 1000, {}}},
      {"ticked B then A", 6000, &ab, Keys{"B", "A"}, {Rows{{"B", 5000, 0}, {"A", 1000, 2000}}, 0, {}}},
      {"unknown and repeated ticks", 2000, &ab, Keys{"X", "B", "X", "B"},
       {Rows{{"B", 2000, 3000}}, 0, {"X"}}},
      {"ticked bills paid off, the rest an advance", 4000, &ab, Keys{"A"}, {Rows{{"A", 3000, 0}}, 1000, {}}},
      {"a bill owing nothing is skipped when ticked", 500, &with_paid, Keys{"P", "N", "A"},
       {Rows{{"A", 500, 2500}}, 0, {"P", "N"}}},
      {"nothing owing is never paid", 500, &with_paid, std::nullopt, {Rows{{"A", 500, 2500}}, 0, {}}},
      {"zero", 0, &ab, std::nullopt, {{}, 0, {}}},
      {"negative", -10, &ab, Keys{"A"}, {{}, 0, {}}},
      {"money runs out on the second of three", 1500, &abc, std::nullopt,
       {Rows{{"A", 1000, 0}, {"B", 500, 500}}, 0, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = plan_allocation(c.amount, *c.bills, c.ticked);
    EXPECT_EQ(plan, c.want);
    // Zero and negative amounts are left out: for -10 the plan is empty and its sum of 0 would not
    // match.
    if (c.amount > 0) {
      std::int64_t sum = plan.advance_minor;
      for (const auto& r : plan.rows) sum += r.allocated_minor;
      EXPECT_EQ(sum, c.amount);
    }
  }
}

}  // namespace
}  // namespace pos_core::service::allocation
