/*
 * Runs the outbox questions against a ChainDb whose events are brought to each state by its
 * helpers or by direct SQL. The retry and release tests share one chain of five changes, so what
 * retry_set announces can be compared with what release_held_after_requeue then frees.
 */
#include "restaurant_core/store/events.hpp"

#include <gtest/gtest.h>

#include <array>

#include "restaurant_testing/chain_db.hpp"

namespace restaurant_core::store {
namespace {

using restaurant_testing::ChainDb;
using Ids = std::vector<std::string>;

// Five changes of order A: refused, two held behind it, one refused for its
// own reason, one held behind that.
std::array<std::string, 5> refused_and_held(ChainDb& db) {
  std::array<std::string, 5> e;
  for (auto& id : e) id = db.change("A");
  db.lease(e[0]);
  const std::string_view codes[] = {"validation", kDependencyBlocked, kDependencyBlocked, "validation",
                                    kDependencyBlocked};
  // Codes pair with events by index; the second "validation", at index 3, cuts the chain in two.
  for (std::size_t i = 0; i < e.size(); ++i) db.block(e[i], codes[i]);
  return e;
}

TEST(OrderEvents, PendingAndUnsent) {
  ChainDb db;
  auto none = pending_event(db.conn(), "A");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  auto a1 = db.change("A");
  auto a2 = db.change("A");
  EXPECT_EQ(*pending_event(db.conn(), "A"), a2);
  EXPECT_EQ(*unsent_events(db.conn(), "A"), 2);
  db.lease(a1);
  db.block(a1);
  // Blocking a1 takes it out of the count, from 2 to 1.
  EXPECT_EQ(*unsent_events(db.conn(), "A"), 1);
  db.lease(a2);
  db.done(a2);
  // a1 is still blocked here, but the newest event a2 is done, and that alone decides.
  EXPECT_EQ(*pending_event(db.conn(), "A"), std::nullopt);
}

TEST(OrderEvents, AnInvoiceIsInFlightUntilItHasItsServerName) {
  ChainDb db;
  EXPECT_FALSE(*invoice_in_flight(db.conn(), "A"));
  auto bill = db.bill("A");
  EXPECT_TRUE(*invoice_in_flight(db.conn(), "A"));
  EXPECT_FALSE(*invoice_in_flight(db.conn(), "B"));
  // Only the state is set, so the row is done while its server name is still NULL; the sale must
  // count as in flight until the next update.
  ASSERT_TRUE(db.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", bill));
  EXPECT_TRUE(*invoice_in_flight(db.conn(), "A"));
  ASSERT_TRUE(db.conn().execute("UPDATE sync_outbox SET aggregate_erp_name = 'SINV-1' WHERE event_id = ?1", bill));
  EXPECT_FALSE(*invoice_in_flight(db.conn(), "A"));
}

TEST(OrderEvents, WhatARetryTakesAlong) {
  ChainDb db;
  auto [refused, held1, held2, other, held3] = refused_and_held(db);
  EXPECT_EQ(*retry_set(db.conn(), refused), Ids({held1, held2}));
  EXPECT_EQ(*retry_set(db.conn(), held1), std::nullopt);
  EXPECT_EQ(*retry_set(db.conn(), "no-such-event"), std::nullopt);
  auto bill = db.bill("A");
  db.block(bill, "validation");
  // An empty list, unlike none, says that the event may be retried and takes nothing along.
  EXPECT_EQ(*retry_set(db.conn(), bill), Ids{});
}

TEST(OrderEvents, QueuingARefusedChangeAgainReleasesWhatWasHeldBehindIt) {
  ChainDb db;
  auto [refused, held1, held2, other, held3] = refused_and_held(db);
  // This puts the head of the chain in 'retry' first; without it the walk would meet no requeued
  // change and release nothing.
  db.retry_now(refused);
  auto released = release_held_after_requeue(db.conn(), "A", db.clock().now());
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, Ids({held1, held2}));
  EXPECT_EQ(db.state(held1), "retry");
  EXPECT_EQ(db.state(held2), "retry");
  // held3 sits behind the change refused for its own reason, which nobody queued again.
  EXPECT_EQ(db.state(held3), "blocked");
}

}  // namespace
}  // namespace restaurant_core::store
