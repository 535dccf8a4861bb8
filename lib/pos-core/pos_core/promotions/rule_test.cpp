/*
 * Checks how rule texts and JSON lists are read and how an item group tree is walked. Each parser
 * answers a value or an empty result instead of an error, and the tests pin down which inputs fall
 * on which side. The tree is filled with `add` and then asked for ancestors; the tests share no
 * state.
 */
#include "pos_core/promotions/rule.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pos_core::promotions {
namespace {

TEST(RuleTexts, AreReadTrimmedAndExact) {
  EXPECT_EQ(parse_apply_on(" Item Group "), ApplyOn::ItemGroup);
  EXPECT_EQ(parse_apply_on("item group"), std::nullopt);
  EXPECT_EQ(parse_price_or_product("Product\n"), PriceOrProduct::Product);
  EXPECT_EQ(parse_price_or_product("product"), std::nullopt);
  EXPECT_EQ(parse_rate_or_discount("  Rate "), RateOrDiscount::Rate);
  EXPECT_EQ(parse_rate_or_discount("rate"), std::nullopt);
  EXPECT_EQ(parse_rate_or_discount("Discount Amount"), RateOrDiscount::DiscountAmount);
}

TEST(RuleItems, ReadAsAListOrNothing) {
  struct Case {
    std::string_view json;
    std::vector<RuleItem> want;
  };
  // A list is taken whole or not at all: a repeated key, a wrong type or trailing text empties the
  // result. An unknown key such as "x" is ignored, and a missing item_code reads as "", while a
  // null one is refused.
  const std::vector<Case> cases = {
      {R"([{"item_code":"A","uom":null},{"item_code":" B ","uom":"Box","x":[1]}])",
       {{"A", std::nullopt}, {" B ", "Box"}}},
      {R"([{"uom":"Box"}])", {{"", "Box"}}},
      {R"([{"item_code":"A"}])", {{"A", std::nullopt}}},
      {"not json", {}},
      {R"({"item_code":"A"})", {}},
      {R"([{"item_code":"A","uom":"Box","uom":"Nos"}])", {}},
      {R"([{"item_code":"A","item_code":"A"}])", {}},
      {R"([{"item_code":null}])", {}},
      {R"([{"item_code":5}])", {}},
      {R"([{"item_code":"A","uom":3}])", {}},
      {R"([{"item_code":"A"}] x)", {}},
      {R"(["A"])", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_items(c.json), c.want) << c.json;
  EXPECT_EQ(read_names(R"(["Mains","Drinks"])"), (std::vector<std::string>{"Mains", "Drinks"}));
  EXPECT_EQ(read_names(R"(["Mains",null])"), std::vector<std::string>{});
  EXPECT_EQ(read_names("[1"), std::vector<std::string>{});
}

TEST(ItemGroupTrees, WalkUpwardThenToTheRoots) {
  ItemGroupTree tree;
  tree.add("All", std::nullopt);
  tree.add("Food", "All");
  tree.add("Mains", "Food");
  tree.add("Blank", std::string("  "));
  tree.add("Self", std::string("Self"));
  tree.add("A", "B");
  tree.add("B", "A");
  using V = std::vector<std::string>;
  // A blank parent or a group naming itself counts as a root, and the other roots follow the
  // upward path.
  EXPECT_EQ(tree.ancestors_or_self("Mains"), (V{"Mains", "Food", "All", "Blank", "Self"}));
  // A and B name each other, so the walk must stop at the first repeated group.
  EXPECT_EQ(tree.ancestors_or_self("A"), (V{"A", "B", "All", "Blank", "Self"}));
  EXPECT_EQ(tree.ancestors_or_self("Nowhere"), (V{"Nowhere", "All", "Blank", "Self"}));
  EXPECT_EQ(ItemGroupTree().ancestors_or_self("Mains"), V{"Mains"});

  ItemGroupTree chain;
  for (int i = 1; i < 100; ++i) chain.add(fmt::format("G{:03}", i), fmt::format("G{:03}", i - 1));
  chain.add("G000", std::nullopt);
  const V walk = chain.ancestors_or_self("G099");
  // G099 up to G035 is 65 names, indexes 0 to 64. The upward walk stops there, and the root G000
  // is appended as the 66th.
  ASSERT_EQ(walk.size(), 66u);
  EXPECT_EQ(walk[64], "G035");
  EXPECT_EQ(walk[65], "G000");
}

}  // namespace
}  // namespace pos_core::promotions
