/*
 * Turns priced lines into amounts and totals, then works the promotion's and the cashier's bill
 * discounts into the lines' unit rates. `calculate` has to run first, because
 * `apply_bill_discounts` reads the line amounts and the rounded total it left behind. That step
 * asks `bill_discount_amount` for the cashier's share and runs `calculate_rows` again once the new
 * rates are set. Priced lines, calculations and rates are matched by index throughout, so the
 * lines must keep their order between steps.
 */
#include "pos_core/service/sales/calculate.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/approval_subjects.hpp"

namespace pos_core::service::sales {

namespace {

using approvals::ApprovalAction;

// Entry i of both lists belongs to the same priced line.
struct Inputs {
  std::vector<domain::LineInput> lines;
  std::vector<std::vector<Decimal>> parts;
};

Inputs inputs_of(const std::vector<PricedLine>& priced) {
  Inputs in;
  in.lines.reserve(priced.size());
  in.parts.reserve(priced.size());
  for (const PricedLine& l : priced) {
    in.lines.push_back(l.input());
    in.parts.push_back(l.split());
  }
  return in;
}

// (100 - d) x (M - N) >= (100 - X) x M, exactly; a product that does not fit
// counts as over the limit.
bool within_limit(const Decimal& d, const BillShare& share, const Decimal& max) {
  // With a line discount of 10% and a bill share of 5 / 100, the left side is 90 x 95 = 8550: a
  // maximum of 14.5% gives 8550 and passes, 14% gives 8600 and does not. Multiplying out avoids a
  // division, whose rounding could tip a line that sits on the limit.
  auto left_factor = Decimal::checked_sub(share.denominator, share.numerator);
  if (!left_factor) return false;
  auto left = Decimal::checked_mul(Decimal(100) - d, *left_factor);
  auto right = Decimal::checked_mul(Decimal(100) - max, share.denominator);
  return left && right && *left >= *right;
}

}  // namespace

// Leaves the priced lines as they are, which lets `apply_bill_discounts` recalculate at new rates
// and still compare with the amounts from before.
Calculated calculate_rows(const domain::PricingConfig& config, const std::vector<PricedLine>& priced) {
  const Inputs in = inputs_of(priced);
  domain::SplitCalculation split = config.calculate_split(in.lines, in.parts);
  return Calculated{std::move(split.lines), std::move(split.parts), std::move(split.totals)};
}

Calculated calculate(const domain::PricingConfig& config, std::vector<PricedLine>& priced) {
  Calculated c = calculate_rows(config, priced);
  const std::size_t n = std::min({priced.size(), c.calcs.size(), c.rows.size()});
  for (std::size_t i = 0; i < n; ++i) {
    priced[i].amount = c.calcs[i].amount;
    // Cleared first so that a second run replaces the row amounts instead of adding to them.
    priced[i].row_amounts.clear();
    for (const domain::LineCalc& row : c.rows[i]) priced[i].row_amounts.push_back(row.amount);
  }
  return c;
}

Result<BillShare> bill_discount_amount(const std::optional<types::BillDiscount>& discount, const Decimal& base,
                                       const repo::profile::Profile& profile, approvals::PriceGate& gate) {
  if (!discount || text::is_blank(discount->value)) return BillShare{};
  const std::uint32_t p = precision_of(profile);
  const auto& settings = profile.bootstrap.profile;
  const std::string_view value = text::trim(discount->value);
  BillShare share;
  approvals::ApprovalCtx ctx;
  if (discount->kind == types::BillDiscountKind::Amount) {
    const Decimal amount = TRY(money::parse_money(value, "Discount", p));
    if (amount.is_negative()) return error::fail(error::validation("Discount must not be negative"));
    share = BillShare{amount, amount, base};
    if (!amount.is_zero()) {
      ctx.discount = TRY(money::to_minor(amount, p));
      // The base is raised to the amount when the amount is larger, so a discount of 120 on a bill
      // of 100 reaches the gate as 120 of 120. The refusal for exceeding the bill comes only after
      // the gate's answer.
      ctx.base = TRY(money::to_minor(std::max(base, amount), p));
      ctx.discount_allowed = settings.allow_discount_change;
      ctx.rate_change_allowed = settings.allow_rate_change;
    }
  } else {
    auto percent = money::parse(value, "Discount");
    if (!percent || percent->is_negative() || *percent > Decimal(100) || percent->normalize().scale() > 6)
      return error::fail(error::validation("Discount must be between 0 and 100%"));
    share = BillShare{money::round(base * *percent / Decimal(100), p), *percent, Decimal(100)};
    if (!share.amount.is_zero())
      ctx = TRY(approvals::ApprovalCtx::percent(settings.allow_discount_change, settings.allow_rate_change, *percent));
  }
  // A percentage can round away: 1% of 0.20 at two decimals is 0.002, so 0.00. Such a discount is
  // dropped without asking the gate.
  if (share.amount.is_zero()) return BillShare{};
  gate.set_discounts(approvals::subject::discounts_of(gate.cart(), base));
  if (auto refusal = TRY(gate.discount(ctx))) return error::fail(error::validation(std::move(*refusal)));
  if (share.amount > base) return error::fail(error::validation("Discount is more than the bill total"));
  return share;
}

Result<DiscountTotals> apply_bill_discounts(const domain::PricingConfig& config, const repo::profile::Profile& profile,
                                            approvals::PriceGate& gate, std::vector<PricedLine>& priced,
                                            Calculated& calc, const Decimal& promotion,
                                            const std::optional<types::AppliedPromotion>& applied,
                                            const std::optional<types::BillDiscount>& discount) {
  const std::uint32_t p = precision_of(profile);
  const Decimal rounded = calc.totals.rounded_total;
  // The cashier's discount is worked out on what the promotion leaves: with a rounded total of
  // 100.00 and a promotion of 10.00, 10% takes 9.00, and 19.00 is spread below.
  const BillShare share = TRY(bill_discount_amount(discount, rounded - promotion, profile, gate));

  // A line's own discount together with the bill's, against the maximum.
  const auto& max = gate.policy().max_discount_percent;
  if (!share.amount.is_zero() && max) {
    for (const PricedLine& l : priced) {
      if (l.is_free_item || l.promotion_priced || l.discount_percentage.is_zero()) continue;
      if (within_limit(l.discount_percentage, share, *max)) continue;
      if (gate.policy().needs(ApprovalAction::DiscountOverLimit)) {
        // Marked rather than refused, so the remaining lines are still checked and the outcome is
        // left to `settle_discounts` after the loop.
        gate.mark_discount_pending();
        continue;
      }
      return error::fail(error::validation(
          fmt::format("Line {}: A discount above {}% is not allowed", l.line_no, money::fmt_plain(*max))));
    }
  }
  // Runs with or without a bill discount, and before any rate is touched, so a refusal here leaves
  // `priced` and `calc` unchanged.
  TRY(gate.settle_discounts());

  const Decimal spread = promotion + share.amount;
  if (!spread.is_zero() && !priced.empty()) {
    const Inputs in = inputs_of(priced);
    // calc holds these lines at their own rates: the spread starts from it.
    auto rates = config.spread_bill_discount_split(in.lines, in.parts, spread, calc.calcs, rounded);
    if (!rates) {
      if (rates.error().kind == domain::BillDiscountError::Kind::OverLine && rates.error().line < priced.size())
        return error::fail(error::validation(
            fmt::format("Line {}: the discount is larger than the line", priced[rates.error().line].line_no)));
      return error::fail(error::validation("Discount is more than the bill total"));
    }
    const std::size_t n = std::min({priced.size(), rates->size(), calc.calcs.size()});
    // Only a line whose rate moved gets a `bill_rate`; its presence later picks the lines the
    // promotion is recorded on.
    for (std::size_t i = 0; i < n; ++i)
      if ((*rates)[i] != calc.calcs[i].rate) priced[i].bill_rate = (*rates)[i];
    calc = calculate_rows(config, priced);
    const std::size_t m = std::min(priced.size(), calc.calcs.size());
    // `amount` still holds the value from before the spread, so the difference is this line's
    // share of the bill discount.
    for (std::size_t i = 0; i < m; ++i) priced[i].bill_discount = priced[i].amount - calc.calcs[i].amount;
  }

  DiscountTotals t;
  t.bill_discount = rounded - calc.totals.rounded_total;
  if (promotion.is_positive() && applied) {
    for (PricedLine& l : priced)
      if (l.bill_rate) {
        l.pricing_rules.push_back(applied->rule);
        l.promotions.push_back(*applied);
      }
  }
  // The promotion counts for no more than the total really dropped: 10.00 that lowered it by 9.99
  // counts as 9.99, and a total that did not fall gives zero.
  const Decimal taken = std::max(t.bill_discount, Decimal());
  t.promotion_discount = std::min(promotion, taken);
  // These sums use the amounts from before the spread, so the bill discount is not counted again
  // as a line discount.
  for (const PricedLine& l : priced) {
    if (l.is_free_item)
      t.promotion_discount += domain::line_discount(l.qty, l.value_rate ? *l.value_rate : l.price_list_rate, l.amount, p);
    else if (l.promotion_priced)
      t.promotion_discount += domain::line_discount(l.qty, l.price_list_rate, l.amount, p);
    else
      t.line_discount += domain::line_discount(l.qty, l.price_list_rate, l.amount, p);
  }
  return t;
}

}  // namespace pos_core::service::sales
