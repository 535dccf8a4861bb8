/*
 * Checks what an audit row looks like once stored, and that it shares the fate of the transaction
 * around it. Rows are written through `record` and read back with plain SQL, in id order.
 */
#include "pos_core/repo/audit.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::audit {
namespace {

using tavelo_testing::at;

TEST(Audit, StoresCanonicalDetailAndNullActor) {
  tavelo_testing::TestDb db;
  json::Value detail = json::Value::object();
  // Added as b then a, so the expected `{"a":2,"b":1}` can only come from sorting the keys.
  detail.push_member("b", 1);
  detail.push_member("a", 2);
  ASSERT_TRUE(record(db.conn(), "sale_submitted", "Sales Invoice", "L1", detail, std::nullopt,
                     at("2026-01-05T07:08:09.123Z")));
  ASSERT_TRUE(record(db.conn(), "drawer_opened", "Cash Drawer", "1", json::Value(nullptr), "manager",
                     at("2026-01-05T08:00:00.000Z")));
  auto st = db.conn().prepare(
      "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event ORDER BY id");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "sale_submitted");
  EXPECT_EQ(st->text(1), "Sales Invoice");
  EXPECT_EQ(st->text(2), "L1");
  EXPECT_EQ(st->text(3), R"({"a":2,"b":1})");
  EXPECT_TRUE(st->is_null(4));
  EXPECT_EQ(st->text(5), "2026-01-05T07:08:09.123Z");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(3), "null");
  EXPECT_EQ(st->text(4), "manager");
  EXPECT_FALSE(*st->step());
  // Details are readable with SQLite's JSON functions.
  EXPECT_EQ(*db.conn().query_int64("SELECT json_extract(detail_json, '$.a') FROM audit_event WHERE id = 1"), 2);
}

TEST(Audit, RolledBackWithTheCallersTransaction) {
  tavelo_testing::TestDb db;
  {
    // The transaction leaves the block without a commit and is rolled back. A count of 0
    // afterwards shows that `record` neither commits nor writes outside it.
    auto tx = db::Tx::begin(db.conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(record(db.conn(), "x", "Device", "1", json::Value::object(), std::nullopt, db.clock().now()));
  }
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM audit_event"), 0);
}

}  // namespace
}  // namespace pos_core::repo::audit
