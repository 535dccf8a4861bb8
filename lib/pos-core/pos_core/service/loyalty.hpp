// Loyalty points redeemed on a sale.
//
// The till redeems only against a customer's balance held in the
// application's loyalty cache (by customer local id) and read at most 600
// seconds before the sale. `validate_redemption` checks a redemption inside
// the sale's transaction and answers (points, amount), or Validation, in
// this order:
//   "Loyalty points must be a whole number above zero"   points not 1..1e8
//   "Loyalty points can only be redeemed for a customer known to the
//    server"                                  no local id or no server name
//   "Loyalty points cannot be used for the walk-in customer"
//   "Check the customer's loyalty points again before redeeming"
//                  no balance, another customer's, or read over 600 s ago
//   "This customer has no loyalty program"
//   "Only N points are available"
//   the money reader's refusals of the amount (label "Loyalty amount")
//   "N points are worth X, not Y"    worth = points × factor, half to even
//   "Too few points to redeem"                             worth is zero
//   "At most X can be redeemed"                above the redeemable amount
//   "Loyalty amount is more than the bill total"
// Money texts are in the profile's currency view.
//
// `LoyaltyBalance::after_redeeming` lowers the points and the redeemable
// amount by what a sale took, neither below zero; the read time stays.
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::service::loyalty {

inline constexpr std::int64_t kMaxPoints = 100'000'000;
inline constexpr std::chrono::seconds kBalanceFreshFor{600};
// The mode of payment under which a stored sale shows its redemption.
inline constexpr std::string_view kLoyaltyMode = "Loyalty points";

struct LoyaltyBalance {
  std::string customer_local_id;
  std::string customer;  // the server's name
  std::optional<std::string> loyalty_program;
  std::int64_t points = 0;
  Decimal conversion_factor;  // money per point
  Decimal redeemable_amount;
  clock::Instant read_at{};

  LoyaltyBalance after_redeeming(std::int64_t redeemed_points, const Decimal& redeemed_amount) const;
  bool operator==(const LoyaltyBalance&) const = default;
};

struct Redeemed {
  std::int64_t points = 0;
  Decimal amount;
  bool operator==(const Redeemed&) const = default;
};

Result<Redeemed> validate_redemption(const types::LoyaltyRedemption& redemption,
                                     const std::optional<LoyaltyBalance>& balance,
                                     std::optional<std::string_view> customer_local_id,
                                     std::optional<std::string_view> customer, const repo::profile::Profile& profile,
                                     const Decimal& bill_total, clock::Instant now);

}  // namespace pos_core::service::loyalty
