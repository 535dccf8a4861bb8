/*
 * Tests how the bill copy kept with an invoice is compared with the order as it ended. The first
 * two tests call gap directly on hand-built orders and copies. The fixture tests go through a
 * database: record stores a copy as an open row, and check turns the rows of a finished order into
 * ok or gap. The last test moves the hub's word from one database into a second one that plays the
 * till. Quantities and amounts are built from text, so results can be compared as exact strings.
 */
#include "restaurant_core/bill/charges.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::charges {
namespace {

namespace json = pos_core::json;
using engine::model::Line;
using engine::model::OrderState;
using pos_core::Decimal;

// The parse result is dereferenced without a check, so the literals in these tests have to be
// valid decimals.
Decimal d(std::string_view text) { return *Decimal::from_text(text); }

Line line(std::string id, std::string code, std::string_view qty, std::string_view rate,
          std::string status = "sent") {
  Line l;
  l.line_id = std::move(id);
  l.item_code = std::move(code);
  l.qty = d(qty);
  l.rate = d(rate);
  l.status = std::move(status);
  return l;
}

// The local id is fixed at O-1, so a test that needs a second order overwrites local_id after the
// call.
OrderState order_of(std::vector<Line> lines, std::string status = "closed") {
  OrderState o;
  o.local_id = "O-1";
  o.status = std::move(status);
  o.lines = std::move(lines);
  return o;
}

std::string text(const ChargeGap& g) { return json::to_text(g); }

TEST(ChargeGaps, WhatTheCopyDidNotCharge) {
  // The copy charged 2 of the 3 teas: qty 3 - 2 = 1 and amount 3 x 2.00 - 4.00 = 2.00. The cola is
  // not in the copy and counts in full at 1.50, which brings the total to 3.50.
  const OrderState order = order_of({line("L1", "TEA", "3", "2.00"), line("L2", "COLA", "1", "1.50")});
  const std::vector<CopyLine> copy{{"L1", "TEA", d("2"), d("4.00")}};
  EXPECT_EQ(text(gap(copy, order, 2)),
            R"({"lines":[{"lineId":"L1","itemCode":"TEA","itemName":null,"qty":"1","amount":"2.00"},)"
            R"({"lineId":"L2","itemCode":"COLA","itemName":null,"qty":"1","amount":"1.50"}],"amount":"3.50",)"
            R"("mergedInto":null,"receiptNo":null})");
  // A copy made from the order's own lines must leave no gap, which ties the amounts of copy_lines
  // to the way gap works them out.
  EXPECT_TRUE(gap(copy_lines(order.lines), order, 2).lines.empty());
}

TEST(ChargeGaps, DifferencesAreNeverNegative) {
  struct Case {
    std::string_view what;
    Line now;
    CopyLine copied;
    std::string expected;  // the gap's lines
  };
  // In the first case 2 x 2 = 4 stands against 9 copied and yields no line. In the second, 6
  // against 6 leaves no amount, yet the extra qty of 1 is still listed at 0.00. In the rounding
  // case 2.5 x 0.402 = 1.005 becomes 1.00, because half goes to the even digit, and the qty prints
  // as 1.5. In the last, the cancelled line is not counted and the copied L9, which the order
  // lacks, adds nothing.
  const Case cases[] = {
      {"higher copied amount, same qty", line("L1", "TEA", "2", "2"), {"L1", "TEA", d("2"), d("9")}, "[]"},
      {"qty rose, amount did not", line("L1", "TEA", "3", "2"), {"L1", "TEA", d("2"), d("6")},
       R"([{"lineId":"L1","itemCode":"TEA","itemName":null,"qty":"1","amount":"0.00"}])"},
      {"copy with more than the order", line("L1", "TEA", "1", "2"), {"L1", "TEA", d("5"), d("10")}, "[]"},
      {"half to even, plain qty", line("L1", "TEA", "2.5", "0.402"), {"L1", "TEA", d("1"), d("0")},
       R"([{"lineId":"L1","itemCode":"TEA","itemName":null,"qty":"1.5","amount":"1.00"}])"},
      {"cancelled line", line("L1", "TEA", "2", "2", "cancelled"), {"L9", "X", d("1"), d("1")}, "[]"},
  };
  for (const Case& c : cases) {
    const ChargeGap g = gap({c.copied}, order_of({c.now}), 2);
    EXPECT_EQ(json::to_string(json::Codec<std::vector<GapLine>>::write(g.lines)), c.expected) << c.what;
  }
  // A line split into two shares, both paid by invoices of their own, leaves the gap even though
  // the copy is empty.
  Line split = line("L1", "TEA", "2", "2");
  split.share_count = 2;
  split.paid_shares = {{1, "INV-1"}, {2, "INV-2"}};
  EXPECT_TRUE(gap({}, order_of({split}), 2).lines.empty());
  // With share 2 unpaid again the line counts whole, 2 x 2 = 4.00, and not as the open half.
  split.paid_shares.erase(2);
  EXPECT_EQ(gap({}, order_of({split}), 2).amount, "4.00");
}

// Members are built in the order they are declared, and conn_ is opened from dir_ and clock_, so
// those two must stay above it. Destruction runs the other way, which ends the connection before
// its directory.
class ChargeChecks : public ::testing::Test {
 protected:
  ChargeChecks() : conn_(restaurant_testing::open_restaurant(dir_.path(), clock_)) {}
  std::string state_of(std::string_view invoice) {
    // One dereference unwraps the query's result and the other the optional text, so the invoice
    // must already have a row.
    return **conn_.query_text("SELECT state FROM rest_charge_check WHERE invoice_local_id = ?1", invoice);
  }
  tavelo_testing::TempDir dir_;
  tavelo_testing::FakeClock clock_;
  pos_core::db::Connection conn_;
};

TEST_F(ChargeChecks, AFinishedOrderDecidesItsOpenRows) {
  ASSERT_TRUE(conn_.exec(restaurant_testing::catalogue_item_sql("COLA", "150")));
  const std::vector<CopyLine> copy{{"L1", "TEA", d("2"), d("4")}};
  ASSERT_TRUE(record(conn_, "INV-1", "O-1", std::string("R-1"), copy, clock_.now()));
  // If this empty copy replaced the first, INV-1 would miss the tea as well and lose its receipt
  // number; the checks on the row below would show both.
  ASSERT_TRUE(record(conn_, "INV-1", "O-1", std::nullopt, {}, clock_.now())) << "a second record changes nothing";
  ASSERT_TRUE(record(conn_, "INV-2", "O-1", std::nullopt, {{"L1", "TEA", d("2"), d("4")},
                                                           {"L2", "COLA", d("1"), d("1.50")}},
                     clock_.now()));

  // Still open: nothing decided.
  auto open = check(conn_, order_of({line("L1", "TEA", "2", "2"), line("L2", "COLA", "1", "1.50")}, "open"),
                    clock_.now());
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_TRUE(open->empty());
  EXPECT_EQ(state_of("INV-1"), "open");

  // Only invoices with a gap are answered. INV-1 copied the tea alone and lacks the cola at 1.50,
  // while INV-2 copied both, so it becomes ok and is not in the list.
  auto found = check(conn_, order_of({line("L1", "TEA", "2", "2"), line("L2", "COLA", "1", "1.50")}), clock_.now());
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, std::vector<std::string>{"INV-1"});
  EXPECT_EQ(state_of("INV-1"), "gap");
  EXPECT_EQ(state_of("INV-2"), "ok");
  auto st = conn_.prepare("SELECT " + std::string(kCheckColumns) + " FROM rest_charge_check WHERE invoice_local_id = 'INV-1'");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  const ChargeCheck row = from_row(*st);
  EXPECT_EQ(row.receipt_no, "R-1");
  EXPECT_EQ(row.checked_at, pos_core::clock::iso(clock_.now()));
  ASSERT_TRUE(row.gap);
  ASSERT_EQ(row.gap->lines.size(), 1u);
  EXPECT_EQ(row.gap->lines[0].item_name, "Item COLA") << "named from the catalogue";
  EXPECT_EQ(row.gap->amount, "1.50") << "no profile: 2 places";
  // Neither row is in state open any more, so the one that is counted is the row in state gap.
  auto counted = open_count(conn_);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 1);
}

TEST_F(ChargeChecks, AMergedAwayOrderIsAlwaysAGap) {
  // The copy equals the order's line, 2 x 2 = 4, so comparing lines would find nothing;
  // merged_into alone has to make this a gap.
  ASSERT_TRUE(record(conn_, "INV-1", "O-1", std::nullopt, {{"L1", "TEA", d("2"), d("4")}}, clock_.now()));
  OrderState merged = order_of({line("L1", "TEA", "2", "2")}, "void");
  merged.merged_into = "O-7";
  auto found = check(conn_, merged, clock_.now());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"INV-1"});
  EXPECT_NE(conn_.query_text("SELECT gap_json FROM rest_charge_check")->value_or("").find(R"("mergedInto":"O-7")"),
            std::string::npos);
  // A void without a merge is not finished for the check.
  ASSERT_TRUE(record(conn_, "INV-2", "O-2", std::nullopt, {}, clock_.now()));
  OrderState voided = order_of({}, "void");
  // A different order id keeps the row of INV-1, already decided, out of the second check.
  voided.local_id = "O-2";
  auto none = check(conn_, voided, clock_.now());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(state_of("INV-2"), "open");
}

TEST_F(ChargeChecks, AnUnreadableCopyFailsTheCheck) {
  // The row is written with plain SQL because record takes CopyLine values, which always have an
  // item_code member. The check must answer the read error and not pass the invoice as ok.
  ASSERT_TRUE(conn_.exec("INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, created_at) "
                         "VALUES ('INV-1', 'O-1', '[{\"line_id\":\"L1\"}]', 't')"));
  auto failed = check(conn_, order_of({}), clock_.now());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), error::serialization("missing field `item_code`"));
}

// The hub's word of a sale it took after the order ended: what a paired
// till's own check of that invoice becomes, by the state it was in.
TEST_F(ChargeChecks, TheHubsWordOfASaleTakenAfterTheOrderEnded) {
  // The amount is a tie at two places, and half to even takes 3.455 to 3.46, since 5 is odd.
  ASSERT_TRUE(record_taken_after(conn_, "INV-H", "O-1", std::string("TA-000001"), "void", d("3.455"), clock_.now()));
  auto told = taken_after(conn_);
  ASSERT_TRUE(told) << told.error().message;
  ASSERT_EQ(told->size(), 1u);
  EXPECT_EQ((*told)[0].invoice_local_id, "INV-H");
  EXPECT_EQ((*told)[0].receipt_no, "TA-000001");
  EXPECT_EQ((*told)[0].gap.order_status, "void");
  EXPECT_EQ((*told)[0].gap.amount, "3.46");
  // A line gap is the till's own comparison, not the hub's word.
  ASSERT_TRUE(record(conn_, "INV-L", "O-3", std::nullopt, {}, clock_.now()));
  // The copy of INV-L is empty, so the one tea at 2 is a line gap. The list of the hub's words
  // must still hold just INV-H afterwards.
  OrderState other = order_of({line("L1", "TEA", "1", "2")});
  other.local_id = "O-3";
  ASSERT_TRUE(check(conn_, other, clock_.now()));
  ASSERT_EQ(state_of("INV-L"), "gap");
  told = taken_after(conn_);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->size(), 1u);
  const TakenAfter word = (*told)[0];

  struct Case {
    std::string before;  // the till's check of the invoice; empty: none
    bool wrote;
    std::string after;
  };
  // The hub's word is written when the till has no row, or one in state open or ok. A row already
  // in gap or dismissed stays as it is, and the call answers false.
  const std::vector<Case> cases = {
      {"", true, "gap"}, {"open", true, "gap"}, {"ok", true, "gap"}, {"gap", false, "gap"},
      {"dismissed", false, "dismissed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.empty() ? "none" : c.before);
    // Each case gets a database of its own, so the row left by one state cannot decide the next.
    tavelo_testing::TempDir dir;
    auto till = restaurant_testing::open_restaurant(dir.path(), clock_);
    if (!c.before.empty()) {
      ASSERT_TRUE(record(till, "INV-H", "O-1", std::string("TA-000001"), {{"L4", "WATER", d("1"), d("3")}},
                         clock_.now()));
      // The state is set directly, without running a check; no WHERE is needed because the table
      // holds this one row.
      ASSERT_TRUE(till.execute("UPDATE rest_charge_check SET state = ?1", c.before));
    }
    auto kept = keep_taken_after(till, word, clock_.now());
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, c.wrote);
    EXPECT_EQ(till.query_text("SELECT state FROM rest_charge_check WHERE invoice_local_id = 'INV-H'")->value_or(""),
              c.after);
    if (c.wrote) {
      auto st = till.prepare("SELECT " + std::string(kCheckColumns) + " FROM rest_charge_check");
      ASSERT_TRUE(st);
      ASSERT_TRUE(*st->step());
      const ChargeCheck row = from_row(*st);
      EXPECT_EQ(row.receipt_no, "TA-000001");
      ASSERT_TRUE(row.gap);
      EXPECT_EQ(row.gap->order_status, "void");
      EXPECT_EQ(row.gap->amount, "3.46");
      // The receipt number belongs to the row; the stored gap must not carry a second one.
      EXPECT_FALSE(row.gap->receipt_no);
      EXPECT_EQ(*open_count(till), 1);
    }
  }
}

}  // namespace
}  // namespace restaurant_core::charges
