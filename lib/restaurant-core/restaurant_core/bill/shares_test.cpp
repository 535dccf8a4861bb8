/*
 * Pins the exact results of dividing quantities, rounding, searching for rates and pricing shares.
 * Most results are compared as text, because the number of decimals matters as well as the value.
 * The pricing cases pass literal share quantities to price_shares, so they do not depend on
 * share_quantities.
 */
#include "restaurant_core/bill/shares.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::shares {
namespace {

using pos_core::Decimal;

// Writes decimals out with their trailing zeros, so that 0.75 and 0.750 count as different
// results.
std::vector<std::string> texts(const std::vector<Decimal>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.to_string());
  return out;
}

// The text must be a valid decimal, since the parse result is dereferenced unchecked.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

TEST(ShareQuantities, WholeAndFractionalUnits) {
  EXPECT_EQ(texts(*share_quantities(d("3"), 3, 3, true, "Nos")), (std::vector<std::string>{"1", "1", "1"}));
  auto uneven = share_quantities(d("3"), 2, 3, true, "Nos");
  ASSERT_FALSE(uneven);
  EXPECT_EQ(uneven.error(),
            (ShareError{0, "UOM Nos allows whole numbers only, so a quantity of 3 cannot be shared equally by 2 bills. "
                           "Sell the item in a fractional UOM such as Portion to share one dish between bills."}));
  // Without a unit name the sentence falls back to a general subject.
  EXPECT_TRUE(share_quantities(d("3"), 2, 3, true, std::nullopt).error().message.starts_with("The UOM allows"));
  // One third truncates to 0.333, and the last share takes 1 - 0.666 = 0.334.
  EXPECT_EQ(texts(*share_quantities(d("1"), 3, 3, false, "Kg")), (std::vector<std::string>{"0.333", "0.333", "0.334"}));
  EXPECT_EQ(texts(*share_quantities(d("2"), 3, 3, false, "Kg")), (std::vector<std::string>{"0.666", "0.666", "0.668"}));
  // The first share carries the 2 decimals asked for, while the last comes from 1.500 - 0.75 and
  // keeps the three decimals of the quantity.
  EXPECT_EQ(texts(*share_quantities(d("1.500"), 2, 2, false, std::nullopt)), (std::vector<std::string>{"0.75", "0.750"}));
}

TEST(ShareQuantities, Refusals) {
  EXPECT_EQ(share_quantities(d("2"), 1, 3, false, std::nullopt).error(), (ShareError{2, "a line is shared by 2 to 20 bills"}));
  // With 1 above, 21 pins the outer side of both limits on the number of shares.
  EXPECT_EQ(share_quantities(d("2"), 21, 3, false, std::nullopt).error().code, 2);
  EXPECT_EQ(share_quantities(d("0"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "only a line with a positive quantity can be shared"}));
  EXPECT_EQ(share_quantities(d("1.2345"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "quantity 1.2345 has more than 3 decimals"}));
  // Half of 0.001 truncates to 0.000 at 3 decimals, and a zero share is refused.
  EXPECT_EQ(share_quantities(d("0.001"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "a quantity of 0.001 is too small to share by 2 bills"}));
}

// The ties show half to even: 10.5 goes down to 10 and 11.5 up to 12, just as 2.345 gives 2.34 and
// 2.355 gives 2.36.
TEST(ShareArithmetic, RoundAndPlain) {
  struct Case {
    const char* value;
    std::uint32_t places;
    const char* rounded;
  };
  for (const Case& c : std::vector<Case>{{"-0.004", 2, "0.00"},
                                         {"10", 0, "10"},
                                         {"10.5", 0, "10"},
                                         {"11.5", 0, "12"},
                                         {"2.345", 2, "2.34"},
                                         {"2.355", 2, "2.36"},
                                         {"5", 2, "5.00"},
                                         {"1.2345", 3, "1.234"}}) {
    const Decimal r = round(d(c.value), c.places);
    EXPECT_EQ(r.to_string(), c.rounded) << c.value << " at " << c.places;
    // The sign is checked apart from the text, so a zero that still carries a minus sign would
    // fail even if it printed as 0.00.
    EXPECT_FALSE(r.is_negative() && r.is_zero()) << c.value;
  }
  struct Plain {
    const char* value;
    const char* text;
  };
  for (const Plain& c : std::vector<Plain>{{"1.500", "1.5"}, {"2.000", "2"}, {"100", "100"}, {"0.000", "0"},
                                           {"-0.000", "0"}, {"-1.250", "-1.25"}})
    EXPECT_EQ(plain(d(c.value)), c.text) << c.value;
}

std::vector<std::string> priced_texts(const std::vector<PricedShare>& shares) {
  std::vector<std::string> out;
  for (const auto& s : shares) out.push_back(s.qty.to_string() + " x " + s.rate.to_string() + " = " + s.amount.to_string());
  return out;
}

// Each case gives the line, its share quantities and the two precisions, then the expected
// quantity, rate and amount of every share.
TEST(ShareArithmetic, PricingShares) {
  struct Case {
    const char* what;
    const char* qty;
    const char* rate;
    std::vector<const char*> shares;
    std::uint32_t money, rate_places;
    std::vector<std::string> expected;
  };
  // In the first case 3.333 / 0.333 rounds to 10.009, and 0.333 x 10.009 = 3.332997 rounds back to
  // 3.333. In the second, half of 7.125 is 3.5625, a tie that goes to the even 3.562, so the last
  // share gets 3.563.
  const std::vector<Case> cases = {
      {"thirds at 3 places", "1", "10.000", {"0.333", "0.333", "0.334"}, 3, 3,
       {"0.333 x 10.009 = 3.333", "0.333 x 10.009 = 3.333", "0.334 x 9.982 = 3.334"}},
      {"halves round half to even", "1", "7.125", {"0.500", "0.500"}, 3, 3,
       {"0.500 x 7.124 = 3.562", "0.500 x 7.126 = 3.563"}},
      {"thirds at 2 places", "1", "10.00", {"0.333", "0.333", "0.334"}, 2, 2,
       {"0.333 x 10.00 = 3.33", "0.333 x 10.00 = 3.33", "0.334 x 10.00 = 3.34"}},
  };
  for (const Case& c : cases) {
    std::vector<Decimal> qtys;
    for (const char* q : c.shares) qtys.push_back(d(q));
    auto out = price_shares(d(c.qty), d(c.rate), qtys, c.money, c.rate_places);
    ASSERT_TRUE(out) << c.what << ": " << out.error().message;
    EXPECT_EQ(priced_texts(*out), c.expected) << c.what;
  }
}

TEST(ShareArithmetic, RateSearch) {
  // A zero quantity has no rate and must not reach the division.
  EXPECT_EQ(rate_for_amount(d("1"), d("0"), 2, 2), std::nullopt);
  // A zero amount is priced at rate zero. This comparison is by value, so the places carried by
  // the result do not matter.
  EXPECT_EQ(rate_for_amount(d("0"), d("3"), 2, 2), d("0"));
  // 0.333 x 10.00 = 3.330, which is 3.33 at money precision, so the first candidate already fits.
  EXPECT_EQ(rate_for_amount(d("3.33"), d("0.333"), 2, 2), d("10.00"));
  // 0.01 of a unit cannot cost 0.01 at a rate with no decimals.
  EXPECT_EQ(rate_for_amount(d("0.01"), d("0.1"), 2, 0), std::nullopt);
}

TEST(ShareArithmetic, RepairMovesAmountsBetweenShares) {
  // Whole rates price 0.3 of a unit only in steps of 0.30: the halves of
  // 0.90 (0.45 each) have no rate, so 0.15 moves to the first share.
  auto out = price_shares(d("0.6"), d("1.5"), {d("0.3"), d("0.3")}, 2, 0);
  ASSERT_TRUE(out) << out.error().message;
  // The move is found at the fifteenth step of 0.01, where 0.60 / 0.3 = 2 and 0.30 / 0.3 = 1 are
  // both whole rates.
  EXPECT_EQ(priced_texts(*out), (std::vector<std::string>{"0.3 x 2 = 0.60", "0.3 x 1 = 0.30"}));
  // Each share is 0.01, but whole rates on a quantity of 1 give only whole amounts. Moving 0.01
  // leaves one share at 0.02, and moving more would make one negative, so pricing is refused.
  auto none = price_shares(d("3"), d("0.01"), {d("1"), d("1"), d("1")}, 2, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (ShareError{2, "No rate prices a share of 3 exactly"}));
}

}  // namespace
}  // namespace restaurant_core::shares
