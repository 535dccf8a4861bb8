/*
 * Pins down how the settings record behaves when built by default and when read from JSON text.
 * The reading tests go through json::read_text, which yields either a Settings or an error text,
 * and cover both the object form and the positional array form. Exact refusal messages are
 * compared, so rewording the reader or reordering an enumeration's words shows up here.
 */
#include "pos_core/types/settings.hpp"

#include <gtest/gtest.h>

namespace pos_core::types {
namespace {

TEST(SettingsRecord, DefaultsMatchTheDocumentedValues) {
  Settings s;
  EXPECT_EQ(s.receipt_width, 80);
  EXPECT_EQ(s.receipt_language, ReceiptLanguage::Bilingual);
  EXPECT_FALSE(s.auto_print);
  EXPECT_FALSE(s.receipt_footer);
  EXPECT_EQ(s.sync_interval_seconds, 30u);
  EXPECT_EQ(s.stock_policy, StockPolicy::Warn);
  EXPECT_EQ(s.scale_barcode.prefixes.size(), 10u);
  EXPECT_EQ(s.scale_barcode.prefixes.front(), "20");
  EXPECT_EQ(s.scale_barcode.prefixes.back(), "29");
  EXPECT_EQ(s.scale_barcode.plu_length, 5u);
  EXPECT_FALSE(s.scale_barcode.value_decimals);
  EXPECT_EQ(s.cash_drawer.port, 9100u);
  EXPECT_TRUE(s.cash_drawer.open_on_cash);
  EXPECT_TRUE(s.customer_display.fullscreen);
  EXPECT_EQ(s.customer_display.language, DisplayLanguage::Bilingual);
  EXPECT_EQ(s.near_expiry_days, 90u);
  EXPECT_TRUE(s.print_batch_on_receipt);
  EXPECT_FALSE(s.printing.silent);
}

TEST(SettingsRecord, ReadsTheFourRequiredKeysAndDefaultsTheRest) {
  // futureKey is unknown to the record and must be skipped, so that settings holding extra keys
  // still load.
  auto s = json::read_text<Settings>(
      R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":60,"futureKey":{"x":1}})");
  ASSERT_TRUE(s) << s.error();
  Settings want;
  want.receipt_width = 58;
  want.receipt_language = ReceiptLanguage::Ar;
  want.auto_print = true;
  want.sync_interval_seconds = 60;
  // Comparing whole records proves that the keys left out kept their defaults, without naming each
  // one.
  EXPECT_EQ(*s, want);
}

TEST(SettingsRecord, PartsAndArrays) {
  // The drawer is given as an array, so its first element lands in enabled. One bad value inside a
  // part refuses the whole object.
  auto s = json::read_text<Settings>(
      R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":30,)"
      R"("scaleBarcode":{"enabled":true,"valueType":"price","valueDecimals":2},)"
      R"("cashDrawer":["true" ],"receiptFooter":null})");
  ASSERT_FALSE(s);  // "true" is a string, not a boolean
  // Nine of the fourteen positions are given; the remaining five fall back to defaults. The null
  // takes the receiptFooter place.
  auto t = json::read_text<Settings>(
      R"([80,"en",false,null,30,"block",{"enabled":true,"valueType":"price","valueDecimals":2},0,[true,"network","10.0.0.9"]])");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->stock_policy, StockPolicy::Block);
  EXPECT_EQ(t->scale_barcode.value_decimals, 2u);
  EXPECT_EQ(t->cash_drawer.connection, DrawerConnection::Network);
  EXPECT_EQ(*t->cash_drawer.host, "10.0.0.9");
  // The drawer array stops after host, so port comes from its initialiser.
  EXPECT_EQ(t->cash_drawer.port, 9100u);
}

TEST(SettingsRecord, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the last two rows position decides the outcome: 30 lands in the fourth place, where the
  // footer wants a string, while null passes there and the array then ends before the required
  // fifth element.
  const Case cases[] = {
      {R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true})",
       "missing field `syncIntervalSeconds`"},
      {R"({"receiptWidth":58,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":1,"stockPolicy":"Block"})",
       "unknown variant `Block`, expected `warn` or `block`"},
      {R"({"receiptWidth":65536,"receiptLanguage":"ar","autoPrint":true,"syncIntervalSeconds":1})",
       "invalid value: integer `65536`, expected u16"},
      {R"([80,"en",false,30])", "invalid type: integer `30`, expected a string"},
      {R"([80,"en",false,null])", "invalid length 4, expected struct Settings with 14 elements"},
  };
  for (const auto& c : cases) {
    auto s = json::read_text<Settings>(c.text);
    // ASSERT stops the test here, because error() may be read only when there is no value.
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.message);
  }
}

}  // namespace
}  // namespace pos_core::types
