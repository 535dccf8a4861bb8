/*
 * Splits a quantity into equal shares by exact decimal arithmetic, either as whole numbers or
 * truncated at a precision. The checks run from the number of shares to the quantity to the unit's
 * rule, and the first that fails decides the code and sentence returned.
 */
#include "restaurant_core/shares.hpp"

#include "pos_core/base/money.hpp"

namespace restaurant_core::shares {

using pos_core::Decimal;

namespace {

std::unexpected<ShareError> refuse(int code, std::string message) {
  return std::unexpected(ShareError{code, std::move(message)});
}

std::string plain(const Decimal& d) { return pos_core::money::fmt_plain(d); }

}  // namespace

std::expected<std::vector<Decimal>, ShareError> share_quantities(const Decimal& qty, std::uint32_t n,
                                                                 std::uint32_t decimals, bool whole_only,
                                                                 std::optional<std::string_view> unit) {
  if (n < 2 || n > 20) return refuse(2, "a line is shared by 2 to 20 bills");
  if (!qty.is_positive()) return refuse(1, "only a line with a positive quantity can be shared");
  const Decimal count(n);
  if (whole_only) {
    if (qty.is_integer()) {
      auto quotient = Decimal::checked_div(qty, count);
      // 3 by 3 gives 1 and passes; 3 by 2 gives 1.5 and falls through to the refusal, as does a
      // fractional quantity.
      if (quotient && quotient->is_integer())
        return std::vector<Decimal>(n, quotient->round_dp(0).rescale(0));
    }
    std::string label = unit ? "UOM " + std::string(*unit) : "The UOM";
    return refuse(0, label + " allows whole numbers only, so a quantity of " + plain(qty) +
                         " cannot be shared equally by " + std::to_string(n) +
                         " bills. Sell the item in a fractional UOM such as Portion to share one dish between bills.");
  }
  if (qty.round_dp(decimals, pos_core::Rounding::TowardZero) != qty)
    return refuse(1, "quantity " + plain(qty) + " has more than " + std::to_string(decimals) + " decimals");
  auto quotient = Decimal::checked_div(qty, count);
  // A failed division leaves zero here, so the check below refuses it as too small.
  Decimal each = quotient ? quotient->round_dp(decimals, pos_core::Rounding::TowardZero).rescale(decimals) : Decimal{};
  if (!each.is_positive())
    return refuse(1, "a quantity of " + plain(qty) + " is too small to share by " + std::to_string(n) + " bills");
  std::vector<Decimal> out(n - 1, each);
  // Subtracting keeps the sum exact: 2 by 3 at three decimals gives 0.666 twice, then 2 - 1.332 =
  // 0.668.
  out.push_back(qty - each * Decimal(n - 1));
  return out;
}

}  // namespace restaurant_core::shares
