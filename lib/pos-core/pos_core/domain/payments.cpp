/*
 * Settles a sale in stages: check the tenders, add them up, share out the payable in two passes,
 * then judge shortfall and change. `applied` runs parallel to the tenders by index, which lets the
 * filling order differ from the order of the result.
 */
#include "pos_core/domain/payments.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "pos_core/base/money.hpp"

namespace pos_core::domain {

Result<AppliedPayments> apply_payments(const Decimal& payable, std::span<const Tender> tenders,
                                       const types::CurrencyView& currency) {
  if (payable.is_negative()) return error::fail(error::validation("payable must not be negative for a sale"));

  // The views point into the caller's tenders, which outlive the set. No reference and an empty
  // reference are different keys.
  std::set<std::pair<std::string_view, std::optional<std::string_view>>> seen;
  for (const Tender& t : tenders) {
    if (t.amount.is_negative()) return error::fail(error::validation(t.mode + ": amount must not be negative"));
    const std::optional<std::string_view> reference =
        t.reference ? std::optional<std::string_view>(*t.reference) : std::nullopt;
    if (!seen.insert({t.mode, reference}).second) return error::fail(error::validation(t.mode + " entered twice"));
  }

  // Typed amounts are each within range, but their sum need not be.
  Decimal tendered;
  Decimal cash_tendered;
  bool any_cash = false;
  for (const Tender& t : tenders) {
    auto sum = Decimal::checked_add(tendered, t.amount);
    if (!sum) return error::fail(error::validation("amount out of range"));
    tendered = *sum;
    if (t.cash && !t.amount.is_zero()) {
      any_cash = true;
      cash_tendered += t.amount;  // never more than `tendered`
    }
  }

  std::vector<Decimal> applied(tenders.size());
  Decimal due = payable;
  // With 50 payable, cash 100 and then card 30, the card pass applies 30 and leaves 20 due; the
  // cash pass applies 20, so `applied` is {20, 30}.
  for (const bool cash_pass : {false, true}) {
    for (std::size_t i = 0; i < tenders.size(); ++i) {
      const Tender& t = tenders[i];
      if (t.cash != cash_pass || t.amount.is_zero()) continue;
      applied[i] = std::min(t.amount, due);
      due -= applied[i];
    }
  }
  if (due.is_positive()) {
    return error::fail(error::validation("Payment is short by " + money::format_money(due, currency)));
  }

  // No shortfall, so the tenders cover the payable and the change is >= 0.
  const Decimal change = tendered - payable;
  if (change.is_positive()) {
    if (!any_cash) return error::fail(error::validation("Change can only be given when paying with cash"));
    // Card 60 and cash 5 on 50 give 15 change, more than the 5 in cash, so the rest would have to
    // be paid out of the card.
    if (change > cash_tendered) {
      return error::fail(error::validation("Non-cash payments cannot exceed the amount due"));
    }
  }

  AppliedPayments out;
  for (std::size_t i = 0; i < tenders.size(); ++i) {
    // Tests what was handed over, not what was applied: cash 10 on a payable of 0 stays listed
    // with 0 applied, since the change comes out of it.
    if (tenders[i].amount.is_zero()) continue;
    out.payments.push_back(AppliedPayment{tenders[i].mode, applied[i], tenders[i].amount, tenders[i].reference});
  }
  out.change = change.is_positive() ? change : Decimal();
  return out;
}

}  // namespace pos_core::domain
