/*
 * Checks which redemptions of loyalty points are accepted and which message a refused one gets,
 * down to the cent. The fixture takes one instant from its till and uses it both to stamp balances
 * and to judge their age, so the age limits are exact. The refusal table changes one good balance
 * or request at a time, and the last test feeds a lowered balance back into validation.
 */
#include "pos_core/service/loyalty.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/sales_till.hpp"

namespace pos_core::service::loyalty {
namespace {

using namespace std::chrono_literals;

class Redemption : public ::testing::Test {
 protected:
  // The texts are dereferenced without a check, so factor and redeemable must be valid decimals.
  LoyaltyBalance balance(std::int64_t points, std::string factor, std::string redeemable) const {
    return {"c-1", "CUST-1", "Gold", points, *Decimal::from_text(factor), *Decimal::from_text(redeemable), now_};
  }
  // The defaults describe a request that passes the customer and bill total checks, so a test
  // names just what it varies.
  Result<Redeemed> redeem(std::int64_t points, std::string amount, std::optional<LoyaltyBalance> b,
                          std::string total = "100", std::optional<std::string_view> local = "c-1",
                          std::optional<std::string_view> erp = "CUST-1") const {
    return validate_redemption({std::move(amount), points}, b, local, erp, till_.profile(), *Decimal::from_text(total),
                               now_);
  }
  // Must stay declared before now_, whose initializer reads this till's clock; members are built
  // in declaration order.
  tavelo_testing::SalesTill till_;
  clock::Instant now_ = till_.clock().now();
};

TEST_F(Redemption, RefusalsInOrder) {
  const auto b = balance(250, "0.005", "50");
  auto stale = b;
  // The age limit is inclusive: a balance read 600 seconds ago still passes, one second more is
  // refused.
  stale.read_at = now_ - 601s;
  auto edge = b;
  edge.read_at = now_ - 600s;
  auto future = b;
  // A balance stamped slightly ahead of the clock is accepted, not treated as stale.
  future.read_at = now_ + 5s;
  auto no_program = b;
  no_program.loyalty_program.reset();
  auto other = b;
  other.customer = "CUST-2";
  struct Case {
    std::int64_t points;
    std::string amount;
    std::optional<LoyaltyBalance> balance;
    std::string total;
    std::optional<std::string_view> local;
    std::optional<std::string_view> erp;
    std::string want;
  };
  const std::string ok;
  // Some rows break two rules to pin the order: with no local id, the unknown customer message
  // wins over the walk-in one, and a walk-in is refused before the balance's other customer is
  // noticed. Worth is points times factor rounded half to even: 3 × 0.005 = 0.015 gives 0.02,
  // while 1 × 0.005 gives 0.00, too few to redeem.
  const Case cases[] = {
      {0, "0", b, "100", "c-1", "CUST-1", "Loyalty points must be a whole number above zero"},
      {-3, "0", b, "100", "c-1", "CUST-1", "Loyalty points must be a whole number above zero"},
      {100'000'001, "0", b, "100", "c-1", "CUST-1", "Loyalty points must be a whole number above zero"},
      {3, "0.02", b, "100", std::nullopt, "Walk-in Customer",
       "Loyalty points can only be redeemed for a customer known to the server"},
      {3, "0.02", b, "100", "c-1", std::nullopt, "Loyalty points can only be redeemed for a customer known to the server"},
      {3, "0.02", b, "100", "c-1", "Walk-in Customer", "Loyalty points cannot be used for the walk-in customer"},
      {3, "0.02", std::nullopt, "100", "c-1", "CUST-1", "Check the customer's loyalty points again before redeeming"},
      {3, "0.02", other, "100", "c-1", "CUST-1", "Check the customer's loyalty points again before redeeming"},
      {3, "0.02", stale, "100", "c-1", "CUST-1", "Check the customer's loyalty points again before redeeming"},
      {3, "0.02", edge, "100", "c-1", "CUST-1", ok},
      {3, "0.02", future, "100", "c-1", "CUST-1", ok},
      {3, "0.02", no_program, "100", "c-1", "CUST-1", "This customer has no loyalty program"},
      {251, "1.26", b, "100", "c-1", "CUST-1", "Only 250 points are available"},
      {3, "0.025", b, "100", "c-1", "CUST-1", "Loyalty amount: more than 2 decimals"},
      {3, "0.03", b, "100", "c-1", "CUST-1", "3 points are worth 0.02 SR, not 0.03 SR"},
      {1, "0", b, "100", "c-1", "CUST-1", "Too few points to redeem"},
      {1, "0.00", b, "100", "c-1", "CUST-1", "Too few points to redeem"},
      {250, "1.25", balance(250, "0.005", "1"), "100", "c-1", "CUST-1", "At most 1.00 SR can be redeemed"},
      {250, "1.25", b, "1.20", "c-1", "CUST-1", "Loyalty amount is more than the bill total"},
      {250, "1.25", b, "1.25", "c-1", "CUST-1", ok},
  };
  for (const auto& c : cases) {
    auto r = redeem(c.points, c.amount, c.balance, c.total, c.local, c.erp);
    // Success maps to empty text, the same as the default-constructed ok, so one comparison covers
    // both outcomes.
    EXPECT_EQ(r ? std::string() : r.error().message, c.want) << c.points << " " << c.amount;
  }
  auto three = redeem(3, "0.02", b);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->points, 3);
  EXPECT_EQ(three->amount, *Decimal::from_text("0.02"));
}

TEST_F(Redemption, AfterRedeemingLowersTheBalanceNeverBelowZero) {
  const auto b = balance(250, "0.005", "50");
  const auto after = b.after_redeeming(100, Decimal(20));
  EXPECT_EQ(after.points, 150);
  EXPECT_EQ(after.redeemable_amount, Decimal(30));
  EXPECT_EQ(after.read_at, b.read_at);
  // Taking 400 points and 80 from 250 and 50 stops both at zero.
  const auto emptied = b.after_redeeming(400, Decimal(80));
  EXPECT_EQ(emptied.points, 0);
  EXPECT_TRUE(emptied.redeemable_amount.is_zero());
  // 151 points are worth 0.755, rounded to 0.76, so the amount is right and the lowered count of
  // 150 alone causes the refusal.
  auto later = redeem(151, "0.76", after);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "Only 150 points are available");
}

}  // namespace
}  // namespace pos_core::service::loyalty
