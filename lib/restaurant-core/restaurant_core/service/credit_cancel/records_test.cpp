/*
 * Checks the cancel records and rules declared in records.hpp: the JSON they read and write, the
 * rest_credit_cancel rows, the small decision rules, Plan::bill and own_rows. The JSON and rule
 * tests are tables of cases run in a loop, labelled so that a failure names its case. The tests
 * that need a database each open a fresh RestaurantDb, whose clock moves when told to, so which
 * row is newest is fixed by the test and not by timing.
 */
#include "restaurant_core/service/credit_cancel/records.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/repo/profile.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace restaurant_core::service::credit_cancel {
namespace {

using pos_core::Decimal;
namespace json = pos_core::json;

// The parse result is dereferenced unchecked, so pass literals that read as a decimal.
Decimal D(const char* text) { return *Decimal::from_text(text); }

// Pins both directions of the JSON: which members may be missing on reading, and the exact text
// and member order on writing. Rows already stored in view_json have to keep reading back, so a
// renamed or newly required member should show up here.
TEST(CreditCancelRecords, JsonFormsReadAndWritten) {
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  // Leaves out the three optional members on purpose; it is read again further down to fill the
  // slip of the written form.
  const char* bill = R"({"key":"SINV-1","number":"A-17","postingDate":"2024-03-05","total":"10.00",)"
                     R"("onAccount":"10.00","cancellable":false,"cancelled":true})";
  const Case bills[] = {
      {"without localId, name and outstanding", bill, true},
      {"without cancelled", R"({"key":"SINV-1","number":"A-17","postingDate":"","total":"1","onAccount":"1",)"
                            R"("cancellable":false})",
       false},
  };
  for (const auto& c : bills) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json::read_text<CreditBill>(c.text).has_value(), c.reads);
  }
  // Has no braces, so that each case can append its own members before closing the object.
  const std::string view = R"("returnLocalId":"R-1","creditedToAccount":"60.00","refunded":"40.00",)"
                           R"("refundMode":null,"offline":false,"approver":"mgr")";
  const Case kept[] = {
      {"the fewest members", "{" + view + "}", true},
      {"no returnLocalId", R"({"creditedToAccount":"1","refunded":"0","offline":false,"approver":"m"})", false},
      {"a member twice", "{" + view + R"(,"approver":"x"})", false},
      {"other members ignored", "{" + view + R"(,"extra":1,"slip":null})", true},
      {"not an object", "[]", false},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.what);
    auto k = json::read_text<KeptCancel>(c.text);
    EXPECT_EQ(k.has_value(), c.reads) << (k ? "" : k.error());
    // The label is made a std::string first, because comparing two const char pointers would
    // compare addresses and not text.
    if (k && std::string(c.what) == "the fewest members") {
      EXPECT_EQ(k->view.reason, "");
      EXPECT_FALSE(k->view.refund_mode || k->view.new_outstanding || k->view.as_of || k->view.print || k->slip);
    }
  }
  // Written: refundMode always, the unknown outstanding and print left out, slip last.
  KeptCancel k;
  k.view = {"R-1", "60.00", "40.00", std::nullopt, true, "mgr", "Wrong bill", std::nullopt, std::nullopt,
            printing::PrintOutcome{true, "Bar", std::nullopt, false}};
  // The null refundMode is written while newOutstanding and asOf vanish, which is the difference
  // skip_null makes. The reason is written here although it may be missing when read.
  EXPECT_EQ(json::to_text(k.view),
            R"({"returnLocalId":"R-1","creditedToAccount":"60.00","refunded":"40.00","refundMode":null,)"
            R"("offline":true,"approver":"mgr","reason":"Wrong bill","print":{"ok":true,"printer":"Bar",)"
            R"("problem":null}})");
  // With print cleared, the flattened view members come first and slip closes the same object,
  // rather than the view sitting under a member of its own.
  k.view.print.reset();
  k.slip = SlipInfo{*json::read_text<CreditBill>(bill), "Amal", "2024-05-01 14:32"};
  EXPECT_EQ(json::to_text(k),
            R"({"returnLocalId":"R-1","creditedToAccount":"60.00","refunded":"40.00","refundMode":null,)"
            R"("offline":true,"approver":"mgr","reason":"Wrong bill","slip":{"bill":{"key":"SINV-1","localId":null,)"
            R"("name":null,"number":"A-17","postingDate":"2024-03-05","total":"10.00","onAccount":"10.00",)"
            R"("outstanding":null,"cancellable":false,"cancelled":true},"customer":"Amal","date":"2024-05-01 14:32"}})");
}

// Covers the two lookups over one table: by request, where the first write wins, and by bill,
// where the latest row wins.
TEST(CreditCancelRecords, KeptOncePerRequestNewestPerBill) {
  restaurant_testing::RestaurantDb db;
  auto& conn = db.conn();
  KeptCancel first;
  first.view = {"R-1", "10.00", "0.00", std::nullopt, true, "mgr", "one", std::nullopt, std::nullopt,
                printing::PrintOutcome{true, std::nullopt, std::nullopt, false}};
  KeptCancel second = first;
  second.view.return_local_id = "R-2";
  ASSERT_TRUE(keep(conn, "ref-1", "SINV-1", "R-1", first, db.clock().now()));
  // The repeat reports success but changes nothing: R-9 is dropped, and the lookup by ref-1 below
  // still gives R-1.
  ASSERT_TRUE(keep(conn, "ref-1", "SINV-1", "R-9", second, db.clock().now()));  // the same Confirm again
  // Moves the clock so that ref-2 is plainly later than ref-1 for the same bill; with equal times
  // the newest row would hang on a tie.
  db.clock().advance(std::chrono::seconds(5));
  ASSERT_TRUE(keep(conn, "ref-2", "SINV-1", "R-2", second, db.clock().now()));
  auto one = kept_by_ref(conn, "ref-1");
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->view.return_local_id, "R-1");
  EXPECT_FALSE((*one)->view.print) << "the print outcome is never kept";
  auto newest = kept_for_bill(conn, "SINV-1");
  ASSERT_TRUE(newest && *newest);
  EXPECT_EQ((*newest)->view.return_local_id, "R-2");
  // A request that was never kept is a successful read without a value, not an error.
  EXPECT_FALSE(*kept_by_ref(conn, "ref-3"));
  // The text is valid JSON but not an object, so it fails in the record reader. The damaged row is
  // the newest of the bill, and kept_for_bill reports it instead of falling back to the good ref-1
  // row.
  ASSERT_TRUE(conn.execute("UPDATE rest_credit_cancel SET view_json = '[1]' WHERE client_ref = 'ref-2'"));
  auto bad = kept_for_bill(conn, "SINV-1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("serialization error: ")) << bad.error().message;
}

TEST(CreditCancelRecords, TheSmallRules) {
  struct Listed {
    const char* what;
    ListedBill bill;
    bool here;
  };
  // The second case shows that a server name without an outlet is enough to make the bill not this
  // outlet's; the last shows that outlets are compared letter for letter.
  const Listed listed[] = {
      {"neither outlet nor name", {}, true},
      {"a name, no outlet", {"SINV-1", {}, {}, {}, {}}, false},
      {"this outlet", {"SINV-1", {}, "Main POS", {}, {}}, true},
      {"letter case differs", {"SINV-1", {}, "main pos", {}, {}}, false},
  };
  for (const auto& c : listed) EXPECT_EQ(listed_here(c.bill, "Main POS"), c.here) << c.what;
  // Counts 5 + 2.5 = 7.5. The 7 was not taken at a till, the 11 has its type in lower case and the
  // 13 has no type.
  EXPECT_EQ(till_cash_settled({{D("5"), "Cash", true}, {D("7"), "Cash", false}, {D("11"), "cash", true},
                               {D("13"), std::nullopt, true}, {D("2.5"), "Cash", true}}),
            D("7.5"));
  // The limit is inclusive: 10 against 4 + 6 passes, and one hundredth more does not.
  EXPECT_TRUE(cash_refund_allowed(D("10"), D("4"), D("6")));
  EXPECT_FALSE(cash_refund_allowed(D("10.01"), D("4"), D("6")));
  EXPECT_EQ(dec(" 12.50 "), D("12.50"));
  EXPECT_EQ(dec("abc"), D("0"));
}

TEST(CreditCancelRecords, TheBillOnceCancelledAndOwnRows) {
  restaurant_testing::RestaurantDb db;
  auto& conn = db.conn();
  tavelo_testing::cache_profile(conn, db.clock().now(), 2);
  auto profile = pos_core::repo::profile::load(conn);
  ASSERT_TRUE(profile && *profile);
  Plan plan{std::move(**profile), "local:abc", std::nullopt, std::nullopt, std::nullopt};
  // With no source, own bill or listed bill, the key doubles as the number, the date is empty and
  // nothing is on account.
  EXPECT_EQ(plan.bill(D("25")), (CreditBill{"local:abc", std::nullopt, std::nullopt, "local:abc", "", "25.00", "0.00",
                                            std::nullopt, false, true}));
  pos_core::types::ReturnSource source;
  source.local_id = "abc";
  source.erp_name = "SINV-9";
  source.posting_date = "2024-03-05";
  source.on_account = " 12.5 ";
  plan.source = source;
  plan.listed = ListedBill{"SINV-9", "L-9", {}, {}, "2024-03-04"};
  // Shows the order of preference: the source's date 2024-03-05 beats the listed 2024-03-04, while
  // the number comes from the listed bill. The on-account text " 12.5 " is trimmed and written as
  // 12.50.
  EXPECT_EQ(plan.bill(D("25")), (CreditBill{"local:abc", "abc", "SINV-9", "L-9", "2024-03-05", "25.00", "12.50",
                                            std::nullopt, false, true}));
  // The till's own number takes precedence over the listed L-9.
  plan.own = OwnBill{"T1-000009", "Main POS"};
  EXPECT_EQ(plan.bill(D("25")).number, "T1-000009");

  // Own rows: not returns, on account, of the customer, from the date, newest first, 200 at most.
  ASSERT_TRUE(conn.execute("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, "
                           "created_at, updated_at) VALUES ('c-1', 'CUST-1', 'Ali', 'ali', 'synced', 'x', 'x')"));
  // Of the 205 sales, the first three are dated before the range and the fourth has nothing on
  // account, which leaves 201, one more than kOwnRows. The days run from 10 to 28, so the text
  // dates sort properly, and the row cut off is the earliest of day 10, s-1019.
  for (int i = 0; i < 205; ++i) {
    auto added = conn.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer, customer_local_id, "
        "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
        "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
        "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
        "is_return, on_account_minor, erp_name, return_against_local_id) VALUES (?1, ?1, 'Main POS', 'C', "
        "'CUST-1', 'c-1', 'Ali', ?2, '10:00:00', 'SAR', 2, '1', 0, 0, 0, 1000, 0, 1000, 0, 0, '[]', 'u', 'queued', "
        "?1, 'x', 0, ?3, NULL, NULL)",
        "s-" + std::to_string(1000 + i), i < 3 ? "2023-12-31" : "2024-02-" + std::to_string(10 + i % 19),
        static_cast<std::int64_t>(i == 3 ? 0 : 500));
    ASSERT_TRUE(added) << added.error().message;
  }
  // A return against s-1028 that is queued, so not refused. It has an amount on account and a date
  // in range, which leaves is_return as what sets it apart from a sale.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer, customer_local_id, "
      "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
      "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
      "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
      "is_return, on_account_minor, erp_name, return_against_local_id) VALUES ('r-1', 'R1', 'Main POS', 'C', "
      "'CUST-1', 'c-1', 'Ali', '2024-02-28', '10:00:00', 'SAR', 2, '-1', 0, 0, 0, -1000, 0, -1000, 0, 0, '[]', 'u', "
      "'queued', 'r', 'x', 1, 500, NULL, 's-1028')"));
  // The customer is given by both keys, the local id and the server name.
  auto rows = own_rows(conn, {"c-1", "CUST-1"}, "2024-01-01");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->size(), 200u);
  EXPECT_EQ(rows->front().posting_date, "2024-02-28");
  for (const auto& r : *rows) {
    EXPECT_NE(r.local_id, "s-1003") << "nothing on account";
    EXPECT_GE(r.posting_date, "2024-01-01");
    // Checks both ways: s-1028 must be flagged as returned and its neighbours must not. Dated
    // 2024-02-19, it is well clear of the cut at 200.
    EXPECT_EQ(r.returned, r.local_id == "s-1028") << r.local_id;
  }
  // An unknown customer gives an empty list and not an error, also with an empty first date.
  EXPECT_TRUE(own_rows(conn, {"c-9", std::nullopt}, "")->empty());
}

}  // namespace
}  // namespace restaurant_core::service::credit_cancel
