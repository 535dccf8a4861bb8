/*
 * Checks that next() counts separately per name, reuses a number whose transaction was dropped,
 * and reports a failing database.
 */
#include "pos_core/repo/counter.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::counter {
namespace {

TEST(Counter, CountsFromOnePerName) {
  tavelo_testing::TestDb db;
  EXPECT_EQ(*next(db.conn(), "invoice_seq"), 1);
  EXPECT_EQ(*next(db.conn(), "invoice_seq"), 2);
  EXPECT_EQ(*next(db.conn(), "shift_seq"), 1);
  EXPECT_EQ(*next(db.conn(), "invoice_seq"), 3);
}

TEST(Counter, RolledBackNumberIsHandedOutAgain) {
  tavelo_testing::TestDb db;
  ASSERT_EQ(*next(db.conn(), "outbox_seq"), 1);
  {
    // tx leaves scope without a commit, so the 2 drawn inside is rolled back.
    auto tx = db::Tx::begin(db.conn());
    ASSERT_TRUE(tx);
    EXPECT_EQ(*next(db.conn(), "outbox_seq"), 2);
  }
  EXPECT_EQ(*next(db.conn(), "outbox_seq"), 2);
}

TEST(Counter, DatabaseFailureIsReported) {
  // This bare database has no local_counter table, so the first UPDATE in next() fails.
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto r = next(*conn, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "database error: no such table: local_counter");
}

}  // namespace
}  // namespace pos_core::repo::counter
