/*
 * Checks the credit sums and the cached answer against figures worked out by hand. Each test opens
 * its own database, fills it through small helpers that write rows with plain SQL, and calls the
 * functions on the same connection. Many rows are near misses (a refused document, another
 * customer, a wrong JSON type), so a figure is right only if they are left out. Rows that must
 * break a call go in last, since they would fail the earlier sums too.
 */
#include "pos_core/repo/credit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pos_core/repo/account_receipt.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::credit {
namespace {

using tavelo_testing::TestDb;

Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

// ASSERT_TRUE returns from this helper only; the calling test goes on with the failure recorded.
void exec(TestDb& db, std::string_view sql) {
  auto r = db.conn().exec(sql);
  ASSERT_TRUE(r) << r.error().message;
}

// Without a server name erp_name is stored as NULL, as for a customer known by local id alone.
void customer(TestDb& db, const char* local_id, std::optional<const char*> erp_name = std::nullopt) {
  auto r = db.conn().execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES (?1, ?2, 'Ali', 'ali', 'synced', 'x', 'x')",
      local_id, erp_name ? std::optional<std::string>(*erp_name) : std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
}

struct Sale {
  const char* id;
  std::optional<std::string> customer;           // server name
  std::optional<std::string> customer_local_id;  // must name a stored customer
  bool is_return;
  // In minor units and positive for returns too; is_return decides whether it raises or lowers the
  // debt.
  std::int64_t on_account;
  const char* state;
  std::optional<std::string> synced_at;
};

// The id doubles as the offline number, and the money totals are all 0, so on_account_minor is the
// one amount that can reach a sum.
void add_sale(TestDb& db, const Sale& s) {
  auto r = db.conn().execute(
      "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer, customer_local_id, "
      "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
      "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
      "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
      "is_return, on_account_minor, synced_at) "
      "VALUES (?1, ?1, 'P', 'C', ?2, ?3, 'Ali', '2026-01-05', '10:00:00', 'OMR', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
      "'[]', 'cashier', ?4, 'x', 'x', ?5, ?6, ?7)",
      s.id, s.customer, s.customer_local_id, s.state, s.is_return, s.on_account, s.synced_at);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(CreditFigures, PulledLimit) {
  TestDb db;
  customer(db, "c-1");
  EXPECT_EQ(*pulled_limit(db.conn(), "c-1"), (PulledLimit{std::nullopt, ""}));
  exec(db, "UPDATE customer SET credit_limit_minor = 5000, credit_limit_updated_at = 't1' WHERE local_id = 'c-1'");
  EXPECT_EQ(*pulled_limit(db.conn(), "c-1"), (PulledLimit{5000, "t1"}));
  EXPECT_EQ(*pulled_limit(db.conn(), "missing"), (PulledLimit{}));
}

TEST(CreditFigures, CachedAnswerThatArrivedLast) {
  struct Case {
    const char* local_time;
    const char* named_time;
    std::int64_t want_outstanding;
  };
  // The server times are the same in each case, so only this till's clock can move the choice:
  // with arrivals at 08:00 and 09:00 the named row wins with 200, at 10:00 and 09:00 the local row
  // with 100.
  const Case cases[] = {
      {"2026-01-05T08:00:00.000Z", "2026-01-05T09:00:00.000Z", 200},
      {"2026-01-05T10:00:00.000Z", "2026-01-05T09:00:00.000Z", 100},
      {"2026-01-05T09:00:00.000Z", "2026-01-05T09:00:00.000Z", 100},  // equal: the local-id row
  };
  for (const auto& c : cases) {
    TestDb db;
    auto r = db.conn().execute(
        "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, "
        "overdue_minor, oldest_unpaid, credit_days) VALUES "
        "('c-1', 100, NULL, 'server-a', ?1, NULL, NULL, NULL), ('CUST-1', 200, 900, 'server-b', ?2, 30, "
        "'2025-12-01', 45)",
        c.local_time, c.named_time);
    ASSERT_TRUE(r) << r.error().message;
    auto got = cached(db.conn(), CustomerKeys{"c-1", "CUST-1"});
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->outstanding_minor, c.want_outstanding) << c.local_time;
  }
  // With a row under the server name alone, the pair of keys still finds it; without the server
  // name nothing matches.
  TestDb db;
  exec(db,
       "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, "
       "overdue_minor, oldest_unpaid, credit_days) VALUES ('CUST-1', 200, 900, 's', 'l', 30, '2025-12-01', 45)");
  EXPECT_EQ(**cached(db.conn(), CustomerKeys{"c-1", "CUST-1"}),
            (CachedCredit{200, 900, "s", "l", 30, "2025-12-01", 45u}));
  EXPECT_FALSE(*cached(db.conn(), CustomerKeys{"c-1", std::nullopt}));
}

TEST(CreditFigures, UnsyncedOwedOnThisTill) {
  TestDb db;
  customer(db, "c-1", "CUST-1");
  customer(db, "c-2");
  // The rows cover a document filed under the local id only, one under the server name only, and
  // others under both, which must count once. The refused 50'000 and the other customer's 9'000
  // must not show in a figure.
  const Sale sales[] = {
      {"s-queued", std::nullopt, "c-1", false, 1'000, "queued", std::nullopt},
      {"s-named", "CUST-1", std::nullopt, false, 300, "error", std::nullopt},
      {"s-return", "CUST-1", "c-1", true, 100, "local", std::nullopt},
      {"s-refused", "CUST-1", "c-1", false, 50'000, "refused", std::nullopt},
      {"s-synced-early", "CUST-1", "c-1", false, 20, "synced", "2026-01-05T08:00:00.000Z"},
      {"s-synced-late", "CUST-1", "c-1", false, 7, "synced", "2026-01-05T10:00:00.000Z"},
      {"s-cash-only", "CUST-1", "c-1", false, 0, "queued", std::nullopt},
      {"s-other", std::nullopt, "c-2", false, 9'000, "queued", std::nullopt},
  };
  for (const auto& s : sales) add_sale(db, s);
  struct Case {
    std::optional<std::string_view> since;
    std::int64_t want;
  };
  // Without since, 1'000 + 300 - 100 = 1'200 and both synced sales are left out. Since 09:00 adds
  // the 7 synced at 10:00; since 07:00 also adds the 20 synced at 08:00, giving 1'227.
  const Case cases[] = {
      {std::nullopt, 1'200},
      {"2026-01-05T09:00:00.000Z", 1'207},
      {"2026-01-05T07:00:00.000Z", 1'227},
  };
  for (const auto& c : cases) {
    auto owed = unsynced_owed(db.conn(), CustomerKeys{"c-1", "CUST-1"}, c.since);
    ASSERT_TRUE(owed) << owed.error().message;
    EXPECT_EQ(*owed, c.want) << (c.since ? *c.since : "none");
  }
  // With the local id alone s-named cannot be matched, which leaves 1'000 - 100 = 900.
  EXPECT_EQ(*unsynced_owed(db.conn(), CustomerKeys{"c-1", std::nullopt}, std::nullopt), 900);

  // Cash received on account and not yet handed on lowers the figure, below zero if need be.
  account_receipt::ReceiptRow r;
  r.local_id = "r-1";
  r.shift_local_id = "shift";
  r.customer_key = "CUST-1";
  r.customer_name = "Ali";
  r.mode_of_payment = "Cash";
  r.amount_minor = 2'000;
  r.created_at = "x";
  r.cash = true;
  ASSERT_TRUE(account_receipt::insert(db.conn(), r, db.clock().now()));
  // 1'200 owed less 2'000 received gives -800.
  EXPECT_EQ(*unsynced_owed(db.conn(), CustomerKeys{"c-1", "CUST-1"}, std::nullopt), -800);
}

// The account amounts sit only in the payload, as the total columns are fixed at 0. The default
// updated_at 'x' sorts after any date text, so give a synced row a real time when a test passes
// since.
void branch_invoice(TestDb& db, const char* id, const char* device, std::optional<std::string> customer,
                    std::optional<std::string> customer_local_id, bool is_return, const char* state,
                    const std::string& payload, std::optional<std::string> against_local = std::nullopt,
                    std::optional<std::string> against_erp = std::nullopt, const char* updated_at = "x") {
  auto r = db.conn().execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, return_against_local_id, "
      "return_against_erp, customer, customer_local_id, currency, grand_total, rounded_total, posting_date, "
      "posting_time, sync_state, payload_json, created_at, updated_at) "
      "VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, 'OMR', '0', '0', 'd', 't', ?8, ?9, 'x', ?10)",
      id, device, is_return, against_local, against_erp, customer, customer_local_id, state, payload, updated_at);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(CreditFigures, BranchCredited) {
  TestDb db;
  branch_invoice(db, "ret-1", "till-2", "CUST-1", {}, true, "queued", R"({"credit_offset":" 2.500 "})", "inv-1");
  // Matched through the server's invoice name, and counted although it is already synced.
  branch_invoice(db, "ret-2", "till-3", "CUST-1", {}, true, "synced", R"({"credit_offset":"1.25"})", {}, "SINV-1");
  branch_invoice(db, "ret-3", "till-3", "CUST-1", {}, true, "refused", R"({"credit_offset":"100"})", "inv-1");
  // A credit_offset that is a JSON number, text that is no decimal, or a payload that is not an
  // object adds nothing and is no error. The sale is left out because it is not a return.
  branch_invoice(db, "ret-4", "till-3", "CUST-1", {}, true, "queued", R"({"credit_offset":7})", "inv-1");
  branch_invoice(db, "ret-5", "till-3", "CUST-1", {}, true, "queued", R"({"credit_offset":"seven"})", "inv-1");
  branch_invoice(db, "ret-6", "till-3", "CUST-1", {}, true, "queued", R"(["credit_offset"])", "inv-1");
  branch_invoice(db, "sale-1", "till-3", "CUST-1", {}, false, "queued", R"({"credit_offset":"9"})", "inv-1");
  auto total = branch_credited(db.conn(), "inv-1", std::string_view("SINV-1"));
  ASSERT_TRUE(total) << total.error().message;
  // 2.500 from ret-1, with its blanks trimmed, and 1.25 from ret-2; without the server name only
  // the first is found.
  EXPECT_EQ(*total, dec("3.75"));
  EXPECT_EQ(*branch_credited(db.conn(), "inv-1", std::nullopt), dec("2.5"));
  EXPECT_EQ(*branch_credited(db.conn(), "nothing", std::nullopt), Decimal(0));

  // Valid JSON of the wrong shape is passed over, but text that does not parse fails the whole
  // call. Only the start of the message is compared, because the rest is the parser's own text.
  branch_invoice(db, "ret-bad", "till-3", "CUST-1", {}, true, "queued", "{not json", "inv-1");
  auto bad = branch_credited(db.conn(), "inv-1", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Internal);
  EXPECT_EQ(bad.error().message.rfind("serialization error: ", 0), 0u) << bad.error().message;
}

// Amounts here are already minor units, unlike the decimal texts of the invoices. The sync state
// is the same for each row, so first_sent_at is what tells a receipt handed on from one still
// waiting.
void branch_receipt(TestDb& db, const char* id, const char* device, std::optional<std::string> customer,
                    std::optional<std::string> customer_local_id, std::int64_t amount, bool cash,
                    std::optional<std::string> first_sent_at) {
  auto r = db.conn().execute(
      "INSERT INTO branch_receipt (local_id, device_id, customer, customer_local_id, amount_minor, sync_state, "
      "created_at, updated_at, cash, first_sent_at) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', 'x', 'x', ?6, ?7)",
      id, device, customer, customer_local_id, amount, cash, first_sent_at);
  ASSERT_TRUE(r) << r.error().message;
}

TEST(CreditFigures, BranchUnsyncedOwed) {
  TestDb db;
  // Gives the hub its own device id; the mixed case lets the last case below show that letter case
  // is ignored.
  exec(db, "INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (1, 'HUB-Dev', 'x', 'x')");
  // Sales and returns of the paired tills, as the hub keeps them.
  branch_invoice(db, "b-1", "till-2", "CUST-1", {}, false, "queued", R"({"on_account":" 1.500 "})");
  // Carries the local id only, and a document in state at_hub counts like a queued one.
  branch_invoice(db, "b-2", "till-3", {}, "c-1", false, "at_hub", R"({"on_account":"0.25"})");
  branch_invoice(db, "b-3", "till-2", "CUST-1", {}, true, "queued", R"({"credit_offset":"0.5"})");
  // An amount given as a JSON number, a zero and a negative one add nothing: counting -3 would
  // take 3'000 off the sum.
  branch_invoice(db, "b-4", "till-2", "CUST-1", {}, false, "queued", R"({"on_account":12.5})");
  branch_invoice(db, "b-5", "till-2", "CUST-1", {}, false, "queued", R"({"on_account":"0"})");
  branch_invoice(db, "b-6", "till-2", "CUST-1", {}, false, "queued", R"({"on_account":"-3"})");
  branch_invoice(db, "b-7", "till-2", "CUST-1", {}, false, "refused", R"({"on_account":"100"})");
  branch_invoice(db, "b-8", "till-2", "CUST-1", {}, false, "synced", R"({"on_account":"0.004"})", {}, {},
                 "2026-01-05T10:00:00.000Z");
  branch_invoice(db, "b-9", "asker", "CUST-1", {}, false, "queued", R"({"on_account":"50"})");
  branch_invoice(db, "b-10", "till-2", "CUST-9", {}, false, "queued", R"({"on_account":"50"})");
  // Their cash receipts: handed on or not.
  branch_receipt(db, "br-1", "till-2", "CUST-1", {}, 100, true, std::nullopt);
  // Already handed on, so it lowers the debt only for a since before 10:00.
  branch_receipt(db, "br-2", "till-2", {}, "c-1", 20, true, "2026-01-05T10:00:00.000Z");
  branch_receipt(db, "br-3", "till-2", "CUST-1", {}, 5'000, false, std::nullopt);
  branch_receipt(db, "br-4", "asker", "CUST-1", {}, 5'000, true, std::nullopt);
  // The hub's own cash receipt.
  account_receipt::ReceiptRow own;
  own.local_id = "r-hub";
  own.shift_local_id = "shift";
  own.customer_key = "CUST-1";
  own.customer_name = "Ali";
  own.mode_of_payment = "Cash";
  own.amount_minor = 3;
  own.created_at = "x";
  own.cash = true;
  ASSERT_TRUE(account_receipt::insert(db.conn(), own, db.clock().now()));

  const CustomerKeys keys{"c-1", "CUST-1"};
  struct Case {
    const char* asker;
    std::optional<std::string_view> since;
    std::int64_t want;
  };
  // For the hub as asker, b-9 and br-4 belong to another till and now count: 1'250 + 50'000 - 100
  // - 5'000 = 46'150, and the 3 of r-hub is not taken off.
  const Case cases[] = {
      // 1500 + 250 - 500 (sales less the return) - 100 (cash not handed on) - 3 (the hub's own cash).
      {"asker", std::nullopt, 1'147},
      // + 4 for the sale synced after since, - 20 for the receipt handed on after since.
      {"asker", "2026-01-05T09:00:00.000Z", 1'131},
      // The hub asking for itself (in another letter case) leaves its own receipts out.
      {"hub-dev", std::nullopt, 1'250 + 50'000 - 100 - 5'000},
  };
  for (const auto& c : cases) {
    auto owed = branch_unsynced_owed(db.conn(), c.asker, keys, 3, c.since);
    ASSERT_TRUE(owed) << owed.error().message;
    EXPECT_EQ(*owed, c.want) << c.asker << " " << (c.since ? *c.since : "none");
  }

  // Another till's document for the right customer, so its payload has to be read, and one that
  // does not parse fails the sum.
  branch_invoice(db, "b-bad", "till-2", "CUST-1", {}, false, "queued", "nope");
  auto bad = branch_unsynced_owed(db.conn(), "asker", keys, 3, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("serialization error: ", 0), 0u);
}

TEST(CreditFigures, BranchAmountOutOfRange) {
  TestDb db;
  // Twenty nines exceed a signed 64-bit integer (about 9.2e18) even before scaling to three
  // places. The call must report this and not pass the amount over like the JSON number in b-4.
  branch_invoice(db, "b-1", "till-2", "CUST-1", {}, false, "queued", R"({"on_account":"99999999999999999999"})");
  auto owed = branch_unsynced_owed(db.conn(), "asker", CustomerKeys{"c-1", "CUST-1"}, 3, std::nullopt);
  ASSERT_FALSE(owed);
  EXPECT_EQ(owed.error(), error::validation("amount out of range"));
}

}  // namespace
}  // namespace pos_core::repo::credit
