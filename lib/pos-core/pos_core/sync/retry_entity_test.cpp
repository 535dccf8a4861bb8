/*
 * Checks which outbox events a page of server retry requests brings back and what `requeue` writes
 * besides the outbox row. The fixture sets up four events in different states, and `apply` builds
 * a page from JSON text and runs the entity on it directly, without a pull. The hub case calls
 * `requeue` itself, with a fake branch store.
 */
#include "pos_core/sync/retry_entity.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::parsed;
using tavelo_testing::SyncFixture;

class ServerRetries : public ::testing::Test {
 protected:
  // Events 0 and 1 are blocked, 2 is done and 3 waits for a retry in 2099, so a wrongly requeued
  // event shows up as a changed state or due time. Customer C-0 is the document of event 0 and
  // starts blocked, which lets a test see its state move too.
  void SetUp() override {
    f_.start();
    ids_ = f_.queue(4);
    ASSERT_TRUE(f_.conn().execute(
        "UPDATE sync_outbox SET state = 'blocked', next_attempt_at = NULL, last_error_code = 'validation' "
        "WHERE event_id IN (?1, ?2)",
        ids_[0], ids_[1]));
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", ids_[2]));
    ASSERT_TRUE(f_.conn().execute(
        "UPDATE sync_outbox SET state = 'retry', next_attempt_at = '2099-01-01T00:00:00.000Z' WHERE event_id = ?1",
        ids_[3]));
    ASSERT_TRUE(f_.conn().execute(
        "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, sync_error, created_at, "
        "updated_at) VALUES ('C-0', 'Guest', 'guest', 'blocked', 'refused', ?1, ?1)",
        clock::iso(f_.clock().now())));
  }

  // The entity is made without a branch store, so the relayed copy plays no part here. `records`
  // must be a JSON array; its items may be anything, since malformed records are part of the
  // tests.
  Result<void> apply(const std::string& records, std::vector<std::string> tombstones = {}) {
    erp::wire::PullPage page;
    page.entity = "sync_retry";
    const json::Value list = parsed(records);
    for (const auto& r : list.as_array()) page.records.push_back(r);
    page.tombstones = std::move(tombstones);
    extension::PullCtx ctx;
    ctx.entity = "sync_retry";
    ctx.registry = &f_.app().registry();
    ctx.now = f_.clock().now();
    return SyncRetryEntity().apply(f_.conn(), page, ctx);
  }

  std::int64_t audits() { return f_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'sync_retry_requested'"); }

  SyncFixture f_;
  std::vector<std::string> ids_;
};

// The id is padded with spaces and still found, so it is trimmed before the lookup. The audit
// entry names the document, Customer C-0, and not the event, and it has no actor because nobody at
// the till asked for it.
TEST_F(ServerRetries, ABlockedEventIsDueAtOnce) {
  ASSERT_TRUE(apply(R"([{"event_id":"  )" + ids_[0] + R"(  ","retry_requested_at":"2026-01-05 10:00:00"}])"));
  EXPECT_EQ(f_.column(ids_[0], "state"), "retry");
  EXPECT_EQ(f_.column(ids_[0], "next_attempt_at"), clock::iso(f_.clock().now()));
  EXPECT_EQ(f_.conn().query_text("SELECT sync_state FROM customer WHERE local_id = 'C-0'")->value_or(""), "queued");
  auto detail = f_.conn().query_text(
      "SELECT detail_json || '|' || entity_type || '|' || entity_id || '|' || COALESCE(actor, '-') FROM audit_event "
      "WHERE event_type = 'sync_retry_requested'");
  ASSERT_TRUE(detail && *detail);
  EXPECT_NE(detail->value().find(R"("from":"tavelo erp")"), std::string::npos) << **detail;
  EXPECT_NE(detail->value().find(R"("requested_at":"2026-01-05 10:00:00")"), std::string::npos) << **detail;
  EXPECT_NE(detail->value().find("|Customer|C-0|-"), std::string::npos) << **detail;
}

// Three records have no usable id (blank, a number, not an object) and are warned about. The done,
// retrying and unknown events are passed over silently, and only event 1, last on the page, is
// requeued. Event 0 is blocked as well but named only as a tombstone, so it stays as it is.
TEST_F(ServerRetries, OnlyBlockedEventsOfThisTillAreRequeued) {
  tavelo_testing::LogCapture log(logging::Level::Warn);
  ASSERT_TRUE(apply(R"([{"event_id":"   "},{"event_id":42},"plain",
                        {"event_id":")" + ids_[2] + R"("},{"event_id":")" + ids_[3] + R"("},
                        {"event_id":"unknown-event"},{"event_id":")" + ids_[1] + R"("}])",
                    {ids_[0]}));
  EXPECT_EQ(log.matching("sync_retry record without event_id skipped: ").size(), 3u);
  // The second warning belongs to the record whose id is the number 42.
  EXPECT_NE(log.lines()[1].find("42"), std::string::npos) << "the record is shown";
  EXPECT_EQ(f_.column(ids_[2], "state"), "done");
  EXPECT_EQ(f_.column(ids_[3], "next_attempt_at"), "2099-01-01T00:00:00.000Z");
  EXPECT_EQ(f_.column(ids_[0], "state"), "blocked") << "tombstones are ignored";
  EXPECT_EQ(f_.column(ids_[1], "state"), "retry") << "the records after the bad ones still apply";
  EXPECT_EQ(audits(), 1);
  auto detail = f_.conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'sync_retry_requested'");
  // Event 1's record has no "retry_requested_at", which is kept as an explicit null.
  EXPECT_NE(detail->value().find(R"("requested_at":null)"), std::string::npos) << **detail;
}

// The relayed event carries the device it came from, and a branch store is passed; `requeue` needs
// both to set the copy back. An event id that does not exist gives the not found error.
TEST_F(ServerRetries, RequeueOnTheHubSetsTheRelayedCopyBack) {
  f_.insert_relayed("EV-T", "DEV-T");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = 'EV-T'"));
  tavelo_testing::FakeBranchStore branch;
  ASSERT_TRUE(requeue(f_.conn(), f_.app().registry(), "EV-T", json::Value::object(), f_.clock().now(), &branch));
  EXPECT_EQ(branch.calls(), (std::vector<std::string>{"state EV-T queued"}));
  EXPECT_EQ(requeue(f_.conn(), f_.app().registry(), "nope", json::Value::object(), f_.clock().now(), &branch).error(),
            error::not_found("Sync event not found"));
}

TEST(SyncRetryEntityShape, IsAnOptionalEntityOfItsOwn) {
  SyncRetryEntity e;
  EXPECT_EQ(e.name(), "sync_retry");
  EXPECT_TRUE(e.optional());
  EXPECT_FALSE(e.relayed());
}

}  // namespace
}  // namespace pos_core::sync
