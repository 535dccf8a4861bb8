/*
 * Tests how the POS profile, its scale barcode rules and separate profile rows are read from JSON.
 * Cases parse a text, pass the value to a reader, then compare the record or the exact error text.
 * Together they fix which keys are required, which loosely typed values are converted, and where a
 * bad entry is dropped instead of failing the read.
 */
#include "pos_core/erp/wire/profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/erp/decode.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// Splices the profile text in unquoted, so any JSON value, even null or an array, can stand as the
// profile.
json::ReadResult<Bootstrap> bootstrap_with_profile(const std::string& profile) {
  return read_bootstrap(parsed(R"({"device":{},"company":{"name":"C"},"profile":)" + profile + "}"));
}

TEST(WireProfile, RequiredKeysAndDefaults) {
  struct Case {
    std::string json;
    std::string message;
  };
  // An array is read by position, and the number in its error is the index of the first required
  // element that is absent, not the array's length. ["P","C"] has two elements, but positions 2
  // and 3 may be missing, so the read stops at 4; an empty array stops at 0.
  const Case failures[] = {
      {"{}", "missing field `name`"},
      {R"({"name":"P","company":"C"})", "missing field `currency`"},
      {R"({"name":"P","currency":"X"})", "missing field `company`"},
      {R"(["P","C"])", "invalid length 4, expected struct BootstrapProfile with 23 elements"},
      {"[]", "invalid length 0, expected struct BootstrapProfile with 23 elements"},
      {"null", "invalid type: null, expected struct BootstrapProfile"},
      {R"({"name":"P","company":"C","currency":"X","smallest_currency_fraction_value":"x"})",
       R"(invalid decimal: "x")"},
      {R"({"name":"P","company":"C","currency":"X","write_off_limit":[]})", "invalid decimal: []"},
      {R"({"name":"P","company":"C","currency":"X","item_groups":"All"})",
       R"(invalid type: string "All", expected a sequence)"},
      {R"({"name":"P","company":"C","currency":"X","tax_templates":[{"name":"a"},{"taxes":{}}]})",
       "invalid type: map, expected a sequence"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.json);
    auto r = BootstrapProfile::deserialize(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    // The same failure inside a whole bootstrap must give the identical text, with no path or
    // prefix added on the way up.
    auto whole = bootstrap_with_profile(c.json);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), c.message);
  }

  // A required key only has to be present: name is null here and reads as an empty string, whereas
  // leaving it out fails.
  auto p = BootstrapProfile::deserialize(parsed(R"({"name":null,"company":"C","currency":"SAR","customer":null,
      "item_groups":null,"unknown":{"x":1}})"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->name, "");
  EXPECT_EQ(p->currency_precision, 0);
  EXPECT_EQ(p->smallest_currency_fraction_value, Decimal(0));
  EXPECT_FALSE(p->customer);
  EXPECT_FALSE(p->update_stock || p->ignore_pricing_rule || p->allow_rate_change ||
               p->allow_discount_change || p->disable_rounded_total || p->allow_negative_stock ||
               p->loyalty_enabled || p->allow_return_without_invoice);
  EXPECT_TRUE(p->item_groups.empty());
  EXPECT_TRUE(p->tax_templates.empty());
  EXPECT_TRUE(p->scale_barcode_rules.empty());
  EXPECT_FALSE(p->write_off_limit);
}

TEST(WireProfile, MembersReadLeniently) {
  auto p = BootstrapProfile::deserialize(parsed(R"({"name":"Main","company":"Acme","currency":"SAR",
      "warehouse":"Stores","selling_price_list":"Standard Selling","currency_precision":"2",
      "smallest_currency_fraction_value":"0.05","customer":"Walk-in","update_stock":1,
      "ignore_pricing_rule":"yes","allow_rate_change":true,"allow_discount_change":"Yes",
      "disable_rounded_total":0,"taxes_and_charges":"VAT 15","item_groups":["Drinks",{"item_group":"Food"}],
      "customer_groups":[],"write_off_limit":1,"print_format":"POS","allow_negative_stock":"1",
      "tax_templates":[{"name":"VAT 15","taxes":[{"rate":15}]}],"loyalty_enabled":"true",
      "allow_return_without_invoice":"True"})"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->warehouse, "Stores");
  EXPECT_EQ(p->currency_precision, 2);
  EXPECT_EQ(p->smallest_currency_fraction_value.to_string(), "0.05");
  EXPECT_EQ(p->customer, "Walk-in");
  EXPECT_TRUE(p->update_stock);
  EXPECT_TRUE(p->ignore_pricing_rule);
  EXPECT_TRUE(p->allow_rate_change);
  // Flag words are matched by spelling: "yes", "1", "true" and "True" count as set in this test,
  // "Yes" does not.
  EXPECT_FALSE(p->allow_discount_change);
  EXPECT_FALSE(p->disable_rounded_total);
  ASSERT_EQ(p->item_groups.size(), 2u);
  // Elements stay raw JSON, so a plain name and an object can share the list, and users of
  // item_groups must handle both.
  EXPECT_EQ(p->item_groups[0], json::Value("Drinks"));
  EXPECT_EQ(json::to_string(p->item_groups[1]), R"({"item_group":"Food"})");
  EXPECT_EQ(p->write_off_limit, Decimal(1));
  EXPECT_TRUE(p->allow_negative_stock);
  ASSERT_EQ(p->tax_templates.size(), 1u);
  EXPECT_EQ(p->tax_templates[0].taxes[0].rate, Decimal(15));
  EXPECT_TRUE(p->loyalty_enabled);
  EXPECT_TRUE(p->allow_return_without_invoice);
}

TEST(WireScaleRules, Rules) {
  auto rule = de::record<BootstrapScaleRule>(
      parsed(R"({"prefix":"21","plu_length":"5","value_type":"weight","value_decimals":3})"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule, (BootstrapScaleRule{"21", 5, "weight", 3}));
  auto empty = de::record<BootstrapScaleRule>(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (BootstrapScaleRule{"", 0, "", std::nullopt}));
  // A short array passes because no field of a rule is required; the absent trailing ones keep
  // their defaults. Surplus elements fail, as the five values against four fields below show.
  auto positional = de::record<BootstrapScaleRule>(parsed(R"(["22",4])"));
  ASSERT_TRUE(positional);
  EXPECT_FALSE(positional->value_decimals);
  EXPECT_EQ(de::record<BootstrapScaleRule>(parsed(R"(["22",4,"price",2,5])")).error(),
            "invalid length 5, expected fewer elements in array");

  const std::string base = R"({"name":"P","company":"C","currency":"X","scale_barcode_rules":)";
  auto p = BootstrapProfile::deserialize(
      parsed(base + R"([{"prefix":"20"},"bad",{"prefix":"21"},[1,2,3,4,5],7]})"));
  ASSERT_TRUE(p) << p.error();
  // Two of five entries survive, in order: the string, the number and the array with one element
  // too many are dropped.
  ASSERT_EQ(p->scale_barcode_rules.size(), 2u);
  EXPECT_EQ(p->scale_barcode_rules[0].prefix, "20");
  EXPECT_EQ(p->scale_barcode_rules[1].prefix, "21");
  // A value that is not an array gives an empty list, not an error, and a lone rule object is not
  // taken as a list of one.
  for (const std::string shape : {R"({"prefix":"20"})", "5", "null"}) {
    SCOPED_TRACE(shape);
    auto other = BootstrapProfile::deserialize(parsed(base + shape + "}"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->scale_barcode_rules.empty());
  }
}

TEST(WirePosProfileRow, KeepsOtherMembers) {
  auto rows = decode<std::vector<PosProfileRow>>(parsed(R"([
      {"name":"Main","company":"Acme","currency":"SAR","warehouse":"W","restaurant_mode":1,
       "extra":{"b":1,"a":2}},
      {"name":"Second"}])"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const PosProfileRow& main = (*rows)[0];
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.warehouse, "W");
  // Four of the six keys fill typed members, which leaves restaurant_mode and extra for `other`.
  ASSERT_EQ(main.other.size(), 2u);
  ASSERT_TRUE(main.find("restaurant_mode"));
  EXPECT_EQ(*main.find("restaurant_mode"), json::Value(1));
  EXPECT_EQ(json::to_string(*main.find("extra")), R"({"a":2,"b":1})");
  // find looks through the leftover members only, so a key with its own typed member is not found.
  EXPECT_FALSE(main.find("name"));
  EXPECT_TRUE((*rows)[1].other.empty());

  struct Case {
    std::string json;
    std::string message;
  };
  // Unlike the profile, a row cannot be given as an array by position, and the list itself cannot
  // be null.
  const Case cases[] = {
      {R"([{"company":"Acme"}])", "missing field `name`"},
      {R"([["Main","Acme"]])", "invalid type: sequence, expected struct PosProfileRow"},
      {R"(["Main"])", R"(invalid type: string "Main", expected struct PosProfileRow)"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode<std::vector<PosProfileRow>>(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace pos_core::erp::wire
