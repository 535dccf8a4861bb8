/*
 * Reads pricing rules and their item rows from JSON and checks defaults, lenient conversions and
 * exact error texts. `rule` builds a named rule around the members under test and expects success;
 * the failure cases call de::record directly. The last test reads item rows from text, as is done
 * for stored rules.
 */
#include "pos_core/erp/wire/pricing_rule.hpp"
#include "tavelo_testing/parsed_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// `members` follows the name directly, so it must be empty or start with a comma. A failed read is
// recorded and a default rule returned, so the caller's checks still run.
PricingRuleRecord rule(const std::string& members) {
  auto r = de::record<PricingRuleRecord>(parsed(R"({"name":"PR-1")" + members + "}"));
  EXPECT_TRUE(r) << members << ": " << r.error();
  return r ? *r : PricingRuleRecord{};
}

TEST(WirePricingRule, OnlyName) {
  PricingRuleRecord expected;
  expected.name = "PR-1";
  EXPECT_EQ(rule(""), expected);
  // Unknown keys are ignored, whatever they hold.
  EXPECT_EQ(rule(R"(,"unknown":{"x":[1]})"), expected);
}

TEST(WirePricingRule, LenientFields) {
  EXPECT_EQ(rule(R"(,"priority":"2")").priority, 2);
  EXPECT_EQ(rule(R"(,"priority":1.9)").priority, 1);
  EXPECT_EQ(rule(R"(,"priority":null)").priority, 0);
  EXPECT_EQ(rule(R"(,"min_qty":"5")").min_qty, Decimal(5));
  EXPECT_EQ(rule(R"(,"min_qty":"")").min_qty, Decimal(0));
  EXPECT_EQ(rule(R"(,"min_qty":null)").min_qty, Decimal(0));
  // The loop values are JSON source, so both the number 1 and the string "1" are tried.
  for (const std::string yes : {"1", R"("1")", R"("yes")", "true"}) EXPECT_TRUE(rule(R"(,"disabled":)" + yes).disabled);
  EXPECT_FALSE(rule(R"(,"disabled":"Yes")").disabled);

  // The second entry shows that "item_group" wins over "name". The blank text and the object
  // without a usable key leave no empty names behind.
  EXPECT_EQ(rule(R"(,"item_groups":[" Drinks ",{"name":"x","item_group":"Food"},"",{"uom":"y"}])").item_groups,
            (std::vector<std::string>{"Drinks", "Food"}));
  for (const std::string other : {"null", R"("Drinks")", R"({"a":"b"})"})
    EXPECT_TRUE(rule(R"(,"item_groups":)" + other).item_groups.empty());
  EXPECT_EQ(rule(R"(,"brands":[{"brand":"Acme"}])").brands, (std::vector<std::string>{"Acme"}));

  EXPECT_TRUE(rule(R"(,"items":null)").items.empty());
  // Objects and arrays may be mixed in one list; the rows keep their order, and a row without a
  // code is kept, not dropped.
  auto items = rule(R"(,"items":[{"uom":"Nos"},["TEA","Cup"],{"item_code":"A","uom":null}])").items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (PricingRuleItemRow{"", "Nos"}));
  EXPECT_EQ(items[1], (PricingRuleItemRow{"TEA", "Cup"}));
  EXPECT_EQ(items[2], (PricingRuleItemRow{"A", std::nullopt}));
  // Trailing zeros survive, so "12.50" is not shortened to "12.5".
  auto rate = rule(R"(,"rate_or_discount":"Discount Percentage","discount_percentage":"12.50","free_item_rate":0.5)");
  EXPECT_EQ(rate.discount_percentage.to_string(), "12.50");
  EXPECT_EQ(rate.free_item_rate.to_string(), "0.5");
}

TEST(WirePricingRule, Failures) {
  struct Case {
    std::string json;
    std::string message;
  };
  // A bare "TEA" is not taken as an item code. An empty array fails for the rule, which needs its
  // name, although it is valid for an item row.
  const Case cases[] = {
      {R"({"title":"x"})", "missing field `name`"},
      {R"({"name":"P","min_qty":"five"})", R"(invalid decimal: "five")"},
      {R"({"name":"P","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"P","items":["TEA"]})", R"(invalid type: string "TEA", expected struct PricingRuleItemRow)"},
      {"[]", "invalid length 0, expected struct PricingRuleRecord with 41 elements"},
      {R"({"name":"P","items":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = de::record<PricingRuleRecord>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

// A row and a list of rows are read straight from text here. A repeated key is an error on this
// path, so neither value silently wins.
TEST(WirePricingRule, ItemRowFromStoredText) {
  auto only_uom = de::record_text<PricingRuleItemRow>(R"({"uom":null})");
  ASSERT_TRUE(only_uom);
  EXPECT_EQ(*only_uom, (PricingRuleItemRow{"", std::nullopt}));
  auto empty = de::record_text<PricingRuleItemRow>("[]");
  ASSERT_TRUE(empty);
  auto rows = json::read_text_as<std::vector<PricingRuleItemRow>>(R"([{"item_code":"A","uom":"Nos"}])");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].uom, "Nos");
  EXPECT_EQ(de::record_text<PricingRuleItemRow>(R"({"item_code":"a","item_code":"b"})").error(),
            "duplicate field `item_code`");
}

}  // namespace
}  // namespace pos_core::erp::wire
