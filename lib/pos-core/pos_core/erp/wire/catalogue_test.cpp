/*
 * Checks how catalogue rows are read from JSON objects and from arrays of values, which inputs are
 * refused and with what message, and that a written item reads back unchanged. The small helpers
 * parse literal text and pass it to the generic record reader, so the field tables of the records
 * are what is really under test. Decimal scale is checked apart from decimal value, because
 * equality does not show a lost trailing zero.
 */
#include "pos_core/erp/wire/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/erp/decode.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {
namespace {

json::Value raw(std::string_view text) {
  // Raw mode keeps a repeated key in the parsed value; without it the "barcodes twice" case could
  // not be told from a single list. Text that does not parse marks the test as failed and yields a
  // default value, so the caller still runs on.
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

template <class T>
json::ReadResult<T> read(std::string_view text) {
  return de::record<T>(raw(text));
}

// Dereferences the result unchecked, so pass only texts that are valid decimals.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

TEST(CatalogueRecords, ItemWithOnlyItsCodeTakesDefaults) {
  auto item = read<ItemRecord>(R"({"item_code":"A1"})");
  ASSERT_TRUE(item) << item.error();
  ItemRecord want;
  want.item_code = "A1";
  EXPECT_EQ(*item, want);
  EXPECT_FALSE(item->is_stock_item);
  EXPECT_TRUE(item->barcodes.empty());
  EXPECT_TRUE(item->uoms.empty());
}

TEST(CatalogueRecords, ItemReadsEveryField) {
  // The flags arrive as 1, "yes", true and "1", and all four must read as true. Barcode and unit
  // rows appear both as objects and as arrays, where `["456"]` sets the barcode and leaves the
  // unit unset. The unknown "later_key" must not disturb the read.
  auto item = read<ItemRecord>(R"({"item_code":"A1","item_name":"Tea","item_name_ar":"شاي","item_group":"Drinks",
    "stock_uom":"Nos","is_stock_item":1,"disabled":"yes","item_tax_template":"VAT 5","brand":"B",
    "barcodes":[{"barcode":" 123 ","uom":"Box"},["456"]],"uoms":[{"uom":"Box","conversion_factor":"12"},["Half",0.5]],
    "modified":"2026-01-01 10:00:00","has_batch_no":true,"has_expiry_date":"1","tax_code":"S","later_key":{"x":1}})");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->item_name_ar, "شاي");
  EXPECT_TRUE(item->is_stock_item);
  EXPECT_TRUE(item->disabled);
  EXPECT_TRUE(item->has_batch_no);
  EXPECT_TRUE(item->has_expiry_date);
  ASSERT_EQ(item->barcodes.size(), 2u);
  EXPECT_EQ(item->barcodes[0], (BarcodeRow{" 123 ", "Box"}));  // nothing trimmed here
  EXPECT_EQ(item->barcodes[1], (BarcodeRow{"456", std::nullopt}));
  ASSERT_EQ(item->uoms.size(), 2u);
  EXPECT_EQ(item->uoms[0].conversion_factor, dec("12"));
  EXPECT_EQ(item->uoms[1].conversion_factor, dec("0.5"));
  EXPECT_EQ(item->tax_code, "S");
}

TEST(CatalogueRecords, ReadingOutcomes) {
  struct Case {
    const char* what;
    bool is_item;  // else a price row
    const char* json;
    const char* error;  // nullptr: reads
  };
  // A required key only has to be present: a null "item_code" reads, a missing one fails. In array
  // form the position of the required fields decides: an item needs just its first value, so two
  // are enough, while a price row also requires its second, so `["P1"]` fails with length 1.
  // Sixteen values are one more than an item has fields and are refused even though fifteen of
  // them are null.
  const Case cases[] = {
      {"item without code", true, R"({"item_name":"x"})", "missing field `item_code`"},
      {"item code null", true, R"({"item_code":null})", nullptr},
      {"unit with only uom", true, R"({"item_code":"A","uoms":[{"uom":"Box"}]})", nullptr},
      {"unit without uom", true, R"({"item_code":"A","uoms":[{"conversion_factor":2}]})", "missing field `uom`"},
      {"barcodes null", true, R"({"item_code":"A","barcodes":null})", nullptr},
      {"barcodes text", true, R"({"item_code":"A","barcodes":"123"})", "expected a sequence"},
      {"one bad barcode", true, R"({"item_code":"A","barcodes":[{"barcode":"1"},{"uom":"x"}]})",
       "missing field `barcode`"},
      {"barcodes twice", true, R"({"item_code":"A","barcodes":[],"barcodes":[]})", "duplicate field `barcodes`"},
      {"bad factor", true, R"({"item_code":"A","uoms":[{"uom":"Box","conversion_factor":"twelve"}]})",
       "invalid decimal: \"twelve\""},
      {"item as text", true, R"("A")", "expected struct ItemRecord"},
      {"item array of two", true, R"(["A","Tea"])", nullptr},
      {"item array too long", true,
       R"(["A",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])", "invalid length 16"},
      {"price without rate", false, R"({"name":"P1","item_code":"A"})", nullptr},
      {"price without name", false, R"({"item_code":"A","price_list_rate":1})", "missing field `name`"},
      {"price array of one", false, R"(["P1"])", "invalid length 1, expected struct ItemPriceRecord with 8 elements"},
      {"price rate as text", false, R"({"name":"P1","item_code":"A","price_list_rate":" 2.50 "})", nullptr},
  };
  for (const auto& c : cases) {
    // Stays empty when the read succeeds, so a case that should fail but reads is caught too: its
    // expected text is not found in an empty string.
    std::string error;
    if (c.is_item) {
      auto r = read<ItemRecord>(c.json);
      if (!r) error = r.error();
    } else {
      auto r = read<ItemPriceRecord>(c.json);
      if (!r) error = r.error();
    }
    // Matched as a part of the message, so a case may give just the telling words.
    if (c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": got \"" << error << "\"";
    else
      EXPECT_EQ(error, "") << c.what;
  }
}

TEST(CatalogueRecords, ArrayFormFillsFieldsInOrder) {
  auto item = read<ItemRecord>(R"(["A","Tea"])");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->item_code, "A");
  EXPECT_EQ(item->item_name, "Tea");
  EXPECT_EQ(item->stock_uom, "");

  auto unit = read<ItemRecord>(R"({"item_code":"A","uoms":[{"uom":"Box"}]})");
  ASSERT_TRUE(unit);
  // A unit without a factor reads as 0 rather than failing, so code that divides by the factor
  // must expect zero.
  EXPECT_EQ(unit->uoms.at(0).conversion_factor, Decimal(0));

  auto price = read<ItemPriceRecord>(R"({"name":"P1","item_code":"A","price_list_rate":" 2.50 "})");
  ASSERT_TRUE(price);
  // The blanks around the number are accepted. 2.50 equals 2.5 in value, so the scale of 2 is
  // checked separately to prove that the trailing zero was kept.
  EXPECT_EQ(price->price_list_rate, dec("2.5"));
  EXPECT_EQ(price->price_list_rate.scale(), 2u);
}

TEST(CatalogueRecords, StockAndBatch) {
  auto stock = read<StockRecord>(R"({"name":"S1","item_code":"A","actual_qty":"4.5","reserved_qty":null})");
  ASSERT_TRUE(stock) << stock.error();
  EXPECT_EQ(stock->warehouse, "");
  EXPECT_EQ(stock->actual_qty, dec("4.5"));
  // A null quantity counts as zero, just like an absent one.
  EXPECT_EQ(stock->reserved_qty, Decimal(0));

  // Six values for seven fields: the missing last one leaves `modified` unset. The expiry keeps
  // its time part, since dates are not cleaned while reading.
  auto batch = read<BatchRecord>(
      R"(["B-1","A","2026-03-01 00:00:00",null,0,"12"])");
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(batch->expiry_date, "2026-03-01 00:00:00");
  EXPECT_EQ(batch->manufacturing_date, std::nullopt);
  EXPECT_EQ(batch->qty, Decimal(12));
  EXPECT_EQ(batch->modified, std::nullopt);

  auto no_item = read<BatchRecord>(R"({"name":"B-1"})");
  ASSERT_FALSE(no_item);
  EXPECT_EQ(no_item.error(), "missing field `item_code`");
}

TEST(CatalogueRecords, DecodeReportsBadResponse) {
  // One bad row fails the whole list; the good first item is not handed back alone.
  auto r = erp::decode<std::vector<ItemRecord>>(raw(R"([{"item_code":"A"},{"item_name":"B"}])"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "unexpected server response: missing field `item_code`");
}

TEST(CatalogueRecords, WrittenFormReadsBack) {
  auto item = read<ItemRecord>(
      R"({"item_code":"A","uoms":[{"uom":"Box","conversion_factor":"12.50"}],"barcodes":[{"barcode":"1"}]})");
  ASSERT_TRUE(item);
  // Goes through the written JSON value, so the read and write sides of the field table must agree
  // on each key and form.
  auto again = de::record<ItemRecord>(json::to_value(*item));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *item);
  // Comparing the items would not notice 12.50 turning into 12.5, hence the separate look at the
  // scale.
  EXPECT_EQ(again->uoms[0].conversion_factor.scale(), 2u);
}

}  // namespace
}  // namespace pos_core::erp::wire
