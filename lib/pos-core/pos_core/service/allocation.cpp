/*
 * Splits one payment over open bills and returns the paid rows, the ticks that matched nothing and
 * the unspent rest. Open bills are filtered first, then chosen in ticked or given order, then paid
 * until the money runs out. The working lists point into the caller's vector and live only for the
 * call.
 */
#include "pos_core/service/allocation.hpp"

#include <algorithm>

namespace pos_core::service::allocation {

types::PlannedAllocation plan_allocation(std::int64_t amount_minor, const std::vector<OpenBill>& bills,
                                         const std::optional<std::vector<std::string>>& ticked) {
  std::vector<const OpenBill*> open;
  for (const auto& b : bills)
    if (b.outstanding_minor > 0) open.push_back(&b);

  types::PlannedAllocation plan;
  std::vector<const OpenBill*> chosen;
  if (ticked && !ticked->empty()) {
    for (const auto& key : *ticked) {
      const auto same_key = [&](const OpenBill* b) { return b->key == key; };
      if (std::any_of(chosen.begin(), chosen.end(), same_key)) continue;
      if (std::find(plan.skipped.begin(), plan.skipped.end(), key) != plan.skipped.end()) continue;
      auto bill = std::find_if(open.begin(), open.end(), same_key);
      if (bill != open.end())
        chosen.push_back(*bill);
      else
        plan.skipped.push_back(key);
    }
  } else {
    chosen = open;
  }

  std::int64_t left = std::max<std::int64_t>(amount_minor, 0);
  for (const OpenBill* bill : chosen) {
    // Stopping at 0 keeps out rows that pay nothing; a ticked open bill that is not reached gets
    // neither a row nor a place in skipped.
    if (left == 0) break;
    const std::int64_t paid = std::min(left, bill->outstanding_minor);
    plan.rows.push_back({bill->key, paid, bill->outstanding_minor - paid});
    left -= paid;
  }
  plan.advance_minor = left;
  return plan;
}

}  // namespace pos_core::service::allocation
