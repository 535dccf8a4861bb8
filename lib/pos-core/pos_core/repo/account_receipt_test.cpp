/*
 * Runs the receipt functions against a test database, with `receipt` building a valid row that
 * each test then alters. Rows go in through `insert`; states that `insert` cannot produce, such as
 * damaged JSON or a first-sent time, are set with direct SQL. The sum test relies on `lease` to
 * send a receipt's outbox event through the pending and leased states, which is how first_sent_at
 * gets its value.
 */
#include "pos_core/repo/account_receipt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::account_receipt {
namespace {

using tavelo_testing::TestDb;

// Leaves client_ref, the JSON fields and the previous balance unset, so several receipts from here
// can share a database as long as their ids differ.
ReceiptRow receipt(std::string id, std::string customer_key, std::int64_t amount, bool cash) {
  ReceiptRow r;
  r.local_id = std::move(id);
  r.shift_local_id = "shift-1";
  r.customer_key = std::move(customer_key);
  r.customer_name = "Ali";
  r.mode_of_payment = cash ? "Cash" : "Card";
  r.amount_minor = amount;
  r.currency_precision = 3;
  r.created_at = "2026-01-05T07:08:09.000Z";
  r.cash = cash;
  return r;
}

TEST(AccountReceipts, InsertAndReadBack) {
  TestDb db;
  ReceiptRow r = receipt("r-1", "CUST-1", 12'500, true);
  r.reference = "slip 9";
  r.note = "on account";
  r.previous_balance_minor = 40'000;
  r.client_ref = "tap-1";
  r.invoices = {"SINV-1", "local:inv-2"};
  // The planned rows add up to the receipt: 10,000 + 2,500 = 12,500 with no advance, while the
  // second bill keeps 500 open.
  r.planned = types::PlannedAllocation{{{"SINV-1", 10'000, 0}, {"local:inv-2", 2'500, 500}}, 0, {"SINV-3"}};
  ASSERT_TRUE(insert(db.conn(), r, db.clock().now()));

  auto got = get(db.conn(), "r-1");
  ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
  // Whole rows can be compared because `r` leaves sync_error, erp_name and allocation at their
  // defaults, which is also how the unwritten columns read back.
  EXPECT_EQ(**got, r);
  EXPECT_EQ(*db.conn().query_text("SELECT invoices FROM account_receipt"), R"(["SINV-1","local:inv-2"])");
  EXPECT_EQ(*db.conn().query_text("SELECT planned FROM account_receipt"),
            R"({"rows":[{"key":"SINV-1","allocatedMinor":10000,"leftMinor":0},)"
            R"({"key":"local:inv-2","allocatedMinor":2500,"leftMinor":500}],"advanceMinor":0,"skipped":["SINV-3"]})");
  EXPECT_EQ(*db.conn().query_text("SELECT sync_state FROM account_receipt"), "queued");
  // The star unwraps the Result, so this tests the optional inside: an unknown id gives none and
  // no error.
  EXPECT_FALSE(*get(db.conn(), "r-2"));
}

TEST(AccountReceipts, EmptyInvoiceListStoresNull) {
  TestDb db;
  ASSERT_TRUE(insert(db.conn(), receipt("r-1", "CUST-1", 100, false), db.clock().now()));
  auto invoices = db.conn().query_text("SELECT invoices FROM account_receipt");
  ASSERT_TRUE(invoices);
  // The outer value is the query's success and the inner optional is the column, so nullopt here
  // means SQL NULL and not the text [].
  EXPECT_EQ(*invoices, std::nullopt);
  auto planned = db.conn().query_text("SELECT planned FROM account_receipt");
  EXPECT_EQ(*planned, std::nullopt);
}

TEST(AccountReceipts, PlainInsertRefusesRepeatsAndNonPositiveAmounts) {
  TestDb db;
  ReceiptRow first = receipt("r-1", "CUST-1", 100, true);
  first.client_ref = "tap-1";
  ASSERT_TRUE(insert(db.conn(), first, db.clock().now()));
  ReceiptRow same_tap = receipt("r-2", "CUST-1", 100, true);
  same_tap.client_ref = "tap-1";
  // Each row breaks one rule: a used local id, a used client_ref under a new id, an amount of zero
  // and a negative amount. The first has no client_ref, so only its id can clash.
  const ReceiptRow cases[] = {receipt("r-1", "CUST-1", 100, true), same_tap, receipt("r-3", "CUST-1", 0, true),
                              receipt("r-4", "CUST-1", -5, true)};
  for (const auto& r : cases) {
    auto res = insert(db.conn(), r, db.clock().now());
    ASSERT_FALSE(res) << r.local_id;
    EXPECT_EQ(res.error().message.rfind("database error: ", 0), 0u) << r.local_id;
  }
  ReceiptRow other_tap = receipt("r-5", "CUST-1", 100, true);  // no client_ref: never a repeat
  ASSERT_TRUE(insert(db.conn(), other_tap, db.clock().now()));
  // A second receipt without a client_ref also goes in, since SQLite treats NULLs as distinct in a
  // unique constraint.
  ASSERT_TRUE(insert(db.conn(), receipt("r-6", "CUST-1", 100, true), db.clock().now()));
}

TEST(AccountReceipts, StoredValuesNeverFailARead) {
  struct Case {
    std::int64_t precision;
    std::optional<std::string> invoices;
    std::optional<std::string> planned;
    std::optional<std::string> allocation;
    std::uint32_t want_precision;
    std::vector<std::string> want_invoices;
    bool want_planned;
    bool want_allocation;
  };
  // Precisions 9 and -2 are held to 6 and 0. `{"rows":[]}` is valid JSON but lacks the other
  // members of a plan, and `[1,2]` is a list but not of texts, so both read as none. The text null
  // in the last allocation is valid JSON, so that field holds a JSON null and counts as present.
  const Case cases[] = {
      {9, std::nullopt, std::nullopt, std::nullopt, 6, {}, false, false},
      {-2, "not json", R"({"rows":[]})", "{bad", 0, {}, false, false},
      {2, R"([1,2])", R"("plan")", R"({"b":1,"a":[2]})", 2, {}, false, true},
      {3, R"(["A"])", R"({"rows":[],"advanceMinor":5,"skipped":[]})", "null", 3, {"A"}, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestDb db;
    const std::string id = "r-" + std::to_string(++n);
    ASSERT_TRUE(insert(db.conn(), receipt(id, "CUST-1", 100, true), db.clock().now()));
    // The columns are overwritten by SQL because `insert` writes JSON from typed values and could
    // not store such texts.
    ASSERT_TRUE(db.conn().execute(
        "UPDATE account_receipt SET currency_precision = ?2, invoices = ?3, planned = ?4, allocation = ?5 "
        "WHERE local_id = ?1",
        id, c.precision, c.invoices, c.planned, c.allocation));
    auto got = get(db.conn(), id);
    ASSERT_TRUE(got && *got) << id;
    EXPECT_EQ((*got)->currency_precision, c.want_precision) << id;
    EXPECT_EQ((*got)->invoices, c.want_invoices) << id;
    EXPECT_EQ((*got)->planned.has_value(), c.want_planned) << id;
    EXPECT_EQ((*got)->allocation.has_value(), c.want_allocation) << id;
  }
}

// A receipt's event leased for a push at `at` (the trigger fills first_sent_at).
void lease(TestDb& db, const std::string& receipt_id, const std::string& at) {
  // Shared by all calls, so each event gets a higher sequence_no than the one before.
  static int seq = 0;
  const std::string event = "ev-" + receipt_id;
  auto r = db.conn().execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, state, created_at, updated_at) "
      "VALUES (?1, 'Customer Payment', ?2, 'create', '{}', 'h', ?3, 'receipt', 'pending', ?4, ?4)",
      event, receipt_id, ++seq, at);
  ASSERT_TRUE(r) << r.error().message;
  // The event is inserted as pending and leased by a separate UPDATE, so it makes the state change
  // instead of starting out leased.
  ASSERT_TRUE(db.conn().execute("UPDATE sync_outbox SET state = 'leased', updated_at = ?2 WHERE event_id = ?1",
                                event, at));
}

TEST(AccountReceipts, UnsyncedCashForEitherKey) {
  TestDb db;
  auto& c = db.conn();
  // The amounts use different decimal places, so a sum shows which receipts it holds: 1,000 + 200
  // = 1,200, with r-late 1,204 and with r-early too 1,234. The card receipt and the other
  // customer's would stand out as 50,000 or 7,000.
  ASSERT_TRUE(insert(c, receipt("r-local", "c-1", 1'000, true), db.clock().now()));
  ASSERT_TRUE(insert(c, receipt("r-named", "CUST-1", 200, true), db.clock().now()));
  ASSERT_TRUE(insert(c, receipt("r-card", "CUST-1", 50'000, false), db.clock().now()));
  ASSERT_TRUE(insert(c, receipt("r-early", "CUST-1", 30, true), db.clock().now()));
  ASSERT_TRUE(insert(c, receipt("r-late", "CUST-1", 4, true), db.clock().now()));
  ASSERT_TRUE(insert(c, receipt("r-other", "CUST-2", 7'000, true), db.clock().now()));
  lease(db, "r-early", "2026-01-05T08:00:00.000Z");
  lease(db, "r-late", "2026-01-05T10:00:00.000Z");
  // Checks the setup first: had the lease left first_sent_at empty, r-early and r-late would count
  // in every CUST-1 case below, and the sum would be 1,234 whatever `since` is.
  EXPECT_EQ(*c.query_text("SELECT first_sent_at FROM account_receipt WHERE local_id = 'r-late'"),
            "2026-01-05T10:00:00.000Z");

  struct Case {
    credit::CustomerKeys keys;
    std::optional<std::string_view> since;
    std::int64_t want;
  };
  // The keys without a server name leave out all CUST-1 rows, so only the 1,000 stored under c-1
  // remains. An unknown customer gives 0 and no error.
  const Case cases[] = {
      {{"c-1", "CUST-1"}, std::nullopt, 1'200},                 // only the receipts never handed on
      {{"c-1", "CUST-1"}, "2026-01-05T09:00:00.000Z", 1'204},   // plus the one first handed on after since
      {{"c-1", "CUST-1"}, "2026-01-05T07:00:00.000Z", 1'234},
      {{"c-1", std::nullopt}, "2026-01-05T07:00:00.000Z", 1'000},
      {{"nobody", std::nullopt}, std::nullopt, 0},
  };
  for (const auto& k : cases) {
    auto sum = unsynced_for(c, k.keys, k.since);
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, k.want) << (k.since ? *k.since : "none");
  }
}

}  // namespace
}  // namespace pos_core::repo::account_receipt
