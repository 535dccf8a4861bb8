/*
 * Checks the size rules, the price differences, the lenient readers and the shared price switch
 * against small literal inputs. The rules are driven through `size_options`, so one table covers
 * the order of the checks, the user's sentence and the Validation error together. The reader tests
 * go through parsed JSON, because the kind of each value decides how it is read.
 */
#include "restaurant_core/pricing/sizes.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::sizes {
namespace {

using tavelo_testing::parsed;

// Leaves the Arabic name empty, since no rule depends on it.
SizeInput size(std::string name, std::string price, bool is_default = false) {
  return SizeInput{std::move(name), std::nullopt, std::move(price), is_default};
}

TEST(ItemSizes, Problems) {
  // A valid pair reused by the cases where only the item's default price changes.
  const std::vector<SizeInput> two = {size("Small", "10", true), size("Large", "12")};
  struct Case {
    const char* what;
    std::vector<SizeInput> sizes;
    std::string base;
    std::uint32_t precision;
    std::optional<std::string> message;
  };
  // Several inputs break more than one rule, to pin which is reported first. The seven sizes also
  // share a name and are all defaults, yet the count wins; the blank name case has no default
  // either, yet the name wins.
  const std::vector<Case> cases = {
      {"none", {}, "10", 2, "An item with sizes has 2 to 6 sizes"},
      {"one", {size("S", "10", true)}, "10", 2, "An item with sizes has 2 to 6 sizes"},
      {"seven", std::vector<SizeInput>(7, size("S", "10", true)), "10", 2, "An item has at most 6 sizes"},
      {"no default", {size("S", "10"), size("L", "12")}, "10", 2, "Choose one default size"},
      {"two defaults", {size("S", "10", true), size("L", "12", true)}, "10", 2, "Choose one default size"},
      {"a blank name wins", {size(" ", "10"), size("L", "12")}, "10", 2, "Enter each size's name"},
      {"names clash in any case", {size("Large", "10", true), size(" large", "12")}, "10", 2,
       "Two sizes have the same name"},
      {"trailing zeros are fine", {size("S", "1.50", true), size("L", "1.500")}, "1.5", 2, std::nullopt},
      {"too many decimals", {size("S", "1.005", true), size("L", "2")}, "1.005", 2,
       "A size's price is not a price in this currency"},
      {"below zero", {size("S", "10", true), size("L", "-1")}, "10", 2, "A size's price cannot be below zero"},
      {"blank default price", two, " ", 2, "A size's price is not a price in this currency"},
      {"default price differs", two, "11", 2, "The default size's price is the item's default price"},
      {"fine", two, "10.00", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    auto out = size_options(c.sizes, c.base, c.precision);
    // No expected message means the sizes must be accepted. The error text is only read when the
    // expectation fails, so a success never touches `error()`.
    if (!c.message) {
      EXPECT_TRUE(out) << c.what << ": " << out.error().message;
    } else {
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error(), RestError(ErrorCode::Validation, *c.message)) << c.what;
    }
  }
  EXPECT_EQ(size_problem_message("negative_channel_price"),
            "A size would cost less than zero on a channel with a lower price");
  // Codes without a sentence come back as they are, the empty one included.
  EXPECT_EQ(size_problem_message("odd"), "odd");
  EXPECT_EQ(size_problem_message(""), "");
}

TEST(ItemSizes, Differences) {
  // The default is the middle size, so one difference is negative and one positive. Its padded
  // names must come out trimmed, and "12" must match the item's "12.00".
  auto out = size_options({size("Small", "10"), SizeInput{" Medium ", " وسط ", "12", true}, size("Large", "15")}, "12.00", 2);
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].price_delta, "-2.00");
  EXPECT_EQ((*out)[1], (SizeOption{"Medium", "وسط", "0.00", true}));
  EXPECT_EQ((*out)[2].price_delta, "3.00");
  EXPECT_EQ(pos_core::json::to_string(to_json((*out)[0])),
            R"({"name":"Small","nameAr":null,"priceDelta":"-2.00","isDefault":false})");
  // Adding the first difference back to the default price returns the small size's price.
  EXPECT_EQ(size_price("12.00", "-2.00", 2), "10.00");
  EXPECT_EQ(size_price("x", "1", 2), std::nullopt);
  // The first amount is 9223372036854775807 minor units, the largest 64-bit signed value, so one
  // more unit overflows and no price comes back.
  EXPECT_EQ(size_price("92233720368547758.07", "0.01", 2), std::nullopt);
}

TEST(ItemSizes, LenientReaders) {
  // The empty array stands for the kinds that `flag` does not handle, which all read as off.
  for (const char* falsy : {R"("false")", R"("0")", R"("")", "null", "0", "[]"})
    EXPECT_FALSE(flag(parsed(falsy))) << falsy;
  // "False" is on because the comparison is case sensitive, and "no" is on because it is not one
  // of the words for off.
  for (const char* truthy : {R"("False")", R"("no")", R"("1")", "true", "2"}) EXPECT_TRUE(flag(parsed(truthy))) << truthy;
  EXPECT_EQ(text(parsed("true")), "true");
  EXPECT_EQ(text(parsed("12.5")), "12.5");
  EXPECT_EQ(text(parsed("null")), "");
  EXPECT_EQ(opt_text(parsed(R"("  ")")), std::nullopt);

  // Three of the four values are given, so the default mark stays false, and the number 9 becomes
  // the price text "9".
  EXPECT_EQ(*read_size(parsed(R"(["Small",null,9])")), (SizeInput{"Small", std::nullopt, "9", false}));
  // Uses the underscore spellings, a padded Arabic name, a text flag and an unknown key "x", which
  // is ignored.
  EXPECT_EQ(*read_size(parsed(R"({"name":"L","name_ar":" ك ","price":"3","is_default":"1","x":1})")),
            (SizeInput{"L", "ك", "3", true}));
  // Five values are one more than a size has, and a bare number is neither an object nor an array.
  EXPECT_FALSE(read_size(parsed(R"([1,2,3,4,5])")));
  EXPECT_FALSE(read_size(parsed("7")));
  EXPECT_EQ(*read_size(parsed("{}")), SizeInput{});
}

TEST(SharedPrices, TheSwitch) {
  struct Case {
    const char* bootstrap;
    const char* restaurant;
    bool on;
  };
  // The third row shows that a false in the restaurant section does not hide an on value in the
  // bootstrap. " true " passes after trimming, while "True", "yes" and 0.5 stay off.
  for (const Case& c : std::vector<Case>{{"{}", "null", false},
                                         {"{}", R"({"shared_prices_editable":true})", true},
                                         {R"({"shared_prices_editable":"1"})", R"({"shared_prices_editable":false})", true},
                                         {R"({"shared_prices_editable":" true "})", "null", true},
                                         {R"({"shared_prices_editable":"True"})", "null", false},
                                         {R"({"shared_prices_editable":"yes"})", "null", false},
                                         {R"({"shared_prices_editable":2})", "null", true},
                                         {R"({"shared_prices_editable":0.5})", "null", false}})
    EXPECT_EQ(shared_prices_editable_here(parsed(c.bootstrap), parsed(c.restaurant)), c.on)
        << c.bootstrap << " / " << c.restaurant;
}

}  // namespace
}  // namespace restaurant_core::sizes
