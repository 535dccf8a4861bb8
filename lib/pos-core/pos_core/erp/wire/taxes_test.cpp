/*
 * Checks how the bootstrap's tax records are read, from single rows up to a whole bootstrap. The
 * record tests call each type's `deserialize` on parsed JSON, in both accepted shapes: an object
 * by key, or an array by position. Failures are compared by their full text, so rewording a
 * reader's message breaks these tests. The last test goes through `read_bootstrap_text` to show
 * that an error deep in a tax list comes out unchanged at the top.
 */
#include "pos_core/erp/wire/taxes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

TEST(WireTaxes, DefaultRows) {
  // The unknown key "x" is skipped, and the absent "idx" and "description" take their defaults, 0
  // and empty text.
  auto row = BootstrapTax::deserialize(parsed(
      R"({"charge_type":"On Net Total","account_head":"VAT - A","rate":"15","included_in_print_rate":1,"x":[]})"));
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->idx, 0);
  EXPECT_EQ(row->charge_type, "On Net Total");
  EXPECT_EQ(row->account_head, "VAT - A");
  EXPECT_EQ(row->description, "");
  EXPECT_EQ(row->rate.to_string(), "15");
  EXPECT_TRUE(row->included_in_print_rate);

  auto null_type = BootstrapTax::deserialize(parsed(R"({"charge_type":null,"account_head":"V"})"));
  ASSERT_TRUE(null_type);
  EXPECT_EQ(null_type->charge_type, "");
  EXPECT_EQ(null_type->rate, Decimal(0));
  EXPECT_FALSE(null_type->included_in_print_rate);

  // Array elements are matched to fields in `record_fields()` order, so reordering that tuple
  // changes what a positional row means. The array may stop early once the required fields are
  // filled; the four after "account_head" take their defaults here.
  auto positional = BootstrapTax::deserialize(parsed(R"([3,"On Net Total","VAT - A"])"));
  ASSERT_TRUE(positional) << positional.error();
  // The extra parentheses keep the preprocessor from splitting the braced initialiser at its
  // commas into several macro arguments.
  EXPECT_EQ(*positional, (BootstrapTax{3, "On Net Total", "VAT - A", "", Decimal(0), false, std::nullopt}));

  // The Arabic description, by key and in its place after the others.
  auto arabic = BootstrapTax::deserialize(parsed(R"({"charge_type":"On Net Total","account_head":"V","description_ar":"ضريبة"})"));
  ASSERT_TRUE(arabic) << arabic.error();
  EXPECT_EQ(arabic->description_ar, "ضريبة");
  // A template row has no required field, so the Arabic description can stand alone here, unlike
  // in the default row above.
  auto arabic_template = BootstrapTemplateTax::deserialize(parsed(R"({"description_ar":"ضريبة"})"));
  ASSERT_TRUE(arabic_template) << arabic_template.error();
  EXPECT_EQ(arabic_template->description_ar, "ضريبة");
  auto arabic_positional = BootstrapTax::deserialize(parsed(R"([3,"On Net Total","VAT - A","VAT","15",false,"ضريبة"])"));
  ASSERT_TRUE(arabic_positional) << arabic_positional.error();
  EXPECT_EQ(arabic_positional->description_ar, "ضريبة");
}

TEST(WireTaxes, RecordFailures) {
  struct Case {
    std::string json;
    std::string message;
    // A plain function pointer lets one table hold cases for five record types. The lambdas below
    // capture nothing, so they convert to it; each one drops the record it read and passes on just
    // success or the error.
    json::ReadResult<bool> (*read)(const json::Value&);
  };
  auto tax = [](const json::Value& v) -> json::ReadResult<bool> {
    auto r = BootstrapTax::deserialize(v);
    if (!r) return json::read_fail(r.error());
    return true;
  };
  auto item_template = [](const json::Value& v) -> json::ReadResult<bool> {
    auto r = ItemTaxTemplate::deserialize(v);
    if (!r) return json::read_fail(r.error());
    return true;
  };
  auto item_row = [](const json::Value& v) -> json::ReadResult<bool> {
    auto r = ItemTaxTemplateRow::deserialize(v);
    if (!r) return json::read_fail(r.error());
    return true;
  };
  auto template_tax = [](const json::Value& v) -> json::ReadResult<bool> {
    auto r = BootstrapTemplateTax::deserialize(v);
    if (!r) return json::read_fail(r.error());
    return true;
  };
  auto tax_template = [](const json::Value& v) -> json::ReadResult<bool> {
    auto r = BootstrapTaxTemplate::deserialize(v);
    if (!r) return json::read_fail(r.error());
    return true;
  };
  // In a short array the reported length is the position of the first missing required field. An
  // empty `BootstrapTax` array gives 1, not 0, because "idx" at position 0 may be absent and
  // "charge_type" comes next; with two elements given, the gap is "account_head" at position 2. An
  // array with more elements than the record has fields reports its own size: 8 for the
  // seven-field default row, 7 for the six-field template row.
  const Case cases[] = {
      {R"({"account_head":"V"})", "missing field `charge_type`", tax},
      {R"({"charge_type":"On Net Total"})", "missing field `account_head`", tax},
      {R"({"idx":1})", "missing field `charge_type`", tax},
      {R"({"charge_type":"x","account_head":"V","rate":"abc"})", R"(invalid decimal: "abc")", tax},
      {"[]", "invalid length 1, expected struct BootstrapTax with 7 elements", tax},
      {R"([3,"On Net Total"])", "invalid length 2, expected struct BootstrapTax with 7 elements", tax},
      {R"([1,"a","b","c","1",true,"ضريبة","extra"])", "invalid length 8, expected fewer elements in array", tax},
      {"null", "invalid type: null, expected struct BootstrapTax", tax},
      {"7", "invalid type: integer `7`, expected struct BootstrapTax", tax},
      {R"({"taxes":[]})", "missing field `name`", item_template},
      {"[]", "invalid length 0, expected struct ItemTaxTemplate with 2 elements", item_template},
      {R"({"name":"T","taxes":{}})", "invalid type: map, expected a sequence", item_template},
      {R"({"name":"T","taxes":[{"tax_rate":5}]})", "missing field `tax_type`", item_template},
      {"[]", "invalid length 0, expected struct ItemTaxTemplateRow with 2 elements", item_row},
      {R"("VAT")", R"(invalid type: string "VAT", expected struct ItemTaxTemplateRow)", item_row},
      {R"([null,"a","b",1,true,"ضريبة",7])", "invalid length 7, expected fewer elements in array", template_tax},
      {R"({"taxes":{}})", "invalid type: map, expected a sequence", tax_template},
      {R"({"taxes":[{"rate":"x"}]})", R"(invalid decimal: "x")", tax_template},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = c.read(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(WireTaxes, TemplatesAndTemplateRows) {
  auto empty = BootstrapTaxTemplate::deserialize(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, BootstrapTaxTemplate{});
  // Empty arrays pass for these two types because none of their fields is required; the same input
  // fails for `BootstrapTax` and `ItemTaxTemplate`.
  EXPECT_TRUE(BootstrapTaxTemplate::deserialize(parsed("[]")));
  EXPECT_TRUE(BootstrapTemplateTax::deserialize(parsed("[]")));

  // The rows cover the ways a charge type can be missing: no key, blank text and null all read as
  // absent, and "Actual" is kept. The last row also shows a number read into a text field, 5
  // becoming "5".
  auto t = BootstrapTaxTemplate::deserialize(parsed(R"({"name":"VAT 15","title":"VAT","is_default":"1",
      "taxes":[{"rate":15},{"charge_type":"  ","account_head":"V","included_in_print_rate":true},
               {"charge_type":null},{"charge_type":"Actual","description":5}]})"));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->name, "VAT 15");
  EXPECT_TRUE(t->is_default);
  ASSERT_EQ(t->taxes.size(), 4u);
  EXPECT_FALSE(t->taxes[0].charge_type);
  EXPECT_EQ(t->taxes[0].account_head, "");
  EXPECT_EQ(t->taxes[0].rate, Decimal(15));
  EXPECT_FALSE(t->taxes[1].charge_type);
  EXPECT_TRUE(t->taxes[1].included_in_print_rate);
  EXPECT_FALSE(t->taxes[2].charge_type);
  EXPECT_EQ(t->taxes[3].charge_type, "Actual");
  EXPECT_EQ(t->taxes[3].description, "5");

  auto no_rows = BootstrapTaxTemplate::deserialize(parsed(R"({"taxes":null})"));
  ASSERT_TRUE(no_rows);
  EXPECT_TRUE(no_rows->taxes.empty());

  // Rows of one list may mix both shapes: the first is an object without a rate, which reads as 0,
  // the second an array holding the type and then the rate.
  auto item = ItemTaxTemplate::deserialize(parsed(R"({"name":"Zero","taxes":[{"tax_type":"VAT"},["Other","5.5"]]})"));
  ASSERT_TRUE(item) << item.error();
  ASSERT_EQ(item->taxes.size(), 2u);
  EXPECT_EQ(item->taxes[0].tax_rate, Decimal(0));
  EXPECT_EQ(item->taxes[1].tax_type, "Other");
  EXPECT_EQ(item->taxes[1].tax_rate.to_string(), "5.5");
  auto null_rows = ItemTaxTemplate::deserialize(parsed(R"({"name":"Zero","taxes":null})"));
  ASSERT_TRUE(null_rows);
  EXPECT_TRUE(null_rows->taxes.empty());
}

// In each case the first entry is good or partly good and a later part is bad, so a reader that
// kept the good entries would not pass.
TEST(WireTaxes, OneBadRowFailsTheBootstrap) {
  // Ends in a comma on purpose: each case adds one member and the closing brace to complete the
  // object.
  const std::string head =
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},)";
  struct Case {
    std::string member;
    std::string message;
  };
  const Case cases[] = {
      {R"("taxes":[{"charge_type":"a","account_head":"b"},{"account_head":"b"}])",
       "missing field `charge_type`"},
      {R"("item_tax_templates":[{"name":"a"},{"taxes":[]}])", "missing field `name`"},
      {R"("item_tax_templates":[{"name":"a","taxes":[{"tax_type":"V","tax_rate":"x"}]}])",
       R"(invalid decimal: "x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto r = read_bootstrap_text(head + c.member + "}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

}  // namespace
}  // namespace pos_core::erp::wire
