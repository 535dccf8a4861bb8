/*
 * Runs EventTx and validate_id against a test database. The cases cover what a committed
 * transaction leaves in sync_outbox, which refusal comes from which check, how ids are trimmed,
 * and what remains when the transaction is never committed. EventTx itself begins no transaction,
 * so the tests that need one open a db::Tx first and keep it alive around the calls.
 */
#include "pos_core/app/event_tx.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::at;

repo::outbox::NewEvent order_event(std::string local_id, std::string op = "fire") {
  return {"Order 1", std::nullopt, "Tavelo Order", std::move(op), std::move(local_id), json::Value::object()};
}

TEST(EventTx, QueuesAtTheTransactionTimeAndCounts) {
  tavelo_testing::TestDb db;
  auto tx = db::Tx::begin(db.conn());
  ASSERT_TRUE(tx);
  EventTx events(db.conn(), at("2026-01-05T11:00:00.000Z"));
  // The padded id must be stored trimmed, or the query for 'ord-1' below would find one row
  // instead of two.
  auto a = events.enqueue(order_event("  ord-1 "));
  auto b = events.enqueue(order_event("ord-1", "void"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(events.count(), 2);
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(*db.conn().query_int64(
                "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'ord-1' "
                "AND created_at = '2026-01-05T11:00:00.000Z'"),
            2);
}

TEST(EventTx, RefusalsAreNotCounted) {
  tavelo_testing::TestDb db;
  // Refuses by document type first and operation second, with a message for each.
  EventCheck only_fire = [](const repo::outbox::NewEvent& e) -> Result<void> {
    if (e.aggregate_type != "Tavelo Order")
      return error::fail(error::validation("Unknown document type \"" + e.aggregate_type + "\""));
    if (e.operation != "fire")
      return error::fail(error::validation(e.aggregate_type + " does not accept the operation \"" + e.operation + "\""));
    return {};
  };
  EventTx events(db.conn(), db.clock().now(), only_fire);
  struct Case {
    repo::outbox::NewEvent event;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({order_event("ord-1", "void"), "Tavelo Order does not accept the operation \"void\""});
  // From here on the operation is "fire", which passes only_fire, so these refusals come from the
  // id rule that runs after it.
  cases.push_back({order_event("bad id!"), "Invalid local id"});
  cases.push_back({order_event(std::string(65, 'a')), "Invalid local id"});
  cases.push_back({order_event("   "), "Invalid local id"});
  // One handle serves all the cases, so a single wrongly counted refusal would show in the count
  // of 0 afterwards.
  for (auto& c : cases) {
    auto r = events.enqueue(std::move(c.event));
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(events.count(), 0);
  // 64 bytes is the longest id accepted; the 65-byte one above is one over.
  EXPECT_TRUE(events.enqueue(order_event(std::string(64, 'a'))));
  EXPECT_EQ(events.count(), 1);
}

TEST(EventTx, IdsAreTrimmedOfUnicodeWhiteSpace) {
  struct Case {
    std::string id;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"\t ord-1 \n", "ord-1"},
      {"\u00a0ord-1\u3000", "ord-1"},  // no-break and ideographic spaces
      {"\u2028ord-1\u0085", "ord-1"},
      {"ord\u00a01", ""},  // white space inside stays and is refused
      {"\u00a0\u2003", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_id(c.id, "local id");
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error().message, "Invalid local id");
    } else {
      ASSERT_TRUE(r) << c.id;
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(EventTx, RollbackTakesEventsAndNumbersBack) {
  tavelo_testing::TestDb db;
  {
    // The inner scope ends without a commit, and destroying the Tx rolls the insert back.
    auto tx = db::Tx::begin(db.conn());
    ASSERT_TRUE(tx);
    EventTx events(db.conn(), db.clock().now());
    ASSERT_TRUE(events.enqueue(order_event("ord-1")));
  }
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM sync_outbox"), 0);
  // The outbox_seq counter row is written in the same transaction, so it must vanish together with
  // the event.
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM local_counter WHERE name = 'outbox_seq'"), 0);
}

}  // namespace
}  // namespace pos_core::app
