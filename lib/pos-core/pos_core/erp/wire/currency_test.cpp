/*
 * Covers the currency record at two levels. BootstrapCurrency is first read on its own, where a
 * bad smallest coin is an error, and then as a member of a whole bootstrap, where the same error
 * just leaves the currency out. Lenient fields, arrays, repeated keys and the Arabic symbol are
 * covered on the way.
 */
#include "pos_core/erp/wire/currency.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// A bootstrap cut off right after the currency key; a test appends the value and the closing
// brace.
const std::string kHead =
    R"({"device":{},"profile":{"name":"P","company":"C","currency":"SAR"},"company":{"name":"C"},"currency":)";

TEST(WireCurrency, EmptyObjectAndLenientFields) {
  auto empty = BootstrapCurrency::deserialize(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, BootstrapCurrency{});

  // Numbers come in several forms here: 1 gives true, the text "100" gives 100 and the double 2.0
  // gives 2.
  auto c = BootstrapCurrency::deserialize(parsed(R"({"code":"SAR","symbol":"﷼","symbol_on_right":1,
      "fraction":"Halala","fraction_units":"100","number_format":"#,###.##","precision":2.0,
      "smallest_currency_fraction_value":0.05})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->code, "SAR");
  EXPECT_EQ(c->symbol, "﷼");
  EXPECT_TRUE(c->symbol_on_right);
  EXPECT_EQ(c->fraction, "Halala");
  EXPECT_EQ(c->fraction_units, 100);
  EXPECT_EQ(c->number_format, "#,###.##");
  EXPECT_EQ(c->precision, 2);
  ASSERT_TRUE(c->smallest_currency_fraction_value);
  EXPECT_EQ(c->smallest_currency_fraction_value->to_string(), "0.05");

  // Text that is no whole number gives none for fraction_units and doesn't fail the record, while
  // the decimal is read after its spaces are trimmed.
  auto text_values = BootstrapCurrency::deserialize_text(
      R"({"fraction_units":"lots","smallest_currency_fraction_value":" 0.05 "})");
  ASSERT_TRUE(text_values) << text_values.error();
  EXPECT_FALSE(text_values->fraction_units);
  EXPECT_EQ(text_values->smallest_currency_fraction_value->to_string(), "0.05");
  EXPECT_FALSE(text_values->symbol_on_right);
}

TEST(WireCurrency, RecordFailures) {
  EXPECT_EQ(BootstrapCurrency::deserialize(parsed(R"({"smallest_currency_fraction_value":"coin"})")).error(),
            R"(invalid decimal: "coin")");
  // Nine fields are declared, so the tenth value is the one that fails.
  EXPECT_EQ(BootstrapCurrency::deserialize(parsed(R"(["a",null,0,null,null,null,null,null,null,9])")).error(),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(BootstrapCurrency::deserialize(parsed("5")).error(),
            "invalid type: integer `5`, expected struct BootstrapCurrency");
  EXPECT_EQ(BootstrapCurrency::deserialize_text(R"({"code":"A","code":"B"})").error(),
            "duplicate field `code`");
  // Two values fill code and symbol; the missing ones, symbol_ar among them, keep their defaults.
  auto positional = BootstrapCurrency::deserialize(parsed(R"(["SAR","SR"])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->symbol, "SR");
  EXPECT_FALSE(positional->symbol_ar);
}

TEST(WireCurrency, TheArabicSymbolIsReadFromObjects) {
  auto named = BootstrapCurrency::deserialize(parsed(R"({"code":"SAR","symbol_ar":"ر.س"})"));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->symbol_ar, "ر.س");
  // Empty text counts as no symbol, the same as an absent key.
  auto blank = BootstrapCurrency::deserialize(parsed(R"({"code":"SAR","symbol_ar":""})"));
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->symbol_ar);
}

TEST(WireCurrency, BootstrapMemberIsLenient) {
  // An array such as ["SAR"] is accepted when the record is read directly, yet as the bootstrap's
  // member it gives no currency.
  const std::string members[] = {"null", "5", R"("SAR")", R"(["SAR"])",
                                 R"({"smallest_currency_fraction_value":"word"})"};
  for (const std::string& m : members) {
    SCOPED_TRACE(m);
    auto b = read_bootstrap_text(kHead + m + "}");
    ASSERT_TRUE(b) << b.error();
    EXPECT_FALSE(b->currency);
  }
  // A good object after the same head does arrive, so the empty results above come from the member
  // values and not from kHead.
  auto b = read_bootstrap_text(kHead + R"({"code":"SAR","symbol":"SR"}})");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->currency);
  EXPECT_EQ(b->currency->symbol, "SR");
}

}  // namespace
}  // namespace pos_core::erp::wire
