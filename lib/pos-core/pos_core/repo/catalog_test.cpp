/*
 * Runs the item catalogue's writes and reads against real SQLite tables, with a new TestDb for
 * each test or table case so that no rows carry over. Records go in through upsert_item,
 * upsert_price or an ItemWriter, and the results come back through the catalogue's own readers or
 * through plain SQL on the tables. Where one price can be read two ways, singly or from a batch of
 * valid_prices rows, the same case checks both and expects the same answer. Prices appear as minor
 * units (100) or as a Decimal (1.00), depending on which function is asked.
 */
#include "pos_core/repo/catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::catalog {
namespace {

using erp::wire::BarcodeRow;
using erp::wire::ItemPriceRecord;
using erp::wire::ItemRecord;
using erp::wire::UomRow;
using tavelo_testing::TestDb;

// Dereferences the parse result unchecked, so the text must be a valid decimal.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

ItemRecord item(std::string code, std::string stock_uom = "Nos") {
  ItemRecord r;
  r.item_code = std::move(code);
  // Reads r.item_code because code has already been moved from; item("A1") gets the name "Item
  // A1".
  r.item_name = "Item " + r.item_code;
  r.stock_uom = std::move(stock_uom);
  r.is_stock_item = true;
  return r;
}

// Leaves currency, valid_from and valid_upto unset. Such a row matches the currency and date a
// lookup asks for, so tests that don't set them depend only on item, unit and rate.
ItemPriceRecord price(std::string name, std::string item_code, std::optional<std::string> uom,
                      std::string_view rate) {
  ItemPriceRecord p;
  p.name = std::move(name);
  p.item_code = std::move(item_code);
  p.uom = std::move(uom);
  p.price_list_rate = dec(rate);
  return p;
}

// A failed ASSERT_TRUE returns from this helper only; the calling test carries on with its next
// line.
void store(TestDb& db, const ItemRecord& r) {
  auto ok = upsert_item(db.conn(), r, db.clock().now());
  ASSERT_TRUE(ok) << ok.error().message;
}

// The precision decides the stored minor units: at the default 2, a rate of 1.25 is stored as 125.
void store(TestDb& db, const ItemPriceRecord& p, std::uint32_t precision = 2) {
  auto ok = upsert_price(db.conn(), p, precision, db.clock().now());
  ASSERT_TRUE(ok) << ok.error().message;
}

// Two things can be absent: the outer result on a database error and the inner optional when no
// item has the code. Either one fails the test and yields an empty row, since ASSERT macros can't
// be used in a function that returns a value.
ItemRow must_get(TestDb& db, std::string_view code) {
  auto r = get_item(db.conn(), code);
  EXPECT_TRUE(r && *r) << code;
  return r && *r ? **r : ItemRow{};
}

// Reads the first integer of the query, so it also serves for single column values. A failed or
// empty read gives -1, which no caller here expects.
std::int64_t count(TestDb& db, std::string_view sql) {
  auto n = db.conn().query_int64(sql);
  EXPECT_TRUE(n);
  return n && *n ? **n : -1;
}

TEST(Catalogue, ItemNamesAndTrimmedColumns) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // A blank name falls back to the item code, while a name with any text in it keeps its outer
  // spaces. Brand and tax code below behave differently: they are trimmed, and a blank one is
  // stored as no value.
  const Case cases[] = {{"", "A1"}, {" \t ", "A1"}, {"  Tea  ", "  Tea  "}, {"Tea", "Tea"}};
  for (const auto& c : cases) {
    TestDb db;
    ItemRecord r = item("A1");
    r.item_name = c.name;
    r.brand = "  Acme ";
    r.tax_code = "   ";
    r.has_batch_no = true;
    store(db, r);
    ItemRow row = must_get(db, "A1");
    EXPECT_EQ(row.item_name, c.stored) << "[" << c.name << "]";
    EXPECT_EQ(row.brand, "Acme");
    EXPECT_EQ(row.tax_code, std::nullopt);
    EXPECT_TRUE(row.has_batch);
    EXPECT_FALSE(row.has_expiry);
  }
}

// A second upsert of the same code must update the row in place. Deleting and inserting again
// could change the id that is compared below.
TEST(Catalogue, UpdateKeepsRowAndReindexesText) {
  TestDb db;
  store(db, item("A1"));
  auto id = db.conn().query_int64("SELECT id FROM item WHERE item_code = 'A1'");
  ItemRecord renamed = item("A1");
  renamed.item_name = "Cardamom Tea";
  renamed.disabled = true;
  store(db, renamed);
  EXPECT_EQ(db.conn().query_int64("SELECT id FROM item WHERE item_code = 'A1'")->value(), id->value());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH 'cardamom'"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH 'card*'"), 1);
  // The first name was "Item A1", so a hit on the word Item would mean that the old text was left
  // in the index after the rename.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH '\"Item\"'"), 0);
  ItemRow row = must_get(db, "A1");
  EXPECT_TRUE(row.disabled);  // disabled items are still found
  // Codes match by exact case: "a1" does not find "A1", and the read itself still succeeds with an
  // empty optional.
  auto missing = get_item(db.conn(), "a1");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(Catalogue, BarcodesTrimMoveAndVanish) {
  TestDb db;
  ItemRecord a = item("A");
  // " 123 " is stored as "123" and the blank barcode is dropped, so three input rows become two.
  a.barcodes = {BarcodeRow{" 123 ", "Box"}, BarcodeRow{"  ", std::nullopt}, BarcodeRow{"999", std::nullopt}};
  store(db, a);
  auto list = barcodes(db.conn(), "A");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Barcode>{{"123", "Box"}, {"999", std::nullopt}}));

  // A barcode belongs to one item at a time. Writing B with "123" takes it away from A, and the
  // unit "Box" it had there does not come along.
  ItemRecord b = item("B");
  b.barcodes = {BarcodeRow{"123", std::nullopt}};
  store(db, b);
  EXPECT_EQ(*barcodes(db.conn(), "A"), (std::vector<Barcode>{{"999", std::nullopt}}));
  EXPECT_EQ(*barcodes(db.conn(), "B"), (std::vector<Barcode>{{"123", std::nullopt}}));

  // A record carries the item's full barcode list, so writing A with an empty list removes the
  // "999" it still had.
  ItemRecord a_again = item("A");
  a_again.uoms = {};
  store(db, a_again);
  EXPECT_TRUE(barcodes(db.conn(), "A")->empty());
}

// Every barcode and unit row as text, ordered.
std::string rows_of(TestDb& db) {
  // Barcodes stand left of the bar as barcode=item/unit, with "-" for no unit, and units stand
  // right of it as item/unit=factor. Each half needs its COALESCE: group_concat over no rows is
  // NULL, and joining NULL with || would turn the whole text into NULL. With only A's barcode 9
  // stored the result is "9=A/- | ".
  auto t = db.conn().query_text(
      "SELECT COALESCE((SELECT group_concat(r, ' ') FROM (SELECT barcode || '=' || item_code || '/' || "
      "COALESCE(uom, '-') AS r FROM item_barcode ORDER BY barcode)), '') || ' | ' || "
      "COALESCE((SELECT group_concat(r, ' ') FROM (SELECT item_code || '/' || uom || '=' || conversion_factor AS r "
      "FROM item_uom ORDER BY item_code, uom)), '')");
  EXPECT_TRUE(t && *t);
  return t && *t ? **t : std::string();
}

// Expected texts are in the form rows_of builds. In the case with a repeat, barcode 1 comes first
// with Nos and then with Box, and unit Box first with 6 and then with 12; the last one counts both
// times. The blank barcode and the unit with factor 0 are dropped, so the stored rows end up as
// they were.
TEST(Catalogue, OneWriterForManyItemsRewritesOnlyWhatDiffers) {
  struct Case {
    std::string label;
    std::vector<BarcodeRow> barcodes;
    std::vector<UomRow> uoms;
    std::string want;
  };
  // Each case writes B over a stored B (barcodes 1 and 2, units Box 12 and
  // Kg 2) next to A (barcode 9).
  const Case cases[] = {
      {"the same rows", {{"1", "Box"}, {"2", std::nullopt}}, {{"Box", dec("12")}, {"Kg", dec("2")}},
       "1=B/Box 2=B/- 9=A/- | B/Box=12 B/Kg=2"},
      {"the same rows in another order, a repeat and a blank",
       {{" 2 ", std::nullopt}, {"1", "Nos"}, {"  ", "Box"}, {"1", "Box"}},
       {{"Kg", dec("2")}, {"Box", dec("6")}, {"Box", dec("12")}, {"Bad", dec("0")}},
       "1=B/Box 2=B/- 9=A/- | B/Box=12 B/Kg=2"},
      {"a barcode's unit", {{"1", std::nullopt}, {"2", std::nullopt}}, {{"Box", dec("12")}, {"Kg", dec("2")}},
       "1=B/- 2=B/- 9=A/- | B/Box=12 B/Kg=2"},
      {"a barcode less and a factor", {{"2", std::nullopt}}, {{"Box", dec("24")}, {"Kg", dec("2")}},
       "2=B/- 9=A/- | B/Box=24 B/Kg=2"},
      {"another item's barcode", {{"1", "Box"}, {"2", std::nullopt}, {"9", std::nullopt}},
       {{"Box", dec("12")}, {"Kg", dec("2")}}, "1=B/Box 2=B/- 9=B/- | B/Box=12 B/Kg=2"},
      {"none at all", {}, {}, "9=A/- | "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestDb db;
    auto writer = ItemWriter::open(db.conn());
    ASSERT_TRUE(writer);
    // A stays untouched after its first write. Its barcode 9 shows that writing B leaves other
    // items' rows alone, except in the case where B claims 9 for itself.
    ItemRecord a = item("A");
    a.barcodes = {{"9", std::nullopt}};
    ItemRecord b = item("B");
    b.barcodes = {{"1", "Box"}, {"2", std::nullopt}};
    b.uoms = {{"Box", dec("12")}, {"Kg", dec("2")}};
    ASSERT_TRUE(writer->write(a, db.clock().now()));
    ASSERT_TRUE(writer->write(b, db.clock().now()));
    // The same writer now writes B a second time, so it has to work from the rows its own earlier
    // write left behind.
    b.barcodes = c.barcodes;
    b.uoms = c.uoms;
    ASSERT_TRUE(writer->write(b, db.clock().now()));
    EXPECT_EQ(rows_of(db), c.want);
    // A second writer over the same rows agrees.
    auto again = ItemWriter::open(db.conn());
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->write(b, db.clock().now()));
    EXPECT_EQ(rows_of(db), c.want);
  }
}

TEST(Catalogue, AHeldSearchIndexCatchesUpAtTheWritersFinish) {
  TestDb db;
  // The search text is pasted into a quoted SQL string, so it must not contain a single quote.
  // FTS5 operators such as OR work inside it.
  auto hits = [&](std::string_view q) {
    return count(db, "SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH '" + std::string(q) + "'");
  };
  ItemRecord kept = item("K");
  kept.item_name = "Kept Cocoa";
  ItemRecord renamed = item("R");
  renamed.item_name = "Plain Scone";
  ItemRecord gone = item("G");
  gone.item_name = "Gone Bagel";
  // These three go through upsert_item before the writer opens, so their texts are already in the
  // index when the hold begins.
  store(db, kept);
  store(db, renamed);
  store(db, gone);
  {
    // The hold needs an open transaction; the last part of this test shows the same writer mode
    // without one.
    auto tx = db::Tx::begin(db.conn());
    ASSERT_TRUE(tx);
    auto writer = ItemWriter::open(db.conn(), ItemWriter::Search::AtFinish);
    ASSERT_TRUE(writer);
    // From here the item row says "Cheese Scone" while the index still says "Plain Scone". After R
    // is deleted, finish has to clear the indexed text, not the one last written.
    renamed.item_name = "Cheese Scone";
    ASSERT_TRUE(writer->write(renamed, db.clock().now()));
    ItemRecord fresh = item("F");
    fresh.item_name = "Fresh Muffin";
    ASSERT_TRUE(writer->write(fresh, db.clock().now()));
    ItemRecord brief = item("B");
    brief.item_name = "Brief Bun";
    ASSERT_TRUE(writer->write(brief, db.clock().now()));
    // Held: the index still shows the texts from before the writer.
    EXPECT_EQ(hits("plain"), 1);
    EXPECT_EQ(hits("cheese OR fresh OR brief"), 0);
    // Deleting rows while held: one the index has (with its held-back new
    // name), one it never had, one it has unchanged.
    ASSERT_TRUE(db.conn().exec("DELETE FROM item WHERE item_code IN ('R', 'B', 'G')"));
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->finish());  // once is enough
    ASSERT_TRUE(tx->commit());
  }
  // K was never touched and F was added under the hold, so both are found. R is gone under its old
  // and its new name, B never reaches the index, and G's text is removed.
  EXPECT_EQ(hits("kept"), 1);
  EXPECT_EQ(hits("fresh"), 1);
  EXPECT_EQ(hits("plain OR cheese OR brief OR gone"), 0);
  // After finish neither helper table may keep rows, or a later hold would start with leftovers.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts_hold"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts_pending"), 0);
  // This INSERT is an FTS5 command, not a row. It fails when FTS5 finds the index inconsistent, so
  // its success is the check.
  EXPECT_TRUE(db.conn().exec("INSERT INTO item_fts (item_fts) VALUES ('integrity-check')"));

  // Outside a transaction there is no hold: each write is indexed at once.
  auto writer = ItemWriter::open(db.conn(), ItemWriter::Search::AtFinish);
  ASSERT_TRUE(writer);
  ItemRecord late = item("L");
  late.item_name = "Late Latte";
  ASSERT_TRUE(writer->write(late, db.clock().now()));
  EXPECT_EQ(hits("late"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_fts_hold"), 0);
  // With nothing held back, finish still succeeds.
  ASSERT_TRUE(writer->finish());
}

TEST(Catalogue, UnitsSkipBadRowsAndKeepLastFactor) {
  TestDb db;
  ItemRecord a = item("A");
  // Factors of zero or below and blank unit names are skipped. Box appears twice and keeps the
  // later 24. The row for Nos gives 12, but Nos is the stock unit, whose factor reads as 1
  // whatever the record says.
  a.uoms = {UomRow{"Box", dec("12")},  UomRow{"Zero", dec("0")}, UomRow{"Neg", dec("-2")},
            UomRow{"  ", dec("3")},    UomRow{"Half", dec("0.50")}, UomRow{"Box", dec("24")},
            UomRow{"Nos", dec("12")}};
  store(db, a);
  ItemRow row = must_get(db, "A");
  auto factors = uom_factors(db.conn(), row);
  ASSERT_TRUE(factors);
  const std::map<std::string, Decimal> want{{"Nos", Decimal(1)}, {"Box", Decimal(24)}, {"Half", dec("0.5")}};
  EXPECT_EQ(*factors, want);
  // The factor is stored in its shortest form: 0.50 goes in and "0.5" is kept.
  EXPECT_EQ(*db.conn().query_text("SELECT conversion_factor FROM item_uom WHERE uom = 'Half'"), "0.5");

  struct Case {
    const char* uom;
    std::optional<Decimal> factor;
  };
  // A unit that was skipped on writing (Zero) and one that was never sent (Crate) read alike: no
  // factor, and no error.
  const Case cases[] = {{"Nos", Decimal(1)}, {"Box", Decimal(24)}, {"Zero", std::nullopt}, {"Crate", std::nullopt}};
  for (const auto& c : cases) {
    auto f = conversion_factor(db.conn(), row, c.uom);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, c.factor) << c.uom;
  }

  // Inserted by SQL to get a factor that is not a decimal into the table. Both readers treat such
  // a row as absent instead of failing.
  ASSERT_TRUE(db.conn().execute("INSERT INTO item_uom VALUES ('A', 'Odd', 'abc')"));
  EXPECT_EQ(*conversion_factor(db.conn(), row, "Odd"), std::nullopt);
  EXPECT_EQ(uom_factors(db.conn(), row)->count("Odd"), 0u);

  store(db, item("A"));  // pulled again without units
  // Only the stock unit with its factor of 1 remains; Box, Half and the hand-made Odd row are
  // gone.
  EXPECT_EQ(uom_factors(db.conn(), row)->size(), 1u);
}

TEST(Catalogue, ExactPriceRowChoice) {
  // An unset unit, currency, start or end puts no limit of that kind on the row, and the last two
  // cases' neighbours show that empty text counts as unset too.
  struct Row {
    const char* name;
    std::optional<std::string> uom;
    const char* rate;
    std::optional<std::string> currency;
    std::optional<std::string> from;
    std::optional<std::string> upto;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    const char* uom;
    bool allow_no_uom;
    const char* date;
    // Minor units at precision 2, so a rate of "3.00" is expected as 300; unset means that no row
    // applies.
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"own unit beats no unit even when that starts later",
       {{"p1", "Nos", "1.00", {}, {}, {}}, {"p2", std::nullopt, "2.00", {}, "2026-01-01", {}}},
       "Nos", true, "2026-02-01", 100},
      {"no-unit row counts only when allowed",
       {{"p1", std::nullopt, "2.00", {}, {}, {}}}, "Box", false, "2026-02-01", std::nullopt},
      {"empty unit counts as no unit", {{"p1", "", "2.00", {}, {}, {}}}, "Nos", true, "2026-02-01", 200},
      {"latest start wins",
       {{"p1", "Nos", "1.00", {}, "2026-01-01", {}}, {"p2", "Nos", "3.00", {}, "2026-01-20", {}}},
       "Nos", true, "2026-02-01", 300},
      {"undated loses to dated",
       {{"a", "Nos", "1.00", {}, {}, {}}, {"b", "Nos", "4.00", {}, "2025-01-01", {}}}, "Nos", true, "2026-02-01",
       400},
      {"equal dates fall to the name",
       {{"b", "Nos", "1.00", {}, "2026-01-01", {}}, {"a", "Nos", "5.00", {}, "2026-01-01", {}}}, "Nos", true,
       "2026-02-01", 500},
      {"valid on its first day", {{"p", "Nos", "1.00", {}, "2026-02-01", {}}}, "Nos", true, "2026-02-01", 100},
      {"valid on its last day", {{"p", "Nos", "1.00", {}, {}, "2026-02-01"}}, "Nos", true, "2026-02-01", 100},
      {"not before its start", {{"p", "Nos", "1.00", {}, "2026-02-02", {}}}, "Nos", true, "2026-02-01",
       std::nullopt},
      {"not after its end", {{"p", "Nos", "1.00", {}, {}, "2026-01-31"}}, "Nos", true, "2026-02-01", std::nullopt},
      {"other currency ignored",
       {{"p1", "Nos", "1.00", "USD", {}, {}}, {"p2", "Nos", "6.00", "OMR", {}, {}}}, "Nos", true, "2026-02-01", 600},
      {"empty currency matches", {{"p1", "Nos", "7.00", "", "", ""}}, "Nos", true, "2026-02-01", 700},
  };
  for (const auto& c : cases) {
    TestDb db;
    // Only price rows are stored. Neither lookup below needs an item row for A.
    for (const auto& r : c.rows) {
      ItemPriceRecord p = price(r.name, "A", r.uom, r.rate);
      p.currency = r.currency;
      p.valid_from = r.from;
      p.valid_upto = r.upto;
      store(db, p);
    }
    auto got = price_minor_exact(db.conn(), "A", c.uom, c.allow_no_uom, "OMR", c.date);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
    // The rows read for many items at once pick the same row: rows without
    // a unit count for the item's stock unit.
    ItemRow item;
    item.item_code = "A";
    // Mirrors allow_no_uom for the batch path. When it is false the stock unit becomes "Other", so
    // a row without a unit prices "Other" and not the "Box" asked for; Box has no stored factor
    // either, and the result is no price.
    item.stock_uom = c.allow_no_uom ? c.uom : "Other";
    // B has no prices at all, which must not disturb what is read for A.
    const std::string codes[] = {"A", "B"};
    auto rows = valid_prices(db.conn(), codes, "OMR", c.date);
    ASSERT_TRUE(rows) << c.what;
    auto batch = price_for(db.conn(), item, c.uom, 2, *rows);
    ASSERT_TRUE(batch) << c.what;
    EXPECT_EQ(*batch, c.want ? std::optional<Decimal>(Decimal::from_minor(*c.want, 2)) : std::nullopt) << c.what;
  }
}

TEST(Catalogue, ManyItemsReadAtOnce) {
  TestDb db;
  store(db, item("A"));
  // Quotes, a backslash and a non-ASCII letter in the code check that the list of codes reaches
  // the query unaltered.
  store(db, item("it's \\ \"odd\" \u00e9"));
  ItemRecord off = item("OFF");
  off.disabled = true;
  store(db, off);
  store(db, price("pa", "A", "Nos", "1.00"));
  store(db, price("po", "it's \\ \"odd\" \u00e9", "Nos", "2.00"));
  store(db, price("px", "OFF", "Nos", "3.00"));
  store(db, price("pz", "ZZ", "Nos", "4.00"));
  // Has to follow the store calls, because another upsert of the same price would make the row
  // count again.
  ASSERT_TRUE(db.conn().execute("UPDATE item_price SET disabled = 1 WHERE name = 'pa'"));
  const std::string codes[] = {"A", "it's \\ \"odd\" \u00e9", "OFF", "missing"};
  auto items = get_items(db.conn(), codes);
  ASSERT_TRUE(items);
  // Four codes are asked for and three come back: a disabled item is included, and an unknown code
  // is left out of the map without an error.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_TRUE(items->at("OFF").disabled);
  auto rows = valid_prices(db.conn(), codes, "OMR", "2026-01-01");
  ASSERT_TRUE(rows);
  // The single and the batch lookup must agree for every item found, including A, where both give
  // no price.
  for (const auto& [code, row] : *items) {
    auto one = price_for(db.conn(), row, "Nos", "OMR", 2, "2026-01-01");
    auto many = price_for(db.conn(), row, "Nos", 2, *rows);
    ASSERT_TRUE(one && many) << code;
    EXPECT_EQ(*one, *many) << code;
  }
  EXPECT_EQ(*price_for(db.conn(), items->at("A"), "Nos", 2, *rows), std::nullopt);  // its only row is disabled
  EXPECT_FALSE(rows->by_item.contains("ZZ"));  // not asked for
  // An empty list of codes is valid input and gives an empty map.
  auto none = get_items(db.conn(), std::span<const std::string>());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Catalogue, DisabledRowIgnoredUntilPulledAgain) {
  TestDb db;
  store(db, price("p1", "A", "Nos", "1.00"));
  ASSERT_TRUE(db.conn().execute("UPDATE item_price SET disabled = 1 WHERE name = 'p1'"));
  EXPECT_EQ(*price_minor_exact(db.conn(), "A", "Nos", true, "OMR", "2026-01-01"), std::nullopt);
  // Writing the price again under the same name brings the disabled row back into use, with the
  // new rate of 1.25.
  store(db, price("p1", "A", "Nos", "1.25"));
  EXPECT_EQ(*price_minor_exact(db.conn(), "A", "Nos", true, "OMR", "2026-01-01"), 125);
}

TEST(Catalogue, PriceOutOfRangeWritesNothing) {
  TestDb db;
  // The text is a valid decimal, but its minor units exceed a 64-bit integer. The call must fail
  // before any row is stored, which the count of 0 confirms.
  auto r = upsert_price(db.conn(), price("p1", "A", "Nos", "99999999999999999999"), 2, db.clock().now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::validation("amount out of range"));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_price"), 0);
}

TEST(Catalogue, PriceRoundsHalfToEvenIntoMinorUnits) {
  TestDb db;
  // 10.125 is 1012.5 minor units and goes down to the even 1012; 10.135 is 1013.5 and goes up to
  // the even 1014. Rounding halves up would give 1013 for the first, so the pair tells the two
  // methods apart.
  store(db, price("p1", "A", "Nos", "10.125"));
  store(db, price("p2", "B", "Nos", "10.135"));
  EXPECT_EQ(count(db, "SELECT price_list_rate_minor FROM item_price WHERE name = 'p1'"), 1012);
  EXPECT_EQ(count(db, "SELECT price_list_rate_minor FROM item_price WHERE name = 'p2'"), 1014);
}

TEST(Catalogue, PriceForUnits) {
  TestDb db;
  ItemRecord a = item("A");
  a.uoms = {UomRow{"Half", dec("0.5")}, UomRow{"Box", dec("12")}};
  store(db, a);
  // The row without a unit prices the stock unit Nos and is the base for units that have only a
  // factor. Box has both a factor and its own row, and Crate has neither.
  store(db, price("stock", "A", std::nullopt, "0.05"));
  store(db, price("box", "A", "Box", "0.50"));
  const ItemRow row = must_get(db, "A");
  const std::string codes[] = {"A"};
  auto rows = valid_prices(db.conn(), codes, "OMR", "2026-01-01");
  ASSERT_TRUE(rows);

  struct Case {
    const char* uom;
    std::optional<Decimal> want;
  };
  const Case cases[] = {
      {"Nos", dec("0.05")},   // the stock unit's own row (no unit)
      {"Half", dec("0.02")},  // 0.05 x 0.5 = 0.025, half to even
      {"Box", dec("0.50")},   // its own row wins over 0.05 x 12
      {"Crate", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = price_for(db.conn(), row, c.uom, "OMR", 2, "2026-01-01");
    ASSERT_TRUE(p) << c.uom;
    EXPECT_EQ(*p, c.want) << c.uom;
    auto many = price_for(db.conn(), row, c.uom, 2, *rows);
    ASSERT_TRUE(many) << c.uom;
    EXPECT_EQ(*many, c.want) << c.uom;
  }

  // An item without prices gives a successful result with no value, so callers can tell "no price"
  // from a failed read.
  TestDb bare;
  store(bare, item("B"));
  auto none = price_for(bare.conn(), must_get(bare, "B"), "Nos", "OMR", 2, "2026-01-01");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST(Catalogue, WholeNumberUnits) {
  TestDb db;
  ASSERT_TRUE(db.conn().execute(
      "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x'), ('Kg', 0, 'x')"));
  struct Case {
    const char* uom;
    const char* qty;
    std::optional<std::string> want;
  };
  // The check looks at the value, not at how it is written, so 2.000 passes; negative fractions
  // are refused like positive ones. A unit that is not listed in the table puts no limit on the
  // quantity.
  const Case cases[] = {
      {"Nos", "1.5", "Quantity must be a whole number for Nos"},
      {"Nos", "-0.25", "Quantity must be a whole number for Nos"},
      {"Nos", "2.000", std::nullopt},
      {"Kg", "1.5", std::nullopt},
      {"Box", "1.5", std::nullopt},  // not in the unit table
      {"nos", "1.5", std::nullopt},  // exact names only
  };
  for (const auto& c : cases) {
    auto e = whole_number_error(db.conn(), c.uom, dec(c.qty));
    ASSERT_TRUE(e) << c.uom;
    EXPECT_EQ(*e, c.want) << c.uom << " " << c.qty;
  }
  EXPECT_TRUE(*must_be_whole_number(db.conn(), "Nos"));
  EXPECT_FALSE(*must_be_whole_number(db.conn(), "Kg"));
}

TEST(Catalogue, WholeQuantitiesReadNoTableAndFailuresAreDatabaseErrors) {
  TestDb db;
  // With the tables gone, any read of them fails. The success for 3.00 therefore shows that a
  // whole quantity is answered without looking up the unit.
  ASSERT_TRUE(db.conn().exec("DROP TABLE uom; DROP TABLE item_price;"));
  auto whole = whole_number_error(db.conn(), "Nos", dec("3.00"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, std::nullopt);

  // A fraction does need the unit's row, so the missing table now surfaces as an error and not as
  // "no limit".
  auto fractional = whole_number_error(db.conn(), "Nos", dec("0.5"));
  ASSERT_FALSE(fractional);
  EXPECT_EQ(fractional.error().kind, ErrorKind::Internal);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(fractional.error().message.rfind("database error: ", 0), 0u) << fractional.error().message;

  auto price = price_minor_exact(db.conn(), "A", "Nos", true, "OMR", "2026-01-01");
  ASSERT_FALSE(price);
  EXPECT_EQ(price.error().message.rfind("database error: ", 0), 0u) << price.error().message;
}

TEST(Catalogue, ClearEmptiesCatalogueOnly) {
  TestDb db;
  ItemRecord a = item("A");
  a.barcodes = {BarcodeRow{"1", std::nullopt}};
  a.uoms = {UomRow{"Box", dec("2")}};
  store(db, a);
  store(db, price("p1", "A", "Nos", "1"));
  auto& c = db.conn();
  ASSERT_TRUE(c.exec(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES ('s', 'A', 'W', '1', 'x');"
      "INSERT INTO batch (batch_no, item_code, updated_at) VALUES ('b', 'A', 'x');"
      "INSERT INTO uom (name, updated_at) VALUES ('Nos', 'x');"
      "INSERT INTO item_group (name, updated_at) VALUES ('Drinks', 'x');"
      "INSERT INTO pricing_rule (name, updated_at) VALUES ('R1', 'x');"));
  ASSERT_TRUE(clear_catalogue(c));
  // item_fts_docsize is FTS5's own table with one row per indexed document, so a count of 0 shows
  // that the search index was emptied along with item.
  for (const char* table : {"item", "item_fts_docsize", "item_barcode", "item_uom", "item_price", "stock_snapshot",
                            "batch", "uom"})
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // Item groups and pricing rules are not part of what clear_catalogue removes, so their rows must
  // survive.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM item_group"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM pricing_rule"), 1);
}

}  // namespace
}  // namespace pos_core::repo::catalog
