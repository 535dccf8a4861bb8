/*
 * Divides an order line's quantity among the bills of a split, then divides its money and finds a
 * rate for each share. A caller takes the quantities from share_quantities and hands them, in the
 * same order, to price_shares, which fixes the line total and passes it to price_amount. That
 * function gives each share an amount, asks rate_for_amount for a rate that reproduces it after
 * rounding, and moves small sums between two shares where no rate exists. Nothing is kept between
 * calls, and failures come back as values.
 */
#include "restaurant_core/bill/shares.hpp"

#include "pos_core/base/money.hpp"

namespace restaurant_core::shares {

using pos_core::Decimal;

namespace {

std::unexpected<ShareError> refuse(int code, std::string message) {
  return std::unexpected(ShareError{code, std::move(message)});
}

// Gives the smallest step at a number of places by repeated division: 2 places give 0.01, and 0
// places give 1.
Decimal pow10_neg(std::uint32_t places) {
  Decimal unit(1);
  for (std::uint32_t i = 0; i < places; ++i) unit = unit / Decimal(10);
  return unit;
}

}  // namespace

Decimal round(const Decimal& value, std::uint32_t places) {
  // money::round never gives a negative zero; rescale only appends zeros.
  return pos_core::money::round(value, places).rescale(places);
}

std::string plain(const Decimal& value) { return pos_core::money::fmt_plain(value); }

std::expected<std::vector<Decimal>, ShareError> share_quantities(const Decimal& qty, std::uint32_t n,
                                                                 std::uint32_t decimals, bool whole_only,
                                                                 std::optional<std::string_view> unit) {
  // The count is checked before anything is divided, so n - 1 below is at least 1.
  if (n < 2 || n > 20) return refuse(2, "a line is shared by 2 to 20 bills");
  if (!qty.is_positive()) return refuse(1, "only a line with a positive quantity can be shared");
  const Decimal count(n);
  if (whole_only) {
    if (qty.is_integer()) {
      // A failed division falls through to the same refusal as an uneven one: 3 by 3 gives 1 each,
      // while 3 by 2 gives 1.5 and is refused.
      auto quotient = Decimal::checked_div(qty, count);
      if (quotient && quotient->is_integer())
        return std::vector<Decimal>(n, quotient->round_dp(0).rescale(0));
    }
    std::string label = unit ? "UOM " + std::string(*unit) : "The UOM";
    return refuse(0, label + " allows whole numbers only, so a quantity of " + plain(qty) +
                         " cannot be shared equally by " + std::to_string(n) +
                         " bills. Sell the item in a fractional UOM such as Portion to share one dish between bills.");
  }
  // Truncating changes the value only when a nonzero digit lies beyond the limit, so 1.500 passes
  // at 2 decimals while 1.2345 fails at 3.
  if (qty.round_dp(decimals, pos_core::Rounding::TowardZero) != qty)
    return refuse(1, "quantity " + plain(qty) + " has more than " + std::to_string(decimals) + " decimals");
  auto quotient = Decimal::checked_div(qty, count);
  // Truncation keeps the last share the largest: 2 by 3 gives 0.666, 0.666 and 0.668, where
  // rounding to nearest would leave 0.666 after two of 0.667. A failed division becomes zero and
  // is refused next.
  Decimal each = quotient ? quotient->round_dp(decimals, pos_core::Rounding::TowardZero).rescale(decimals) : Decimal{};
  if (!each.is_positive())
    return refuse(1, "a quantity of " + plain(qty) + " is too small to share by " + std::to_string(n) + " bills");
  std::vector<Decimal> out(n - 1, each);
  // Subtracting from the original quantity, instead of dividing again, makes the shares add up
  // exactly.
  out.push_back(qty - each * Decimal(n - 1));
  return out;
}

std::optional<Decimal> rate_for_amount(const Decimal& amount, const Decimal& qty, std::uint32_t money_precision,
                                       std::uint32_t rate_precision) {
  if (!qty.is_positive()) return std::nullopt;
  auto quotient = Decimal::checked_div(amount, qty);
  if (!quotient) return std::nullopt;
  // The rounded quotient is the natural rate, but rounding it can shift the product, so it is only
  // the starting point of the search.
  const Decimal base = round(*quotient, rate_precision);
  const Decimal unit = pow10_neg(rate_precision);
  const Decimal target = round(amount, money_precision);
  auto fits = [&](const Decimal& c) {
    auto product = Decimal::checked_mul(c, qty);
    return product && round(*product, money_precision) == target;
  };
  if (fits(base)) return base;
  Decimal step = unit;
  // Tries rates outward from the base, the higher one first at each distance, so the closest fit
  // wins. The search ends after 1000 steps, which at 2 rate places is 10.00 either way.
  for (int b = 1; b <= 1000; ++b, step += unit) {
    const Decimal up = base + step;
    if (fits(up)) return round(up, rate_precision);
    const Decimal down = base - step;
    if (!down.is_negative() && fits(down)) return round(down, rate_precision);
  }
  return std::nullopt;
}

std::expected<std::vector<PricedShare>, ShareError> price_shares(const Decimal& qty, const Decimal& rate,
                                                                 const std::vector<Decimal>& share_qtys,
                                                                 std::uint32_t money_precision,
                                                                 std::uint32_t rate_precision) {
  auto product = Decimal::checked_mul(qty, rate);
  if (!product) return refuse(2, "No rate prices a share of " + plain(qty) + " exactly");
  return price_amount(qty, round(*product, money_precision), share_qtys, money_precision, rate_precision);
}

std::expected<std::vector<PricedShare>, ShareError> price_amount(const Decimal& qty, const Decimal& total,
                                                                 const std::vector<Decimal>& share_qtys,
                                                                 std::uint32_t money_precision,
                                                                 std::uint32_t rate_precision) {
  const std::size_t k = share_qtys.size();
  // An empty list must stop here: k is a divisor below, and k - 1 would wrap around.
  if (k == 0) return refuse(2, "a line is shared by 2 to 20 bills");
  const Decimal each = round(total / Decimal(static_cast<std::uint64_t>(k)), money_precision);
  std::vector<Decimal> amounts(k, each);
  // The last share absorbs what rounding left over: 10.000 by three gives 3.333, 3.333 and 3.334.
  amounts[k - 1] = round(total - each * Decimal(static_cast<std::uint64_t>(k - 1)), money_precision);
  std::vector<std::optional<Decimal>> rates(k);
  for (std::size_t j = 0; j < k; ++j) rates[j] = rate_for_amount(amounts[j], share_qtys[j], money_precision, rate_precision);

  const Decimal unit = pow10_neg(money_precision);
  for (std::size_t e = 0; e < k; ++e) {
    if (rates[e]) continue;
    // The partner is the last share, or the first when the last itself lacks a rate.
    const std::size_t f = e == k - 1 ? 0 : k - 1;
    bool repaired = false;
    for (int g = 1; g <= 20 && !repaired; ++g) {
      for (int sign : {1, -1}) {
        // Adding d to one share and taking it from the other leaves the total unchanged. Small
        // moves come first, and a gain for the share without a rate is tried before a loss.
        const Decimal d = Decimal(static_cast<std::int64_t>(sign * g)) * unit;
        const Decimal new_e = amounts[e] + d;
        const Decimal new_f = amounts[f] - d;
        if (new_e.is_negative() || new_f.is_negative()) continue;
        auto rate_e = rate_for_amount(new_e, share_qtys[e], money_precision, rate_precision);
        if (!rate_e) continue;
        auto rate_f = rate_for_amount(new_f, share_qtys[f], money_precision, rate_precision);
        if (!rate_f) continue;
        // Both amounts and both rates change together, and only once both rates are found, so a
        // share priced earlier keeps a matching rate even when it serves as the partner.
        amounts[e] = round(new_e, money_precision);
        amounts[f] = round(new_f, money_precision);
        rates[e] = rate_e;
        rates[f] = rate_f;
        repaired = true;
        break;
      }
    }
    if (!repaired) return refuse(2, "No rate prices a share of " + plain(qty) + " exactly");
  }
  std::vector<PricedShare> out;
  out.reserve(k);
  for (std::size_t j = 0; j < k; ++j) out.push_back(PricedShare{share_qtys[j], *rates[j], amounts[j]});
  return out;
}

}  // namespace restaurant_core::shares
