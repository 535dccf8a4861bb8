/*
 * Turns a payment amount into a plan over the customer's open bills: it gathers the bills, hands
 * their keys and outstanding amounts to the allocation, then puts the display numbers back on the
 * resulting rows.
 */
#include "pos_core/service/receipt_plan.hpp"

#include "pos_core/repo/open_invoice.hpp"
#include "pos_core/service/allocation.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service::receipts {

Result<std::optional<types::PlannedAllocation>> plan(db::Connection& conn, const repo::credit::CustomerKeys& keys,
                                                     std::int64_t amount_minor,
                                                     const std::vector<std::string>& ticked) {
  // The cached list is looked up only when nothing is ticked. Ticked keys lead to a plan even
  // without a list, and this exit comes before the profile is needed.
  if (ticked.empty() && !TRY(repo::open_invoice::head(conn, keys))) return std::optional<types::PlannedAllocation>{};
  const auto profile = TRY(require_profile(conn));
  const std::uint32_t precision = sales::precision_of(profile);
  const auto open = TRY(open_bills::work(conn, keys, precision, std::nullopt, true));
  std::vector<allocation::OpenBill> bills;
  bills.reserve(open.bills.size());
  for (const auto& b : open.bills) bills.push_back({b.key, b.outstanding_minor});
  // An empty selection is passed as none, so that it means no choice was made and not that no bill
  // may be paid.
  std::optional<std::vector<std::string>> chosen;
  if (!ticked.empty()) chosen = ticked;
  types::PlannedAllocation planned = allocation::plan_allocation(amount_minor, bills, chosen);
  // Each bill keeps the number the list shows for it, for the slip: the
  // list may no longer hold a bill once this payment clears it.
  for (auto& row : planned.rows)
    for (const auto& b : open.bills)
      if (b.key == row.key && b.offline_number && !b.offline_number->empty()) row.number = b.offline_number;
  return std::optional<types::PlannedAllocation>(std::move(planned));
}

}  // namespace pos_core::service::receipts
