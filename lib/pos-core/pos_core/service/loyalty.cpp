/*
 * Checks a redemption of loyalty points against a balance read earlier, and lowers such a balance
 * after a sale. validate_redemption works out the money value itself from points and conversion
 * factor; the amount sent along must only agree with it. Neither function changes its arguments:
 * one returns the accepted pair, the other a lowered copy for the caller to store.
 */
#include "pos_core/service/loyalty.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service::loyalty {

namespace {
std::unexpected<CoreError> refuse(std::string text) { return error::fail(error::validation(std::move(text))); }
}  // namespace

LoyaltyBalance LoyaltyBalance::after_redeeming(std::int64_t redeemed_points, const Decimal& redeemed_amount) const {
  LoyaltyBalance b = *this;
  // A negative count takes nothing, so it cannot add points. Redeeming 130 of 100 leaves 0.
  b.points = std::max<std::int64_t>(0, points - std::max<std::int64_t>(0, redeemed_points));
  auto left = Decimal::checked_sub(redeemable_amount, redeemed_amount);
  // A failed subtraction counts as nothing left, so the balance errs towards refusing a later
  // redemption.
  b.redeemable_amount = left && left->is_positive() ? *left : Decimal();
  return b;
}

Result<Redeemed> validate_redemption(const types::LoyaltyRedemption& redemption,
                                     const std::optional<LoyaltyBalance>& balance,
                                     std::optional<std::string_view> customer_local_id,
                                     std::optional<std::string_view> customer, const repo::profile::Profile& profile,
                                     const Decimal& bill_total, clock::Instant now) {
  const std::int64_t points = redemption.points;
  if (points < 1 || points > kMaxPoints) return refuse("Loyalty points must be a whole number above zero");
  if (!customer_local_id || !customer)
    return refuse("Loyalty points can only be redeemed for a customer known to the server");
  if (profile.bootstrap.profile.customer == *customer)
    return refuse("Loyalty points cannot be used for the walk-in customer");
  // A balance read exactly 600 seconds ago still passes. The null test comes first because the
  // other tests read through balance.
  if (!balance || balance->customer_local_id != *customer_local_id || balance->customer != *customer ||
      now - balance->read_at > kBalanceFreshFor)
    return refuse("Check the customer's loyalty points again before redeeming");
  if (!balance->loyalty_program) return refuse("This customer has no loyalty program");
  if (balance->points < points) return refuse(fmt::format("Only {} points are available", balance->points));
  const std::uint32_t p = sales::precision_of(profile);
  const auto currency = profile.currency_view();
  auto product = Decimal::checked_mul(Decimal(points), balance->conversion_factor);
  if (!product) return error::fail(error::validation("number out of range"));
  // With a factor of 0.012, 7 points give 0.084, which is 0.08 at two decimals; an amount of 0.09
  // is then refused.
  const Decimal worth = money::round(*product, p);
  const Decimal amount = TRY(money::parse_money(redemption.amount, "Loyalty amount", p));
  if (amount != worth)
    return refuse(fmt::format("{} points are worth {}, not {}", points, money::format_money(worth, currency),
                              money::format_money(amount, currency)));
  if (worth.is_zero()) return refuse("Too few points to redeem");
  if (worth > balance->redeemable_amount)
    return refuse(fmt::format("At most {} can be redeemed", money::format_money(balance->redeemable_amount, currency)));
  // A worth equal to the bill total passes, so points may pay the whole bill.
  if (worth > bill_total) return refuse("Loyalty amount is more than the bill total");
  return Redeemed{points, worth};
}

}  // namespace pos_core::service::loyalty
