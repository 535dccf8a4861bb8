/*
 * Checks decision events against a test till's database: labels, chaining, rollback, and what the
 * handler does to the row on sync and dismissal. `QrDecide` seeds one pending request and `decide`
 * runs a whole transaction, after which the tests read `rest_qr` and `sync_outbox` directly.
 * Events are marked done by SQL, so the order of steps within a test matters.
 */
#include "restaurant_core/qr/decisions.hpp"

#include <gtest/gtest.h>

#include "pos_core/db/connection.hpp"
#include "restaurant_testing/till.hpp"

namespace restaurant_core::qr {
namespace {

namespace json = pos_core::json;

// Each test builds its own, so it starts with an empty outbox and the single row QR-41, without a
// local decision.
struct QrDecide {
  restaurant_testing::Till till;
  std::shared_ptr<entities::Shared> shared = std::make_shared<entities::Shared>();

  QrDecide() {
    EXPECT_TRUE(upsert(till.conn(), *json::parse(R"({"name":"QR-41","kind":"order","status":"pending","request_no":41})"),
                       till.clock().now()));
  }
  QrRecord record() { return *read_record(*json::parse(R"({"name":"QR-41","kind":"order","request_no":41})")); }

  RestResult<std::string> decide(std::string_view op, const QrDecision& d, std::string name = "QR-41") {
    auto tx = pos_core::db::Tx::begin(till.conn());
    if (!tx) return error::fail(RestError(tx.error()));
    pos_core::app::EventTx events(till.conn(), till.clock().now());
    QrRecord r = record();
    r.name = std::move(name);
    json::Value payload = json::Value::object();
    payload.push_member("local_id", r.name);
    TRY(queue_decision(events, r, op, std::move(payload), d, till.clock().now()));
    TRY(tx->commit());
    auto id = TRY(pending_event(till.conn(), r.name));
    return id.value_or("<none>");
  }
  // Null and a failed query give different marker texts, so a broken statement cannot pass for an
  // empty column.
  std::string col(std::string_view sql) {
    auto t = till.conn().query_text(sql);
    if (!t) return "<error>";
    return *t ? **t : "<null>";
  }
};

// The first field is what lands in `local_status`: "approved", whereas the operation is "approve".
const QrDecision kApproved{"approved", "Sara", "2025-01-01T00:00:00.000Z", "qr-QR-41", {"qr-QR-41-1"}, std::nullopt};
const QrDecision kDone{"done", std::nullopt, "2025-01-01T00:00:00.000Z", std::nullopt, {}, std::nullopt};

TEST(QrDecisionEvents, LabelsByOperation) {
  EXPECT_EQ(event_label("approve", 41), "QR order #41 \u00b7 approve");
  EXPECT_EQ(event_label("reject", 41), "QR order #41 \u00b7 reject");
  EXPECT_EQ(event_label("done", 41), "QR request #41 \u00b7 done");
}

TEST(QrDecisionEvents, QueuedWithTheDecisionAndChainedBehindUnfinishedOnes) {
  QrDecide q;
  auto first = q.decide("approve", kApproved);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(q.col("SELECT label FROM sync_outbox"), "QR order #41 \u00b7 approve");
  EXPECT_EQ(q.col("SELECT aggregate_local_id FROM sync_outbox"), "QR-41");
  EXPECT_EQ(q.col("SELECT depends_on_event_id FROM sync_outbox"), "<null>");
  EXPECT_EQ(q.col("SELECT local_status FROM rest_qr"), "approved");
  EXPECT_EQ(q.col("SELECT decision_json FROM rest_qr"), decision_json(kApproved));

  // The first event is unfinished, so the second must point at it; the lookup goes by event id
  // because the outbox now holds two rows.
  auto second = q.decide("done", kDone);
  ASSERT_TRUE(second);
  EXPECT_EQ(q.col("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = '" + *second + "'"), *first);

  // With both events done, the newest is no longer pending and the third depends on nothing.
  ASSERT_TRUE(q.till.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  auto third = q.decide("done", kDone);
  ASSERT_TRUE(third);
  EXPECT_EQ(q.col("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = '" + *third + "'"), "<null>");
}

TEST(QrDecisionEvents, AMissingRowOrAnInvalidNameQueuesNothing) {
  QrDecide q;
  // QR-99 passes the outbox and fails at the row update, so only the rollback removes its event.
  // "QR 41/x" is refused by the outbox before the row is looked at. The zero count at the end
  // covers both.
  auto missing = q.decide("done", kDone, "QR-99");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "QR request QR-99 is not on this device");
  auto invalid = q.decide("done", kDone, "QR 41/x");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "Invalid local id");
  EXPECT_EQ(q.col("SELECT COUNT(*) FROM sync_outbox"), "0");
}

TEST(QrAggregateHandler, ServerStatusesDismissalsAndHubPushes) {
  QrDecide q;
  QrAggregate agg(q.shared);
  EXPECT_EQ(agg.aggregate_type(), "Tavelo QR Request");
  EXPECT_EQ(agg.operations(), (std::vector<std::string>{"approve", "reject", "done"}));
  ASSERT_TRUE(q.decide("approve", kApproved));
  const auto before = q.col("SELECT updated_at FROM rest_qr");

  // No result, no "qr", a non-string status: nothing changes.
  for (std::string_view result : {"null", R"({"ok":true})", R"({"qr":{"status":5}})"}) {
    pos_core::extension::SyncedDoc doc;
    // The text "null" stands for a result left unset, not for a JSON null.
    if (std::string_view(result) != "null") doc.result = *json::parse(result);
    ASSERT_TRUE(agg.on_synced(q.till.conn(), "QR-41", doc, q.till.clock().now()));
    EXPECT_EQ(q.col("SELECT local_status FROM rest_qr"), "approved");
  }
  // Also shows that queueing a decision does not raise the flag.
  EXPECT_FALSE(q.shared->take_qr_changed());

  // While the event is unfinished the answer does not change the row.
  pos_core::extension::SyncedDoc doc;
  doc.result = *json::parse(R"({"qr":{"status":"approved"}})");
  // The approve event is not done yet, so `pending_event` finds it and `on_synced` stops before
  // the update.
  ASSERT_TRUE(agg.on_synced(q.till.conn(), "QR-41", doc, q.till.clock().now()));
  EXPECT_EQ(q.col("SELECT local_status FROM rest_qr"), "approved");

  ASSERT_TRUE(q.till.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  // Without this step the new `updated_at` could equal `before` and the later inequality check
  // would fail.
  q.till.clock().advance(std::chrono::seconds(3));
  ASSERT_TRUE(agg.on_synced(q.till.conn(), "QR-41", doc, q.till.clock().now()));
  EXPECT_EQ(q.col("SELECT status FROM rest_qr"), "approved");
  EXPECT_EQ(q.col("SELECT local_status FROM rest_qr"), "<null>");
  EXPECT_EQ(q.col("SELECT decision_json FROM rest_qr"), decision_json(kApproved));
  EXPECT_TRUE(q.shared->take_qr_changed());

  // A dismissal clears the decision and keeps updated_at.
  ASSERT_TRUE(q.till.conn().execute("UPDATE rest_qr SET local_status = 'approved'"));
  const auto stamp = q.col("SELECT updated_at FROM rest_qr");
  EXPECT_NE(stamp, before);
  pos_core::extension::Dismissal dismissal{q.till.conn(), {}};
  pos_core::repo::outbox::BlockedEvent blocked;
  // `on_dismissed` reads no other field of the event.
  blocked.aggregate_local_id = "QR-41";
  ASSERT_TRUE(agg.on_dismissed(dismissal, blocked));
  EXPECT_EQ(q.col("SELECT local_status FROM rest_qr"), "<null>");
  EXPECT_EQ(q.col("SELECT decision_json FROM rest_qr"), "<null>");
  EXPECT_EQ(q.col("SELECT updated_at FROM rest_qr"), stamp);
  EXPECT_TRUE(q.shared->take_qr_changed());

  auto pushed = agg.hub_accept(q.till.conn(), pos_core::extension::PushedEvent{});
  ASSERT_TRUE(pushed);
  ASSERT_TRUE(pushed->refused.has_value()) << "a decision made on a till is refused by the hub";
  EXPECT_EQ(pushed->refused->code, "conflict");
  EXPECT_EQ(pushed->refused->message, "Conflict: QR orders are decided on the outlet hub");
  EXPECT_TRUE(agg.set_state(q.till.conn(), "QR-41", pos_core::types::DocSyncState::Blocked, "refused", {}));
}

}  // namespace
}  // namespace restaurant_core::qr
