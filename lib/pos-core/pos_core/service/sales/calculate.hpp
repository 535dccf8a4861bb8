// The arithmetic steps of a pricing run: the priced lines' amounts, taxes
// and totals through the sale's pricing configuration; the cashier's bill
// discount read, approved and checked; each line's own discount checked
// together with it against the outlet's maximum; the promotion and cashier
// bill discounts spread over the lines as new unit rates; and the line,
// promotion and bill discount totals.
//
// `bill_discount_amount` gives (amount, numerator, denominator), the share
// numerator / denominator of the bill the discount takes: a percentage is
// rounded half to even at p on the base; an amount is taken as typed. Its
// refusals: "Discount must not be negative", "Discount must be between 0 and
// 100%", the gate's ("Discount not allowed", "A discount above <max>% is not
// allowed"), "Discount is more than the bill total", and the money readers'.
//
// `apply_bill_discounts` runs after the transaction promotion: the combined
// check ("Line <n>: A discount above <max>% is not allowed", or a pending
// discount approval when the outlet lists discount_over_limit), the
// settlement of a pending discount approval, the spreading ("Line <n>: the
// discount is larger than the line", "Discount is more than the bill
// total"), and the totals. The bill discount total is measured on the
// rounded totals.
//
// Pure except for the gate; single-threaded within one run.
#pragma once

#include <optional>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/price_gate.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::service::sales {

struct Calculated {
  std::vector<domain::LineCalc> calcs;
  std::vector<std::vector<domain::LineCalc>> rows;
  domain::Totals totals;
};

Calculated calculate_rows(const domain::PricingConfig& config, const std::vector<PricedLine>& priced);
// calculate_rows, then every line's `amount` and `row_amounts` set from it.
Calculated calculate(const domain::PricingConfig& config, std::vector<PricedLine>& priced);

struct BillShare {
  Decimal amount;
  Decimal numerator;
  Decimal denominator = Decimal(1);
  bool operator==(const BillShare&) const = default;
};

Result<BillShare> bill_discount_amount(const std::optional<types::BillDiscount>& discount, const Decimal& base,
                                       const repo::profile::Profile& profile, approvals::PriceGate& gate);

struct DiscountTotals {
  Decimal bill_discount;
  Decimal line_discount;
  Decimal promotion_discount;
};

// `calc` is replaced by the calculation after spreading. `promotion` is the
// transaction rule's bill discount (zero for none) with what it applied.
Result<DiscountTotals> apply_bill_discounts(const domain::PricingConfig& config, const repo::profile::Profile& profile,
                                            approvals::PriceGate& gate, std::vector<PricedLine>& priced,
                                            Calculated& calc, const Decimal& promotion,
                                            const std::optional<types::AppliedPromotion>& applied,
                                            const std::optional<types::BillDiscount>& discount);

}  // namespace pos_core::service::sales
