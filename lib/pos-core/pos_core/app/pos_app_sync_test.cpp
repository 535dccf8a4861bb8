/*
 * Checks how queued and prepared events reach the outbox, the sync status and the worker's wake
 * signal. Each test starts an app on its own fixture, acts through the app and then reads the
 * outbox table directly over the fixture's connection. Committed events must change all three
 * together, while a failed transaction must change none. Prepared events only take a number until
 * they are inserted separately.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/fake_app.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using repo::outbox::NewEvent;
using tavelo_testing::AppFixture;

// The payload lists "b" before "a" on purpose: the tests expect it stored with sorted keys, as
// {"a":"x","b":[1,2]}.
NewEvent customer_event(std::string local_id, std::string op = "submit") {
  NewEvent e;
  e.label = "Customer";
  e.aggregate_type = "Customer";
  e.operation = std::move(op);
  e.aggregate_local_id = std::move(local_id);
  e.payload = *json::parse(R"({"b": [1, 2], "a": "x"})");
  return e;
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a failed
// start yields null.
std::shared_ptr<PosApp> started(AppFixture& f) {
  auto app = f.start();
  EXPECT_TRUE(app) << app.error();
  return app ? *app : nullptr;
}

TEST(QueuedEvents, ACommittedTransactionRecountsAndWakesTheWorker) {
  AppFixture f;
  auto app = started(f);
  const clock::Instant before = f.clock().now();
  auto ids = app->enqueue_with([&](EventTx& tx) -> Result<std::vector<std::string>> {
    f.clock().advance(5s);  // the events keep the time read before the transaction
    // The spaces around the id are deliberate: it must be stored trimmed, as "C-1".
    auto a = TRY(tx.enqueue(customer_event(" C-1 ")));
    auto b = TRY(tx.enqueue(customer_event("C-2")));
    return std::vector<std::string>{a, b};
  });
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(app->sync().snapshot().pending, 2);
  EXPECT_EQ(f.observer().statuses().back().pending, 2);
  // A zero wait only polls the signal, so the test never blocks.
  EXPECT_TRUE(app->sync().wake().wait_for(0ns, {})) << "the worker was woken";
  for (const auto& id : *ids)
    EXPECT_EQ(f.conn().query_text("SELECT created_at FROM sync_outbox WHERE event_id = ?1", id)->value_or(""),
              clock::iso(before));
  EXPECT_EQ(f.conn().query_text("SELECT aggregate_local_id FROM sync_outbox WHERE event_id = ?1", (*ids)[0])->value_or(""),
            "C-1");
  EXPECT_EQ(f.conn().query_text("SELECT payload_json FROM sync_outbox WHERE event_id = ?1", (*ids)[0])->value_or(""),
            R"({"a":"x","b":[1,2]})");
}

// Both enqueues succeed before the callback fails, so the empty table proves a rollback and not an
// early refusal.
TEST(QueuedEvents, AFailedTransactionStoresNothingAndWakesNobody) {
  AppFixture f;
  auto app = started(f);
  const auto published = f.observer().statuses().size();
  auto r = app->enqueue_with([&](EventTx& tx) -> Result<void> {
    TRY(tx.enqueue(customer_event("C-1")));
    TRY(tx.enqueue(customer_event("C-2")));
    return error::fail(error::validation("the sale does not balance"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM sync_outbox")->value_or(-1), 0);
  EXPECT_FALSE(app->sync().wake().wait_for(0ns, {}));
  EXPECT_EQ(f.observer().statuses().size(), published);
  auto none = app->enqueue_with([](EventTx&) -> Result<int> { return 1; });
  ASSERT_TRUE(none);
  EXPECT_FALSE(app->sync().wake().wait_for(0ns, {})) << "a transaction without events wakes nobody";
}

TEST(QueuedEvents, CountsThatCannotBeReadStayAsTheyWere) {
  AppFixture f;
  auto app = started(f);
  ASSERT_TRUE(app->enqueue_with([](EventTx& tx) { return tx.enqueue(customer_event("C-1")); }));
  const auto published = f.observer().statuses().size();
  // Renaming the table makes the count query fail, which drives refresh_counts into its early
  // return.
  ASSERT_TRUE(f.conn().exec("ALTER TABLE sync_outbox RENAME TO sync_outbox_away"));
  app->refresh_counts();
  EXPECT_EQ(app->sync().snapshot().pending, 1);
  EXPECT_EQ(f.observer().statuses().size(), published);
}

TEST(PreparedEvents, AreCheckedNumberedAndStoredLater) {
  AppFixture f;
  auto app = started(f);
  EXPECT_EQ(app->prepare_event(customer_event("C-1", "cancel")).error(),
            error::validation("Customer does not accept the operation \"cancel\""));
  // An underscore is refused, whereas surrounding spaces are merely trimmed.
  EXPECT_EQ(app->prepare_event(customer_event("C_1")).error(), error::validation("Invalid local id"));
  auto other = customer_event("C-1");
  other.aggregate_type = "Tavelo Order";
  EXPECT_EQ(app->prepare_event(other).error(), error::validation("Unknown document type \"Tavelo Order\""));

  // Number 1 also shows that the three refused calls above used up no sequence number.
  auto first = app->prepare_event(customer_event(" C-1 "));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->sequence_no, 1);
  EXPECT_EQ(first->aggregate_local_id, "C-1");
  EXPECT_EQ(first->payload_json, R"({"a":"x","b":[1,2]})");
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM sync_outbox")->value_or(-1), 0) << "not stored yet";
  auto queued = app->enqueue_with([](EventTx& tx) { return tx.enqueue(customer_event("C-2")); });
  ASSERT_TRUE(queued);
  EXPECT_EQ(f.conn().query_int64("SELECT sequence_no FROM sync_outbox")->value_or(0), 2)
      << "the prepared number is used up";
  const auto envelope = json::to_string(first->envelope());
  EXPECT_NE(envelope.find(R"("sequence_no":1)"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find(R"("payload":{"a":"x","b":[1,2]})"), std::string::npos) << envelope;
  // The first insert stores the event and returns true. Repeating it returns false without an
  // error or a second row, so the table ends with two rows: C-2 and C-1.
  EXPECT_TRUE(*repo::outbox::insert_prepared(f.conn(), *first, false, f.clock().now()));
  EXPECT_FALSE(*repo::outbox::insert_prepared(f.conn(), *first, false, f.clock().now()));
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM sync_outbox")->value_or(-1), 2);
}

}  // namespace
}  // namespace pos_core::app
