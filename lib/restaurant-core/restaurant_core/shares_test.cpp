/*
 * Checks share_quantities by comparing shares as text, so the number of decimals counts as well as
 * the value, and refusals by code and sentence.
 */
#include "restaurant_core/shares.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::shares {
namespace {

using pos_core::Decimal;

std::vector<std::string> texts(const std::vector<Decimal>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.to_string());
  return out;
}

// Dereferences the parse result unchecked, so it is only for literals that parse.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

TEST(ShareQuantities, WholeAndFractionalUnits) {
  EXPECT_EQ(texts(*share_quantities(d("3"), 3, 3, true, "Nos")), (std::vector<std::string>{"1", "1", "1"}));
  auto uneven = share_quantities(d("3"), 2, 3, true, "Nos");
  ASSERT_FALSE(uneven);
  EXPECT_EQ(uneven.error(),
            (ShareError{0, "UOM Nos allows whole numbers only, so a quantity of 3 cannot be shared equally by 2 bills. "
                           "Sell the item in a fractional UOM such as Portion to share one dish between bills."}));
  // Without a unit name the sentence starts with a general subject.
  EXPECT_TRUE(share_quantities(d("3"), 2, 3, true, std::nullopt).error().message.starts_with("The UOM allows"));
  EXPECT_EQ(texts(*share_quantities(d("1"), 3, 3, false, "Kg")), (std::vector<std::string>{"0.333", "0.333", "0.334"}));
  EXPECT_EQ(texts(*share_quantities(d("2"), 3, 3, false, "Kg")), (std::vector<std::string>{"0.666", "0.666", "0.668"}));
  // The first share is rescaled to two decimals, while the last comes from a subtraction and keeps
  // the three of 1.500; hence 0.75 beside 0.750, equal in value.
  EXPECT_EQ(texts(*share_quantities(d("1.500"), 2, 2, false, std::nullopt)), (std::vector<std::string>{"0.75", "0.750"}));
}

TEST(ShareQuantities, Refusals) {
  EXPECT_EQ(share_quantities(d("2"), 1, 3, false, std::nullopt).error(), (ShareError{2, "a line is shared by 2 to 20 bills"}));
  // One past the upper limit; the case above is one below the lower.
  EXPECT_EQ(share_quantities(d("2"), 21, 3, false, std::nullopt).error().code, 2);
  EXPECT_EQ(share_quantities(d("0"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "only a line with a positive quantity can be shared"}));
  EXPECT_EQ(share_quantities(d("1.2345"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "quantity 1.2345 has more than 3 decimals"}));
  // Half of 0.001 is 0.0005, which truncates to zero at three decimals.
  EXPECT_EQ(share_quantities(d("0.001"), 2, 3, false, std::nullopt).error(),
            (ShareError{1, "a quantity of 0.001 is too small to share by 2 bills"}));
}

}  // namespace
}  // namespace restaurant_core::shares
