/*
 * Runs `dismiss` on a test database with a small handler, to show which events follow a refused
 * one and when a dismissal is turned down. The fixture queues events, blocks one and reads the
 * rows back, so the tests check the stored outbox and audit rows as well as the returned outcome.
 * An event has to go through `block` first, since a freshly queued one is pending and is refused.
 */
#include "pos_core/sync/dismissal.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::sync {
namespace {

using repo::outbox::BlockedEvent;

// A document type whose dismissal keeps every later event of another
// document and queues one new event.
class KeepOthers final : public extension::AggregateHandler {
 public:
  std::string_view aggregate_type() const override { return "Doc"; }
  std::vector<std::string> operations() const override { return {"submit"}; }
  Result<void> on_synced(db::Connection&, std::string_view, const extension::SyncedDoc&, clock::Instant) const override {
    return {};
  }
  Result<void> set_state(db::Connection&, std::string_view, types::DocSyncState, std::optional<std::string_view>,
                         clock::Instant) const override {
    return {};
  }
  Result<extension::HubAcceptance> hub_accept(db::Connection&, const extension::PushedEvent&) const override {
    return error::fail(error::validation("no"));
  }
  // The followers carry only an event id, so each one is read again to compare its document with
  // the dismissed one. Followers of the same document are left out of the plan, and `dismiss` then
  // marks them done.
  Result<extension::DismissPlan> on_dismissed(extension::Dismissal& d, const BlockedEvent& first) const override {
    extension::DismissPlan plan;
    for (const auto& later : d.later) {
      auto head = TRY(repo::outbox::get(d.conn, later.event_id));
      if (head && head->aggregate_local_id != first.aggregate_local_id) plan.release.insert(later.event_id);
    }
    repo::outbox::NewEvent undo{"undo", std::nullopt, "Doc", "submit", "UNDO", json::Value::object()};
    // Inserted while `dismiss` is between its two sequence readings, which is why the outcome
    // reports one queued event.
    TRY(repo::outbox::insert(d.conn, undo, clock::Instant{}));
    return plan;
  }
};

class Dismissing : public ::testing::Test {
 protected:
  Dismissing() { registry_.aggregates.push_back(std::make_shared<KeepOthers>()); }

  std::string queue(std::string_view local_id, std::optional<std::string> depends_on = std::nullopt) {
    repo::outbox::NewEvent e{std::string(local_id), std::move(depends_on), "Doc", "submit", std::string(local_id),
                             json::Value::object()};
    auto id = repo::outbox::insert(db_.conn(), e, db_.clock().now());
    // EXPECT rather than ASSERT, because ASSERT macros work only in functions that return void; a
    // failed insert gives an empty id.
    EXPECT_TRUE(id);
    return id ? *id : "";
  }
  // The code "validation" comes back through `state`, and the text "refused" is what the audit row
  // later shows as its error.
  void block(const std::string& id) {
    ASSERT_TRUE(repo::outbox::mark_blocked(db_.conn(), id, {"validation", "refused", 417}, db_.clock().now()));
  }
  // State and error code in one string, such as "blocked/validation", with "-" for no code; an
  // unknown id gives an empty string.
  std::string state(const std::string& id) {
    return db_.conn().query_text("SELECT state || '/' || COALESCE(last_error_code, '-') FROM sync_outbox "
                                 "WHERE event_id = ?1", id)->value_or("");
  }
  // The `sync::` prefix is needed because this member hides the free function of the same name.
  // With a null branch store the step for a relayed copy is not run.
  Result<DismissOutcome> dismiss(const std::string& id) {
    return sync::dismiss(db_.conn(), registry_, {id, "wrong table", "sara", "ali"}, db_.clock().now(), nullptr);
  }

  tavelo_testing::TestDb db_;
  extension::Registry registry_;
};

TEST_F(Dismissing, LaterChangesOfTheDocumentGoAndDependantsOfOthersAreKept) {
  // Same document as the blocked event but with a lower sequence number and no dependency, so it
  // stays pending.
  const auto earlier = queue("A");
  const auto first = queue("A");
  const auto later = queue("A");
  const auto other = queue("B", later);          // depends on a dismissed one: kept by the handler
  // Linked to the blocked event only through `other` and `later`, so it is found only if each
  // chosen row is added to the set in turn.
  const auto after_other = queue("C", other);    // follows the chain forwards
  const auto unrelated = queue("D");
  block(first);
  auto done = dismiss(first);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dismissed, (std::vector<std::string>{first, later}));
  EXPECT_EQ(done->sent, (std::vector<std::string>{other, after_other}));
  EXPECT_EQ(done->queued, 1);
  EXPECT_EQ(state(earlier), "pending/-");
  EXPECT_EQ(state(first), "done/dismissed");
  EXPECT_EQ(state(later), "done/dismissed");
  // Being kept makes the event due again in state "retry"; it does not go back to "pending".
  EXPECT_EQ(state(other), "retry/-");
  EXPECT_EQ(state(unrelated), "pending/-");
  EXPECT_EQ(json::to_string(to_json(*done)),
            "{\"dismissed\":[\"" + first + "\",\"" + later + "\"],\"sent\":[\"" + other + "\",\"" + after_other +
                "\"],\"queued\":1}");
  // The audit details are stored with their keys in alphabetical order, not in the order `dismiss`
  // adds them, so this string must be sorted too.
  EXPECT_EQ(db_.conn().query_text("SELECT actor || ' ' || detail_json FROM audit_event "
                                  "WHERE event_type = 'sync_event_dismissed'")->value_or(""),
            "ali {\"approved_by\":\"sara\",\"dismissed\":[\"" + first + "\",\"" + later +
                "\"],\"error\":\"refused\",\"event_id\":\"" + first +
                "\",\"operation\":\"submit\",\"origin_device_id\":null,\"queued\":1,\"reason\":\"wrong table\","
                "\"sent\":[\"" + other + "\",\"" + after_other + "\"]}");
}

TEST_F(Dismissing, OnlyABlockedEventOfAKnownTypeIsDismissed) {
  const auto pending = queue("A");
  auto refused = dismiss(pending);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Only a refused (blocked) change can be dismissed");
  // A missing event and one that is not blocked get the same message.
  auto gone = dismiss("no-such-event");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Only a refused (blocked) change can be dismissed");
  registry_.aggregates.clear();
  // The state is checked before the handler is looked up, so the event has to be blocked for the
  // unknown type to be reported.
  block(pending);
  auto unknown = dismiss(pending);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown document type \"Doc\"");
  // The refusal came before any write, so the row keeps its state and its error code.
  EXPECT_EQ(state(pending), "blocked/validation");
}

}  // namespace
}  // namespace pos_core::sync
