/*
 * Checks the lenient reading and the rounding of item prices on small literal inputs, comparing
 * the resulting texts and provider maps directly.
 */
#include "restaurant_core/admin/item_prices.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::admin {
namespace {

using tavelo_testing::parsed;

TEST(AdminItemPrices, ReadLeniently) {
  // One input for many rules: the number becomes "12", the padded text is trimmed, `true` and the
  // empty text give no price, provider "b" keeps its name without a price, and "z" is ignored.
  const auto p = AdminItemPrices::read(parsed(
      R"({"default":12,"dine_in":" 3.5 ","takeaway":true,"delivery":"","providers":{"b":null,"a":"x","c":4},"z":1})"));
  EXPECT_EQ(p.default_price, "12");
  EXPECT_EQ(p.dine_in, "3.5");
  EXPECT_EQ(p.takeaway, std::nullopt);
  EXPECT_EQ(p.delivery, std::nullopt);
  const std::map<std::string, std::optional<std::string>> providers = {{"a", "x"}, {"b", std::nullopt}, {"c", "4"}};
  EXPECT_EQ(p.providers, providers);
  // With both spellings present, "dineIn" wins.
  EXPECT_EQ(AdminItemPrices::read(parsed(R"({"dineIn":"1","dine_in":"2"})")).dine_in, "1");
  for (const char* other : {"[1]", "null", R"({"providers":[1]})"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(AdminItemPrices::read(parsed(other)).providers.empty());
  }
}

TEST(AdminItemPrices, AtPrecision) {
  struct Case {
    std::string in;
    std::uint32_t places;
    std::string out;
  };
  // 3.145 and 3.135 meet at 3.14 because ties go to the even digit, and 12.5 falls to 12 for the
  // same reason. The small negative must lose its sign.
  for (const Case& c : {Case{"12.5", 2, "12.50"}, Case{"3.145", 2, "3.14"}, Case{"3.135", 2, "3.14"},
                        Case{"-0.001", 2, "0.00"}, Case{"7", 2, "7.00"}, Case{"abc", 2, "abc"},
                        Case{"12.5", 0, "12"}}) {
    SCOPED_TRACE(c.in);
    AdminItemPrices p;
    p.default_price = c.in;
    p.providers["P"] = c.in;
    p.providers["Q"] = std::nullopt;
    const auto r = p.at_precision(c.places);
    EXPECT_EQ(r.default_price, c.out);
    EXPECT_EQ(r.providers.at("P"), c.out);
    EXPECT_EQ(r.providers.at("Q"), std::nullopt);
    EXPECT_EQ(r.dine_in, std::nullopt);
  }
}

}  // namespace
}  // namespace restaurant_core::admin
