/*
 * Exercises the invoice store against a test database and reads the results back with plain SQL,
 * so the stored columns themselves are checked. sale and line build a small one-line document, and
 * the tests change the fields they are about. Time comes from the test database's clock, which the
 * tests advance by hand, so stored times can be compared as exact texts. Only the rollback test
 * opens a transaction itself; the others call insert directly.
 */
#include "pos_core/repo/invoice.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::invoice {
namespace {

using tavelo_testing::TestDb;

// For literals known to be readable decimals: the result is dereferenced without a check.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// Quantity and tax rate carry trailing zeros that the stored text drops: "2.000" is read back as
// "2". Rate and amount are equal although the quantity is 2, since insert stores what it is given
// and does not multiply.
NewInvoiceItem line(std::uint32_t no, std::string_view amount) {
  NewInvoiceItem it;
  it.line_no = no;
  it.item_code = "ITEM-1";
  it.item_name = "Tea";
  it.uom = "Nos";
  it.qty = D("2.000");
  it.conversion_factor = D("1.0");
  it.discount_percentage = D("0");
  it.tax_rate = D("15.00");
  it.price_list_rate = D(amount);
  it.rate = D(amount);
  it.amount = D(amount);
  it.net_amount = D(amount);
  return it;
}

// The totals stay at 10 when a test adds lines or changes their amounts; insert does not compare
// the two. Sales in one database need different ids and different numbers.
NewInvoice sale(std::string_view id, std::string_view number) {
  NewInvoice inv = tavelo_testing::sample_sale(id, number);
  inv.totals.total_qty = D("2.000");
  inv.totals.total = D("10");
  inv.totals.net_total = D("10");
  inv.totals.grand_total = D("10");
  inv.totals.rounded_total = D("10");
  inv.items.push_back(line(1, "10"));
  return inv;
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to its next
// statement.
void must(const Result<void>& r) { ASSERT_TRUE(r) << r.error().message; }

std::int64_t count(db::Connection& conn, std::string_view sql) { return conn.query_int64(sql)->value_or(-1); }

TEST(InvoiceStore, AmountsRoundHalfToEvenIntoMinorUnits) {
  struct Case {
    const char* amount;
    std::uint32_t precision;
    std::int64_t minor;
  };
  // In minor units these are 1012.5, 1013.5, -1012.5, 0.5, 7.5 and 6.5, and each goes to its even
  // neighbour. Rounding half up would turn 10.125, 0.0005 and 6.5 into 1013, 1 and 7.
  const Case cases[] = {{"10.125", 2, 1012}, {"10.135", 2, 1014}, {"-10.125", 2, -1012},
                        {"0.0005", 3, 0},    {"7.5", 0, 8},       {"6.5", 0, 6}};
  TestDb db;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "inv-" + std::to_string(++n);
    NewInvoice inv = sale(id, "OFF-" + std::to_string(n));
    inv.currency_precision = c.precision;
    // The same amount goes into the header, the line and the payment, because insert converts each
    // of them in a separate place.
    inv.totals.grand_total = D(c.amount);
    inv.items[0].amount = D(c.amount);
    NewInvoicePayment pay;
    pay.mode_of_payment = "Cash";
    pay.payment_type = "Cash";
    pay.amount = D(c.amount);
    pay.tendered = D(c.amount);
    inv.payments.push_back(pay);
    must(insert(db.conn(), inv, db.clock().now()));
    EXPECT_EQ(*db.conn().query_int64("SELECT grand_total_minor FROM sales_invoice WHERE local_id = ?1", id),
              c.minor)
        << c.amount;
    EXPECT_EQ(*db.conn().query_int64("SELECT amount_minor FROM sales_invoice_item WHERE invoice_local_id = ?1", id),
              c.minor);
    EXPECT_EQ(
        *db.conn().query_int64("SELECT tendered_minor FROM sales_invoice_payment WHERE invoice_local_id = ?1", id),
        c.minor);
  }
}

TEST(InvoiceStore, StoresHeaderLinesAndDefaultsWithoutTaxesOrPayments) {
  TestDb db;
  NewInvoice inv = sale("inv-1", "OFF-1");
  // Line number 7 follows 1: insert keeps the number it is given and does not count lines itself.
  inv.items.push_back(line(7, "3.5"));
  inv.items[1].pricing_rules = {"Rule A", "Rule \"B\""};
  inv.items[1].is_free_item = true;
  inv.items[1].batch_no = "B-1";
  inv.items[1].against_line_no = 3;
  must(insert(db.conn(), inv, db.clock().now()));

  auto& c = db.conn();
  auto st = c.prepare(
      "SELECT sync_state, tax_breakdown_json, tax_rows_json, loyalty_points, loyalty_amount_minor, total_qty, "
      "created_at, updated_at, erp_name, synced_at FROM sales_invoice WHERE local_id = 'inv-1'");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "queued");
  // With no taxes the two JSON columns hold an empty list rather than NULL.
  EXPECT_EQ(st->text(1), "[]");
  EXPECT_EQ(st->text(2), "[]");
  EXPECT_EQ(st->int64(3), 0);
  EXPECT_EQ(st->int64(4), 0);
  EXPECT_EQ(st->text(5), "2");
  EXPECT_EQ(st->text(6), "2026-01-05T07:08:09.000Z");
  EXPECT_EQ(st->text(7), st->text(6));
  EXPECT_TRUE(st->is_null(8));
  EXPECT_TRUE(st->is_null(9));

  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales_invoice_tax"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales_invoice_payment"), 0);
  auto items = c.prepare(
      "SELECT line_no, qty, conversion_factor, tax_rate, pricing_rules, is_free_item, batch_no, against_line_no "
      "FROM sales_invoice_item ORDER BY line_no");
  ASSERT_TRUE(items);
  ASSERT_TRUE(*items->step());
  EXPECT_EQ(items->int64(0), 1);
  EXPECT_EQ(items->text(1), "2");
  EXPECT_EQ(items->text(2), "1");
  EXPECT_EQ(items->text(3), "15");
  EXPECT_EQ(items->text(4), "[]");
  EXPECT_TRUE(items->is_null(6));
  EXPECT_TRUE(items->is_null(7));
  ASSERT_TRUE(*items->step());
  EXPECT_EQ(items->int64(0), 7);
  EXPECT_EQ(items->text(4), R"(["Rule A","Rule \"B\""])");
  EXPECT_EQ(items->int64(5), 1);
  EXPECT_EQ(items->text(6), "B-1");
  EXPECT_EQ(items->int64(7), 3);
}

TEST(InvoiceStore, TaxAnalysisAndRowNumbering) {
  TestDb db;
  NewInvoice inv = sale("inv-1", "OFF-1");
  inv.totals.groups = {{"VAT 15%", D("15.000"), D("100"), D("15")}, {"VAT 0%", D("0"), D("20.5"), D("0")}};
  inv.totals.tax_lines = {{"VAT 15%", "VAT - T", 0, D("15"), D("100"), D("15")}};
  // The tax rows come as 3 then 1 and keep those numbers; 0.125 is 12.5 minor units and is stored
  // as 12.
  inv.taxes = {{3, "On Net Total", "VAT - T", "VAT 15%", D("15.00"), D("15"), false},
               {1, "On Net Total", "Levy - T", "Levy", D("2"), D("0.125"), true}};
  for (const char* mode : {"Card", "Cash", "Wallet"}) {
    NewInvoicePayment p;
    p.mode_of_payment = mode;
    // The string_view makes this a comparison of text; two const char* would compare addresses.
    p.payment_type = mode == std::string_view("Cash") ? "Cash" : "Bank";
    p.amount = D("1");
    p.tendered = D("1");
    inv.payments.push_back(p);
  }
  inv.payments[0].terminal_payment_id = "tp-1";
  inv.payments[0].reference = "REF";
  inv.payments[0].card_last4 = "4242";
  // 4.005 is 400.5 minor units, and the even neighbour is 400.
  inv.loyalty = Loyalty{40, D("4.005")};
  must(insert(db.conn(), inv, db.clock().now()));

  auto& c = db.conn();
  EXPECT_EQ(*c.query_text("SELECT tax_breakdown_json FROM sales_invoice"),
            R"([{"label":"VAT 15%","rate":"15","taxable":"100.00","tax":"15.00"},)"
            R"({"label":"VAT 0%","rate":"0","taxable":"20.50","tax":"0.00"}])");
  EXPECT_EQ(*c.query_text("SELECT tax_rows_json FROM sales_invoice"),
            R"([{"label":"VAT 15%","accountHead":"VAT - T","rate":"15","taxable":"100.00","tax":"15.00"}])");
  EXPECT_EQ(*c.query_int64("SELECT loyalty_points FROM sales_invoice"), 40);
  EXPECT_EQ(*c.query_int64("SELECT loyalty_amount_minor FROM sales_invoice"), 400);
  // Each row reads as idx, rate, minor tax amount and included flag, so "1:2:12:1" is the levy,
  // given second but numbered 1.
  EXPECT_EQ(*c.query_text("SELECT group_concat(idx || ':' || rate || ':' || tax_amount_minor || ':' || "
                          "included_in_print_rate, ' ') FROM (SELECT * FROM sales_invoice_tax ORDER BY idx)"),
            "1:2:12:1 3:15:1500:0");
  EXPECT_EQ(*c.query_text("SELECT group_concat(idx || ':' || mode_of_payment, ' ') FROM "
                          "(SELECT * FROM sales_invoice_payment ORDER BY idx)"),
            "1:Card 2:Cash 3:Wallet");
  // In SQL, || with a NULL gives NULL, so one lost column fails the whole comparison.
  EXPECT_EQ(*c.query_text("SELECT terminal_payment_id || reference || card_last4 FROM sales_invoice_payment "
                          "WHERE idx = 1"),
            "tp-1REF4242");
}

TEST(InvoiceStore, FailuresLeaveNothingOnceTheCallerRollsBack) {
  TestDb db;
  auto& c = db.conn();
  // This stored sale has to survive each failed attempt below unchanged.
  must(insert(c, sale("inv-1", "OFF-1"), db.clock().now()));

  struct Case {
    const char* name;
    NewInvoice inv;
    std::string_view message_start;
  };
  NewInvoice same_id = sale("inv-1", "OFF-2");
  // Another name on the same id, so an insert that replaced the stored row would show in the
  // customer_name check.
  same_id.customer_name = "Other";
  NewInvoice same_number = sale("inv-2", "OFF-1");
  NewInvoice too_big = sale("inv-3", "OFF-3");
  // The bad amount is on the second line, so the header and the first line are already written
  // when insert fails, and only the rollback brings the counts back to 1. The number is beyond the
  // 64-bit range even before it is scaled by 100.
  too_big.items.push_back(line(2, "99999999999999999999"));
  NewInvoice missing_shift = sale("inv-4", "OFF-4");
  missing_shift.shift_local_id = "no-such-shift";
  const Case cases[] = {{"same local id", same_id, "database error: "},
                        {"same number", same_number, "database error: "},
                        {"amount out of range", too_big, "amount out of range"},
                        {"missing shift", missing_shift, "database error: "}};
  for (const auto& k : cases) {
    {
      // tx is not committed, so the end of the block rolls it back before the counts are read.
      auto tx = db::Tx::begin(c);
      ASSERT_TRUE(tx);
      auto r = insert(c, k.inv, db.clock().now());
      ASSERT_FALSE(r) << k.name;
      // An amount out of range is a matter of the caller's data and comes as Validation; a refusal
      // by the database is Internal.
      EXPECT_EQ(r.error().kind, k.message_start == "amount out of range" ? ErrorKind::Validation : ErrorKind::Internal);
      EXPECT_TRUE(r.error().message.starts_with(k.message_start)) << k.name << ": " << r.error().message;
    }
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales_invoice"), 1) << k.name;
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales_invoice_item"), 1) << k.name;
    EXPECT_EQ(*c.query_text("SELECT customer_name FROM sales_invoice"), "Walk-in");
  }
}

TEST(InvoiceStore, OneTerminalChargePaysOneSale) {
  TestDb db;
  NewInvoice a = sale("inv-1", "OFF-1");
  NewInvoice b = sale("inv-2", "OFF-2");
  for (auto* inv : {&a, &b}) {
    NewInvoicePayment p;
    p.mode_of_payment = "Card";
    p.payment_type = "Bank";
    p.amount = D("10");
    p.tendered = D("10");
    // The two sales differ in id and number and share this charge, so the charge is what the
    // database refuses. Nothing is rolled back here: the check is about the failure, not about
    // what the second sale leaves stored.
    p.terminal_payment_id = "tp-1";
    inv->payments.push_back(p);
  }
  must(insert(db.conn(), a, db.clock().now()));
  auto r = insert(db.conn(), b, db.clock().now());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("database error: ")) << r.error().message;
}

TEST(InvoiceStore, MarkSyncedKeepsFirstSyncTimeAndHubStatus) {
  TestDb db;
  auto& c = db.conn();
  must(insert(c, sale("inv-1", "OFF-1"), db.clock().now()));
  // insert writes no branch_invoice row, so the hub's copy is put in by hand, with a status that
  // the first answer has to replace.
  ASSERT_TRUE(c.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, fawtara_status, payload_json, created_at, updated_at) VALUES "
      "('inv-1', 'dev', 'OFF-1', 'SAR', '10', '10', '2026-01-05', '10:00:00', 'at_hub', 'CLEARED', '{}', 'x', 'x')"));

  db.clock().advance(std::chrono::seconds(60));
  must(mark_synced(c, "inv-1", {"ACC-SINV-1", 1000, std::nullopt, "2026-01-05 10:01:00", "REPORTED"},
                   db.clock().now()));
  EXPECT_EQ(*c.query_text("SELECT synced_at FROM sales_invoice"), "2026-01-05T07:09:09.000Z");
  EXPECT_EQ(*c.query_text("SELECT fawtara_status FROM sales_invoice"), "REPORTED");
  EXPECT_EQ(*c.query_text("SELECT fawtara_status FROM branch_invoice"), "REPORTED");

  db.clock().advance(std::chrono::seconds(60));
  // The second answer has a new total but no server_modified and no fawtara_status. The till's row
  // loses both, the hub's row keeps REPORTED, and synced_at stays at 07:09:09 while updated_at
  // moves to 07:10:09.
  must(mark_synced(c, "inv-1", {"ACC-SINV-1", 1001, 1000, std::nullopt, std::nullopt}, db.clock().now()));
  auto st = c.prepare(
      "SELECT erp_name, sync_state, sync_error, server_grand_total_minor, server_rounded_total_minor, "
      "server_modified, fawtara_status, synced_at, updated_at FROM sales_invoice");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "ACC-SINV-1");
  EXPECT_EQ(st->text(1), "synced");
  EXPECT_TRUE(st->is_null(2));
  EXPECT_EQ(st->int64(3), 1001);
  EXPECT_EQ(st->int64(4), 1000);
  EXPECT_TRUE(st->is_null(5));
  EXPECT_TRUE(st->is_null(6));
  EXPECT_EQ(st->text(7), "2026-01-05T07:09:09.000Z");
  EXPECT_EQ(st->text(8), "2026-01-05T07:10:09.000Z");
  EXPECT_EQ(*c.query_text("SELECT fawtara_status FROM branch_invoice"), "REPORTED");
  EXPECT_EQ(*c.query_text("SELECT sync_state || erp_name FROM branch_invoice"), "syncedACC-SINV-1");

  // No row has this id, so both updates match nothing, and that counts as success.
  must(mark_synced(c, "not-stored", {"X", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                   db.clock().now()));
}

TEST(InvoiceStore, FindByLocalId) {
  TestDb db;
  // Whole results are compared, so a failed query does not pass for false.
  EXPECT_EQ(find_by_local_id(db.conn(), "inv-1"), Result<bool>(false));
  must(insert(db.conn(), sale("inv-1", "OFF-1"), db.clock().now()));
  EXPECT_EQ(find_by_local_id(db.conn(), "inv-1"), Result<bool>(true));
}

TEST(InvoiceStore, TextRecordsOfTheTaxAnalysis) {
  const auto rows = breakdown_rows({{"VAT 5%", D("5.00"), D("1.005"), D("-0.001")}}, 2);
  ASSERT_EQ(rows.size(), 1u);
  // 1.005 is a half at two decimals and goes to the even 1.00; -0.001 rounds to zero and is
  // written without a minus sign.
  EXPECT_EQ(rows[0], (types::TaxBreakdownRow{"VAT 5%", "5", "1.00", "0.00"}));
  const auto lines = tax_row_totals({{"VAT 5%", "VAT - T", 0, D("5.0"), D("12"), D("0.6")}}, 3);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (types::TaxRowTotal{"VAT 5%", "VAT - T", "5", "12.000", "0.600"}));
}

TEST(InvoiceStore, DecReadsStoredTextLeniently) {
  // Decimals compare by value, so 1.50 and 1.5 are equal despite the extra zero.
  EXPECT_EQ(dec("1.50"), D("1.5"));
  EXPECT_EQ(dec("-2"), D("-2"));
  EXPECT_EQ(dec("abc"), D("0"));
  EXPECT_EQ(dec(""), D("0"));
  EXPECT_EQ(clamp_precision(-1), 0u);
  EXPECT_EQ(clamp_precision(9), 6u);
}

}  // namespace
}  // namespace pos_core::repo::invoice
