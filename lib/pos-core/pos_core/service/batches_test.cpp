/*
 * Runs the batch allocation against a test till's database and compares the pieces and reports it
 * gives with texts worked out by hand. The fixture stores two batch-tracked items under a profile
 * without a quantity precision; its helpers add batches and build cart lines, and two small
 * formatters turn the results into comparable text. Within one call the lines draw on the same
 * batches, so the order of batches and lines in a test is part of what it checks.
 */
#include "pos_core/service/batches.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace pos_core::service {
namespace {

using sales::BatchCheck;
using sales::BatchPiece;
using sales::PricedLine;
using tavelo_testing::SalesTill;

Decimal dec(std::string_view s) { return *Decimal::from_text(s); }

// Shows both fields in one text: "ok: -" is a line accepted without a warning, and "ok: " followed
// by text is an accepted line that warns.
std::string shown(const BatchCheck& c) { return (c.refused ? "refused: " : "ok: ") + c.text.value_or("-"); }

// Replaces the bootstrap's settings with an empty object, so no precision is found there and only
// a whole-number unit limits the decimals of a line.
tavelo_testing::SalesTillOptions without_qty_precision() {
  return tavelo_testing::SalesTillOptions([](json::Value& raw) { raw.set("settings", json::Value::object()); });
}

TEST(LargestExactShare, Table) {
  struct Case {
    const char* a;
    const char* f;
    std::uint32_t d;
    const char* want;
  };
  // With 1 / 0.3 at one decimal the plain quotient would allow 3.3, but 3.3 × 0.3 = 0.99 has two
  // places where the available 1 has none, and no smaller share above 0 gives a whole number, so
  // the answer is 0. With 7.5 / 0.25, 30 × 0.25 is exactly 7.5.
  const Case cases[] = {
      {"1.7", "1", 0, "1"},     {"10", "12", 0, "0"},  {"7.5", "0.25", 1, "30"}, {"1", "0.3", 1, "0"},
      {"5", "1", 0, "5"},       {"2.5", "1", 1, "2.5"}, {"0", "1", 0, "0"},       {"3", "0", 0, "0"},
      {"-1", "1", 0, "0"},      {"24", "12", 0, "2"},  {"1.5", "1", 3, "1.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(money::fmt_plain(batches::largest_exact_share(dec(c.a), dec(c.f), c.d)), c.want)
        << c.a << " / " << c.f << " at " << c.d;
}

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
    till_.item(tavelo_testing::TestItem("RICE", "2.00").batched());
    till_.item(tavelo_testing::TestItem("BOX", "2.00").batched());
  }
  // A missing expiry is written as an unquoted SQL NULL, which the allocation sorts after the
  // dated batches.
  void batch(std::string_view no, std::string_view item, std::optional<std::string_view> expiry, std::string_view qty,
             bool disabled = false) {
    till_.exec(fmt::format("INSERT INTO batch (batch_no, item_code, expiry_date, disabled, qty, updated_at) "
                           "VALUES ('{}', '{}', {}, {}, '{}', 't')",
                           no, item, expiry ? fmt::format("'{}'", *expiry) : "NULL", disabled ? 1 : 0, qty));
  }
  // The item name differs from the code on purpose of the checks: refusals are expected to say
  // "Item RICE", not "RICE". The unit is Kg, which the fixture never registers as whole-number, so
  // 2.5 passes.
  PricedLine line(std::uint32_t no, std::string item, std::string qty, std::string factor = "1",
                  std::optional<std::string> chosen = std::nullopt) {
    PricedLine l;
    l.item.item_code = item;
    l.item.item_name = "Item " + item;
    l.uom = "Kg";
    l.qty = dec(qty);
    l.conversion_factor = dec(factor);
    l.batch_no = std::move(chosen);
    l.line_no = no;
    l.batch_tracked = true;
    return l;
  }
  // Writes each piece as batch=quantity/stock quantity, in the order taken: 3 boxes of 12 from BIG
  // read "BIG=3/36".
  static std::string pieces(const PricedLine& l) {
    std::string out;
    for (const BatchPiece& p : l.batches)
      out += fmt::format("{}{}={}/{}", out.empty() ? "" : " ", p.batch_no, money::fmt_plain(p.qty),
                         money::fmt_plain(p.stock_qty));
    return out;
  }
  // Today is 2026-01-05 on the fake clock; no quantity precision.
  SalesTill till_{without_qty_precision()};
};

TEST_F(Allocation, SplitsALineOverBatchesEarliestExpiryFirst) {
  batch("B-LATE", "RICE", std::nullopt, "9");
  batch("B2", "RICE", "2026-09-01", "5");
  batch("B1", "RICE", "2026-06-01", "1.7");
  std::vector<PricedLine> lines = {line(1, "RICE", "2.5")};
  auto report = sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(pieces(lines[0]), "B1=1/1 B2=1.5/1.5");
  EXPECT_EQ(shown(report->at(1)), "ok: -");
}

TEST_F(Allocation, LinesOfOneItemShareTheBatchesInOrder) {
  batch("B1", "RICE", "2026-06-01", "2");
  batch("B2", "RICE", "2026-07-01", "5");
  std::vector<PricedLine> lines = {line(1, "RICE", "2"), line(2, "RICE", "3"), line(3, "RICE", "1")};
  ASSERT_TRUE(sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05"));
  EXPECT_EQ(pieces(lines[0]), "B1=2/2");
  EXPECT_EQ(pieces(lines[1]), "B2=3/3");
  EXPECT_EQ(pieces(lines[2]), "B2=1/1");
}

TEST_F(Allocation, ReportsPerLine) {
  batch("EXP", "RICE", "2026-01-04", "4");
  batch("TODAY", "RICE", "2026-01-05", "1");
  batch("OFF", "RICE", "2026-03-01", "50", true);
  batch("NEAR", "RICE", "2026-02-04", "2");
  batch("OLD", "BOX", "2025-01-01", "30");
  struct Case {
    PricedLine line;
    std::string pieces;
    BatchCheck check;
  };
  std::vector<Case> cases = {
      // An expiry on the posting date is not expired; 30 days away is near (90 by default).
      {line(1, "RICE", "2"), "TODAY=1/1 NEAR=1/1", {false, "Batch TODAY expires on 2026-01-05"}},
      {line(2, "RICE", "9"), "", {true, "Only 1 in valid batches"}},
      {line(3, "RICE", "1", "1", "EXP"), "", {true, "Batch EXP expired on 2026-01-04"}},
      {line(4, "RICE", "1", "1", "OFF"), "", {true, "Batch OFF is not available for Item RICE"}},
      {line(5, "RICE", "1", "1", "NONE"), "", {true, "Batch NONE is not available for Item RICE"}},
      {line(6, "RICE", "3", "1", " NEAR "), "", {true, "Only 1 in batch NEAR"}},
      {line(7, "BOX", "1"), "", {true, "All stock of Item BOX is expired"}},
  };
  std::vector<PricedLine> lines;
  for (auto& c : cases) lines.push_back(c.line);
  auto report = sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05");
  ASSERT_TRUE(report) << report.error().message;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(pieces(lines[i]), cases[i].pieces) << i;
    // The report is looked up by line number, not by position in the cart.
    EXPECT_EQ(shown(report->at(lines[i].line_no)), shown(cases[i].check)) << i;
  }
}

TEST_F(Allocation, BoxesTakeOnlyWholeBoxes) {
  till_.whole_number_uom("Box");
  // SMALL expires first but its 10 pieces do not fill a box of 12, so its share is 0 and it yields
  // no piece. BIG covers 3 × 12 = 36 of its 48.
  batch("SMALL", "BOX", "2026-02-01", "10");
  batch("BIG", "BOX", "2026-03-01", "48");
  std::vector<PricedLine> lines = {line(1, "BOX", "3", "12")};
  lines[0].uom = "Box";
  ASSERT_TRUE(sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05"));
  EXPECT_EQ(pieces(lines[0]), "BIG=3/36");
  lines = {line(1, "BOX", "1.5", "12")};
  lines[0].uom = "Box";
  auto report = sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05");
  EXPECT_EQ(shown(report->at(1)), "refused: Quantity must have at most 0 decimals");
}

// 1.2345 has four places and is refused at precision 3, while 1.2340 passes because its trailing
// zero does not count as a place.
TEST(AllocationPrecision, TheProfilesQuantityPrecisionLimitsTheDecimals) {
  SalesTill till;  // qty_precision 3
  till.item(tavelo_testing::TestItem("RICE", "2.00").batched());
  till.exec("INSERT INTO batch (batch_no, item_code, qty, updated_at) VALUES ('B1', 'RICE', '9', 't')");
  PricedLine l;
  l.item.item_code = "RICE";
  l.uom = "Kg";
  l.conversion_factor = dec("1");
  l.line_no = 1;
  l.batch_tracked = true;
  std::vector<PricedLine> lines = {l, l};
  lines[0].qty = dec("1.2345");
  lines[1].qty = dec("1.2340");
  // Both lines are copies of one, so the second needs its own number or its report would replace
  // the first.
  lines[1].line_no = 2;
  auto report = sales::allocate_batches(till.conn(), till.profile(), lines, "2026-01-05");
  ASSERT_TRUE(report);
  EXPECT_EQ(shown(report->at(1)), "refused: Quantity must have at most 3 decimals");
  EXPECT_EQ(shown(report->at(2)), "ok: -");
}

TEST_F(Allocation, NoBatchTrackedLineReadsNothing) {
  // With the table gone, a read of the batches fails the call. The untracked line succeeds, and
  // the same line marked as tracked then fails, which proves that the first result did not come
  // from a read that went unnoticed.
  ASSERT_TRUE(till_.conn().exec("DROP TABLE batch"));
  std::vector<PricedLine> lines = {line(1, "RICE", "1")};
  lines[0].batch_tracked = false;
  auto report = sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->empty());
  lines[0].batch_tracked = true;
  EXPECT_FALSE(sales::allocate_batches(till_.conn(), till_.profile(), lines, "2026-01-05"));
}

}  // namespace
}  // namespace pos_core::service
