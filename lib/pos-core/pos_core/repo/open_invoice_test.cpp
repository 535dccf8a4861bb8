/*
 * Checks two cached reads, the open bills and the head totals of a customer, against rows written
 * with raw SQL, so the lookups are tested apart from the code that fills the tables. Each lookup
 * takes a required key and an optional second one, and rows under either belong to the customer.
 * Both tests repeat the lookup without the second key to show that its rows drop out.
 */
#include "pos_core/repo/open_invoice.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::open_invoice {
namespace {

using tavelo_testing::TestDb;

TEST(OpenInvoices, BillsInStoredOrderUnderEitherKey) {
  TestDb db;
  // The stored order follows neither date nor key: sorting by either would put SINV-2 first. The
  // CUST-2 row matches neither key asked for.
  auto r = db.conn().exec(
      "INSERT INTO customer_open_invoice (customer_key, key, name, local_id, offline_number, outlet, posting_date, "
      "grand_total_minor, outstanding_minor, fetched_at) VALUES "
      "('CUST-1', 'SINV-9', 'SINV-9', NULL, NULL, 'Main', '2026-01-03', 900, 400, 'f'),"
      "('CUST-1', 'SINV-2', 'SINV-2', 'inv-2', 'T1-2', NULL, '2025-12-01', 200, 200, 'f'),"
      "('c-1', 'local:inv-7', NULL, 'inv-7', 'T1-7', 'Main', '2026-01-04', 70, 70, 'f'),"
      "('CUST-2', 'SINV-5', 'SINV-5', NULL, NULL, NULL, '2026-01-01', 5, 5, 'f');");
  ASSERT_TRUE(r) << r.error().message;
  auto list = bills(db.conn(), credit::CustomerKeys{"c-1", "CUST-1"});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (CachedBill{"SINV-9", "SINV-9", std::nullopt, std::nullopt, "Main", "2026-01-03", 900, 400}));
  EXPECT_EQ((*list)[1].key, "SINV-2");
  EXPECT_EQ((*list)[2].key, "local:inv-7");
  EXPECT_EQ(bills(db.conn(), credit::CustomerKeys{"c-1", std::nullopt})->size(), 1u);
  EXPECT_TRUE(bills(db.conn(), credit::CustomerKeys{"nobody", std::nullopt})->empty());
}

TEST(OpenInvoices, LatestHead) {
  TestDb db;
  // An empty table is a success holding no head, not an error.
  EXPECT_FALSE(*head(db.conn(), credit::CustomerKeys{"c-1", "CUST-1"}));
  auto r = db.conn().exec(
      "INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
      "fetched_at) VALUES ('c-1', 10, 0, 0, NULL, '2026-01-05T08:00:00.000Z'),"
      "('CUST-1', 600, 50, 2, '2026-01-05 12:00:00', '2026-01-05T09:00:00.000Z');");
  ASSERT_TRUE(r) << r.error().message;
  auto h = head(db.conn(), credit::CustomerKeys{"c-1", "CUST-1"});
  ASSERT_TRUE(h && *h);
  // The row fetched at 09:00 is expected over the one from 08:00, and a stored `more` of 2 reads
  // as true.
  EXPECT_EQ(**h, (CachedHead{600, 50, true, "2026-01-05 12:00:00", "2026-01-05T09:00:00.000Z"}));
  auto only_local = head(db.conn(), credit::CustomerKeys{"c-1", std::nullopt});
  ASSERT_TRUE(only_local && *only_local);
  EXPECT_EQ((*only_local)->outstanding_minor, 10);
}

}  // namespace
}  // namespace pos_core::repo::open_invoice
