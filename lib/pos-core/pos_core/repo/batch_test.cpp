/*
 * Covers the date and expiry rules with tables of cases, and the database readers with rows
 * inserted by SQL. `add_invoice` and `add_branch_invoice` write a document in a chosen sync state
 * with its batch lines, so the sum test can show which states, warehouses and items count. Amounts
 * and names in those documents are filler, as the totals use only quantities, factors and keys.
 */
#include "pos_core/repo/batch.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::batch {
namespace {

using tavelo_testing::TestDb;

// Dereferences without a check, so it is only for literals that are known to parse.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

TEST(Batches, CleanDate) {
  struct Case {
    std::optional<std::string_view> in;
    std::optional<std::string> out;
  };
  // The cut to ten bytes makes "2026-03-011" read as 2026-03-01, while "2026-3-1" is short enough
  // to be parsed whole and is padded on output. 2026-02-30 has the right form but is no real day;
  // 2024-02-29 exists because 2024 is a leap year.
  const Case cases[] = {
      {" 2026-03-01 ", "2026-03-01"},
      {"2026-03-01T23:59:59", "2026-03-01"},
      {"2026-03-01 10:00:00", "2026-03-01"},
      {"2026-3-1", "2026-03-01"},
      {"2026-02-30", std::nullopt},
      {"2024-02-29", "2024-02-29"},
      {"01/03/2026", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"2026-03-0\xC3\xA9", std::nullopt},  // the tenth byte starts a character that does not end there
      {"2026-03-01x", "2026-03-01"},
      {"2026-03-011", "2026-03-01"},
      {"20260301", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_date(c.in), c.out) << (c.in ? *c.in : "none");
}

TEST(Batches, ExpiryState) {
  struct Case {
    std::optional<std::string_view> expiry;
    std::string_view today;
    std::uint32_t days;
    bool expired;
    bool near;
  };
  // The cases sit on the edges of a 30-day limit: 2026-04-09 is exactly 30 days after 2026-03-10
  // and is near, 2026-04-10 is 31 and is not. A day past is expired, the same day is not. An
  // unreadable `today` gives neither flag, even for an old expiry.
  const Case cases[] = {
      {"2026-03-09", "2026-03-10", 30, true, false},
      {"2026-03-10", "2026-03-10", 30, false, true},
      {"2026-04-09", "2026-03-10", 30, false, true},
      {"2026-04-10", "2026-03-10", 30, false, false},
      {std::nullopt, "2026-03-10", 30, false, false},
      {"2026-03-10", "2026-03-10", 0, false, false},
      {"2026-03-10 08:00:00", "2026-03-11", 30, true, false},
      {"2026-03-09", "today", 30, false, false},
      {"garbage", "2026-03-10", 30, false, false},
  };
  for (const auto& c : cases) {
    ExpiryState s = expiry_state(c.expiry, c.today, c.days);
    EXPECT_EQ(s, (ExpiryState{c.expired, c.near})) << (c.expiry ? *c.expiry : "none") << " on " << c.today;
  }
}

TEST(Batches, RowWithUnreadableQuantityReadsZero) {
  TestDb db;
  // 'lots' is no number and reads as 0, and a disabled value of 2 reads as true because the test
  // is for non-zero.
  ASSERT_TRUE(db.conn().exec(
      "INSERT INTO batch (batch_no, item_code, expiry_date, disabled, qty, updated_at) VALUES "
      "('B1', 'A', '2026-05-01', 2, 'lots', 'x'), ('B2', 'A', NULL, 0, '7.50', 'x');"));
  auto st = db.conn().prepare(std::string("SELECT ") + std::string(kColumns) + " FROM batch ORDER BY batch_no");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(from_row(*st), (BatchRow{"B1", "A", "2026-05-01", std::nullopt, true, Decimal(0)}));
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(from_row(*st), (BatchRow{"B2", "A", std::nullopt, std::nullopt, false, dec("7.5")}));
}

// An invoice of this till with one batched line per entry.
struct Line {
  std::optional<std::string> batch;
  const char* qty;
  // Read by `add_invoice` only; `add_branch_invoice` stores qty directly as stock units and
  // ignores this.
  const char* factor;
  std::optional<std::string> warehouse;
  const char* item = "A";
};

// The id also serves as the offline number, and lines are numbered from 1 in the order given. A
// line's batch or warehouse may be none, which is stored as NULL.
void add_invoice(TestDb& db, const std::string& id, const char* state, const std::vector<Line>& lines) {
  auto& c = db.conn();
  auto r = c.execute(
      "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
      "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
      "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
      "tax_breakdown_json, cashier, sync_state, created_at, updated_at) "
      "VALUES (?1, ?1, 'P', 'C', 'Walk-in', '2026-01-05', '10:00:00', 'OMR', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
      "'[]', 'cashier', ?2, 'x', 'x')",
      id, state);
  ASSERT_TRUE(r) << r.error().message;
  int no = 0;
  for (const auto& l : lines) {
    auto li = c.execute(
        "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
        "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
        "net_amount_minor, tax_amount_minor, tax_rate, warehouse, batch_no) "
        "VALUES (?1, ?2, ?3, 'Item', ?4, 'Box', ?5, 0, '0', 0, 0, 0, 0, '0', ?6, ?7)",
        id, ++no, l.item, l.qty, l.factor, l.warehouse, l.batch);
    ASSERT_TRUE(li) << li.error().message;
  }
}

// Writes to the branch tables that hold other tills' sales, with the same Line type, so own and
// branch cases can be set up alike.
void add_branch_invoice(TestDb& db, const std::string& id, const char* state, const std::vector<Line>& lines) {
  auto& c = db.conn();
  auto r = c.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) "
      "VALUES (?1, 'till-2', ?1, 'OMR', '0', '0', '2026-01-05', '10:00:00', ?2, '{}', 'x', 'x')",
      id, state);
  ASSERT_TRUE(r) << r.error().message;
  int no = 0;
  for (const auto& l : lines) {
    auto li = c.execute(
        "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty, batch_no) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        id, ++no, l.item, l.warehouse, l.qty, l.batch);
    ASSERT_TRUE(li) << li.error().message;
  }
}

TEST(Batches, UnsyncedSalesPerBatch) {
  TestDb db;
  add_invoice(db, "inv-1", "queued", {{"B1", "2", "10", "Main"}, {"B2", "1.5", "1", std::nullopt}});
  // The -1 box stands for a return and lowers B1. The 3 units in Other must not show up when Main
  // is asked.
  add_invoice(db, "inv-2", "local", {{"B1", "-1", "10", "Main"}, {"B1", "3", "1", "Other"}});
  // Both lines hold one unreadable number: the quantity x makes B3 a 0 that is still listed, and
  // the factor odd counts as 1, so B2 gains 2.
  add_invoice(db, "inv-3", "error", {{"B3", "x", "1", "Main"}, {"B2", "2", "odd", "Main"}});
  // The state counts, but neither line does: one is for another item, the other has no batch.
  add_invoice(db, "inv-4", "blocked", {{"B4", "1", "1", "Main", "OTHER-ITEM"}, {std::nullopt, "5", "1", "Main"}});
  // This invoice and the next two use a quantity of 100, so counting any of these states by
  // mistake would be plain in B1.
  add_invoice(db, "inv-5", "synced", {{"B1", "100", "1", "Main"}});
  add_invoice(db, "inv-6", "refused", {{"B1", "100", "1", "Main"}});
  add_invoice(db, "inv-7", "at_hub", {{"B1", "100", "1", "Main"}});

  auto own = unsynced_by_batch(db.conn(), "A", "Main");
  ASSERT_TRUE(own) << own.error().message;
  // B1: 2 x 10 - 1 x 10; B2: 1.5 (no warehouse) + 2 (unreadable factor counts 1); B3: unreadable qty counts 0.
  const std::map<std::string, Decimal> want{{"B1", Decimal(10)}, {"B2", dec("3.5")}, {"B3", Decimal(0)}};
  EXPECT_EQ(*own, want);

  // The paired tills' lines (only the hub holds them) add to the same batches.
  add_branch_invoice(db, "br-1", "queued", {{"B1", "-4", "", "Main"}, {"B9", "2.5", "", std::nullopt}});
  add_branch_invoice(db, "br-2", "synced", {{"B1", "50", "", "Main"}});
  add_branch_invoice(db, "br-3", "refused", {{"B1", "50", "", "Main"}});
  // at_hub does count for a branch invoice, so it is the warehouse Other that keeps B2 at 3.5.
  add_branch_invoice(db, "br-4", "at_hub", {{"B2", "1", "", "Other"}});
  auto with_branch = unsynced_by_batch(db.conn(), "A", "Main");
  ASSERT_TRUE(with_branch);
  const std::map<std::string, Decimal> want2{
      {"B1", Decimal(6)}, {"B2", dec("3.5")}, {"B3", Decimal(0)}, {"B9", dec("2.5")}};
  EXPECT_EQ(*with_branch, want2);

  // An item without unsynced lines gives an empty map and no error.
  auto none = unsynced_by_batch(db.conn(), "NOPE", "Main");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Batches, SupportFlag) {
  struct Case {
    std::optional<const char*> stored;
    bool supported;
  };
  // Only the exact text 0 means refused; " 0" with a leading blank and an empty text both count as
  // supported.
  const Case cases[] = {{std::nullopt, true}, {"0", false}, {"1", true}, {" 0", true}, {"", true}};
  for (const auto& c : cases) {
    TestDb db;
    if (c.stored) {
      // With no stored value the setting is not written at all, which tests a missing row apart
      // from an empty text.
      ASSERT_TRUE(settings::set_raw(db.conn(), kSupportedSetting, *c.stored, db.clock().now()));
    }
    EXPECT_EQ(*supported(db.conn()), c.supported) << (c.stored ? *c.stored : "none");
    EXPECT_EQ(*was_refused(db.conn()), !c.supported) << (c.stored ? *c.stored : "none");
  }
}

}  // namespace
}  // namespace pos_core::repo::batch
