/*
 * Drives the list of stuck changes and the manager's retry and dismissal through `Restaurant`,
 * then checks the outcome in the `sync_outbox`, `audit_event` and `rest_charge_check` tables. Most
 * tests share a fixture that leaves one order with four queued events, and block them by writing
 * the refused state straight into the database. One test reaches the same state with real pushes
 * to an in-memory server. The last one stands apart from the fixture and calls `refused_enables`
 * directly. A refusal must come before a retry or dismissal, because both act on the blocked state
 * it leaves.
 */
#include "restaurant_core/service/sync/sync_problems.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;
using restaurant_testing::Service;

json::Value parse(std::string_view text) { return tavelo_testing::parsed(text); }

// A till with a manager (sara), a captain (ali, signed in) and the order O-1
// made and changed three times: four order events, oldest first.
class RefusedChanges : public ::testing::Test {
 protected:
  // The cashiers must exist before the session is refreshed and ali unlocks the till. Ali stays
  // signed in for the whole test while sara only approves, which is how the audit checks tell the
  // actor from the approver.
  void SetUp() override {
    ASSERT_TRUE(app().with_db([](Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara Khalid", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"ali", "Ali", "1357", {"Restaurant Captain"}});
      return {};
    }));
    app().refresh_session();
    ASSERT_TRUE(app().unlock("ali", "1357"));
    ASSERT_TRUE(order_create(s_.restaurant(), parse(R"({"local_id":"O-1","table":"T1","covers":2,"items":[]})")));
    // Doubled braces are fmt escapes and `{0}` is the loop number, so i = 2 gives
    // `{"op":"add","line":{"line_id":"L2",...}}`. Each update is its own call with a new line id,
    // so each one leaves its own event behind the create.
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(order_update(
          s_.restaurant(),
          parse(fmt::format(R"({{"local_id":"O-1","ops":[{{"op":"add","line":)"
                            R"({{"line_id":"L{0}","item_code":"TEA","qty":"1","rate":"1"}}}}]}})",
                            i))));
    // Ordered by sequence, so `events_[0]` is the create and `events_[3]` the last update; the
    // tests index by these positions. The size check ends the test here if an order call made more
    // or fewer events.
    events_ = ids("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' ORDER BY sequence_no");
    ASSERT_EQ(events_.size(), 4u);
  }

  pos_core::app::PosApp& app() { return s_.restaurant().app(); }
  Restaurant& r() { return s_.restaurant(); }

  // Returns the first column of each row as text. A failing query is recorded as a test failure
  // and gives an empty list, so the caller carries on with no ids.
  std::vector<std::string> ids(const std::string& sql) {
    auto got = app().with_db([&](Connection& conn) -> pos_core::Result<std::vector<std::string>> {
      auto st = TRY(conn.prepare(sql));
      std::vector<std::string> out;
      while (TRY(st.step())) out.push_back(st.text(0));
      return out;
    });
    EXPECT_TRUE(got);
    return got ? *got : std::vector<std::string>{};
  }

  // What the push does with a final refusal: the event blocked with its
  // code, its document told (an order holds its later changes behind it).
  void refuse(const std::string& id, std::string_view type, std::string_view local_id, std::string_view text) {
    // Both writes use one timestamp. Refusing `events_[0]` leaves it "blocked/validation" and the
    // three later events "blocked/dependency_blocked", although only the first id is passed in.
    ASSERT_TRUE(app().with_db([&](Connection& conn) -> pos_core::Result<void> {
      const auto now = s_.clock().now();
      TRY(pos_core::repo::outbox::mark_blocked(conn, id, {"validation", std::string(text), 417}, now));
      return app().registry().set_state(conn, type, local_id, pos_core::types::DocSyncState::Blocked, text, now);
    }));
    // The rows were changed without a push, so the counts are refreshed here before a test reads
    // `hub_status` or the sync snapshot.
    app().refresh_counts();
  }

  // Matches by pattern, so an audit type with "pin" and, later in its name, "failed" counts,
  // whatever stands between them.
  std::int64_t pin_failures() {
    return s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type LIKE '%pin%failed%'");
  }

  // Gives "state/code " for each order event, oldest first, with "-" for a missing code. The
  // COALESCE is needed because joining NULL to text in SQL gives NULL for the whole value. The
  // expected strings end in a space for the same reason each piece does.
  std::string states() {
    std::string out;
    for (const auto& id : events_)
      out += s_.text("SELECT state || '/' || COALESCE(last_error_code, '-') FROM sync_outbox WHERE event_id = '" + id +
                     "'") +
             " ";
    return out;
  }

  Service s_;
  std::vector<std::string> events_;
};

TEST_F(RefusedChanges, ARefusedOrderChangeIsListedWithItsHeldChangesAndNamedInTheStatus) {
  refuse(events_[0], "Tavelo Order", "O-1", "Table T1 is not known");
  auto list = r().sync_problems();
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 4u);
  // Newest first: the three held changes, then the refused one.
  for (int i = 0; i < 3; ++i) {
    // The list runs newest first and `events_` oldest first, so i = 0 is compared with
    // `events_[3]` and i = 2 with `events_[1]`. The refused create comes last.
    EXPECT_EQ((*list)[i].event_id, events_[3 - i]);
    EXPECT_TRUE((*list)[i].held_back);
    EXPECT_FALSE((*list)[i].retryable);
  }
  const auto& refused = (*list)[3];
  EXPECT_EQ(refused.event_id, events_[0]);
  EXPECT_EQ(refused.kind, "order");
  EXPECT_EQ(refused.error, "Table T1 is not known");
  EXPECT_TRUE(refused.retryable);
  EXPECT_TRUE(refused.dismissible);

  auto status = r().hub_status();
  ASSERT_TRUE(status);
  // The three held changes count as blocked too: one refusal gives 4. The status text below still
  // names only the refused change, not a held one.
  EXPECT_EQ(status->blocked, 4);
  const std::string label = s_.text("SELECT label FROM sync_outbox WHERE event_id = '" + events_[0] + "'");
  EXPECT_EQ(status->sync_error, "Refused change " + label + ": Table T1 is not known");
}

TEST_F(RefusedChanges, TheManagerCheckRefusesBeforeAnyPinIsCounted) {
  refuse(events_[0], "Tavelo Order", "O-1", "refused");
  // One byte over the longest PIN the text check lets through; the 32-byte PIN at the end of this
  // test is the other side of that limit.
  const std::string pin33(33, '1');
  struct Case {
    std::string approver, pin;
    ErrorCode kind;
    std::string message;
  };
  // The first three fail on the text alone. Ali's PIN is right, so that case fails on the role,
  // and an unknown name fails with Auth.
  const Case cases[] = {
      {"   ", "2468", ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"sara", "", ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"sara", pin33, ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"ali", "1357", ErrorCode::Permission, "Ali may not retry refused changes (needs the Restaurant Manager role)"},
      {"nobody", "1357", ErrorCode::Auth, "Unknown user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.approver + "/" + c.pin);
    // Both retries run before the loop body, and they must fail alike: one event or all of them,
    // the manager check gives the same kind and text.
    for (const auto& result : {r().retry_sync_event(events_[0], c.approver, c.pin),
                               r().retry_all_sync_events(c.approver, c.pin)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, c.kind);
      EXPECT_EQ(result.error().message, c.message);
    }
    auto dismissed = r().dismiss_sync_event(events_[0], c.approver, c.pin, "voided");
    ASSERT_FALSE(dismissed);
    EXPECT_EQ(dismissed.error().kind, c.kind);
    // Dismissal words only the role refusal differently ("dismiss" for "retry"), so its message is
    // compared for that case alone; the kind is compared for all five.
    if (c.kind == ErrorCode::Permission) {
      EXPECT_EQ(dismissed.error().message, "Ali may not dismiss refused changes (needs the Restaurant Manager role)");
    }
  }
  // Five cases with three calls each have failed by now, and none may leave a counted PIN failure
  // or alter an event. The truly wrong PIN is tried after this check so that it cannot disturb the
  // count.
  EXPECT_EQ(pin_failures(), 0);
  EXPECT_EQ(states(), "blocked/validation blocked/dependency_blocked blocked/dependency_blocked "
                      "blocked/dependency_blocked ");
  // A 32-byte PIN passes the text check and is then simply wrong.
  auto wrong = r().retry_sync_event(events_[0], " sara ", std::string(32, '9'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ErrorCode::Auth);
}

TEST_F(RefusedChanges, RetryingTheRefusedChangeQueuesItsHeldChangesToo) {
  refuse(events_[0], "Tavelo Order", "O-1", "refused");
  // `events_[2]` is only held behind the refused create. Sending it alone would put it ahead of
  // the change it follows, so the call fails and all four rows stay blocked.
  auto held = r().retry_sync_event(events_[2], "sara", "2468");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, "Only a refused change is retried (a held one goes with the change it follows)");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'blocked'"), 4);

  auto retried = r().retry_sync_event(events_[0], " sara ", "2468");
  ASSERT_TRUE(retried) << retried.error().message;
  // Naming the one refused event returns all four ids, oldest first, the order in which they must
  // be sent. Each requeued event also gets its own audit row, hence 4 below.
  EXPECT_EQ(retried->retried, events_);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'retry' AND aggregate_type = 'Tavelo Order'"), 4);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'sync_retry_requested'"), 4);
  EXPECT_EQ(app().sync().snapshot().blocked, 0);
  EXPECT_EQ(app().sync().snapshot().refused, std::nullopt);

  // Nothing refused is left: retrying all says so before the PIN is looked at.
  auto again = r().retry_all_sync_events("sara", "0000");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "No refused change can be sent again");
  EXPECT_EQ(pin_failures(), 0);
}

TEST_F(RefusedChanges, RetryAllTakesEveryRefusedChangeInListOrder) {
  refuse(events_[0], "Tavelo Order", "O-1", "refused");
  ASSERT_TRUE(app().enqueue_with([](pos_core::app::EventTx& tx) -> pos_core::Result<std::string> {
    return tx.enqueue({"Shift 1", std::nullopt, "Tavelo POS Shift", "submit", "SH-1", json::Value::object()});
  }));
  // `at(0)` throws when no row is found, so the test fails here and does not go on with an empty
  // id.
  const std::string shift = ids("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Tavelo POS Shift'").at(0);
  refuse(shift, "Tavelo POS Shift", "SH-1", "closed already");
  auto retried = r().retry_all_sync_events("sara", "2468");
  ASSERT_TRUE(retried) << retried.error().message;
  // The shift was queued after the order, so it is the newer refusal and leads. Within the order
  // the events still run oldest first, giving shift, `events_[0]`, ... `events_[3]`: refusals
  // follow the list, held changes follow their refusal.
  std::vector<std::string> want{shift};
  want.insert(want.end(), events_.begin(), events_.end());
  EXPECT_EQ(retried->retried, want);
}

TEST_F(RefusedChanges, APairedTillRetriesOnlyWhatTheHubDidNotKnow) {
  refuse(events_[0], "Tavelo Order", "O-1", "refused");
  // Only the role is set. It alone turns a retry that works on the fixture's till, with the same
  // event and the same manager, into a refusal.
  pos_core::types::BranchStatus branch;
  branch.role = TillRole::Terminal;
  r().observer().set_branch(branch);
  auto retried = r().retry_sync_event(events_[0], "sara", "2468");
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message,
            "The outlet hub refused this change and its tickets were cancelled: dismiss it here; a change ERPNext "
            "refused is retried on the outlet hub");
}

TEST_F(RefusedChanges, DismissingTheRefusedChangeEndsItsOrdersLaterChangesAndKeepsTheRows) {
  refuse(events_[0], "Tavelo Order", "O-1", "Table T1 is not known");
  // The reason is trimmed before it is checked, so spaces count as no reason.
  auto blank = r().dismiss_sync_event(events_[0], "sara", "2468", "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Say why the change is dismissed");
  auto pending = r().dismiss_sync_event("no-such-event", "sara", "2468", "x");
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().message, "Sync event not found");
  // 141 characters is one over the limit. The event is a held one, yet the length is what the
  // error reports.
  auto held = r().dismiss_sync_event(events_[1], "sara", "2468", std::string(141, 'x'));
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, "Reason is limited to 140 characters");

  auto done = r().dismiss_sync_event(events_[0], "sara", "2468", "  the order was voided  ");
  ASSERT_TRUE(done) << done.error().message;
  // Dismissing the create ends the three updates with it, since they build on a change that will
  // not be sent. No bill waited behind this order, so nothing is sent or queued in return.
  EXPECT_EQ(done->dismissed, events_);
  EXPECT_TRUE(done->sent.empty());
  EXPECT_EQ(done->queued, 0);
  // Never deleted: each row stays, done with "dismissed" and its payload.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state = 'done' "
                     "AND last_error_code = 'dismissed' AND length(payload_json) > 2"),
            4);
  EXPECT_EQ(s_.text("SELECT last_error_text FROM sync_outbox WHERE event_id = '" + events_[0] + "'"),
            "Dismissed: the order was voided");
  // A change ended because of an earlier one carries its own wording, so the row itself tells it
  // from the change the manager picked.
  EXPECT_EQ(s_.text("SELECT last_error_text FROM sync_outbox WHERE event_id = '" + events_[3] + "'"),
            "Dismissed with an earlier change: the order was voided");
  const auto audit = parse(s_.text("SELECT detail_json FROM audit_event WHERE event_type = 'sync_event_dismissed'"));
  EXPECT_EQ(audit.find("approved_by")->as_string(), "sara");
  EXPECT_EQ(audit.find("reason")->as_string(), "the order was voided");
  EXPECT_EQ(audit.find("error")->as_string(), "Table T1 is not known");
  // The actor is ali, who is signed in; sara, who gave the PIN, appears as `approved_by` in the
  // detail.
  EXPECT_EQ(s_.text("SELECT actor FROM audit_event WHERE event_type = 'sync_event_dismissed'"), "ali");
  EXPECT_EQ(app().sync().snapshot().blocked, 0);
  auto list = r().sync_problems();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

TEST_F(RefusedChanges, DismissingLetsTheBillsHeldBehindTheOrderGo) {
  refuse(events_[0], "Tavelo Order", "O-1", "refused");
  std::vector<std::string> bills;
  for (int i = 1; i <= 3; ++i) {
    auto id = app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<std::string> {
      // `order_local_id` in the restaurant extension is what ties the bill to O-1. The order is
      // already refused when the bills are queued, so they wait behind it.
      return tx.enqueue({"Bill " + std::to_string(i), std::nullopt, "Sales Invoice", "submit", "S-" + std::to_string(i),
                     parse(R"({"extensions":{"tavelo_restaurant":{"order_local_id":"O-1"}}})")});
    });
    ASSERT_TRUE(id) << id.error().message;
    bills.push_back(*id);
  }
  auto list = r().sync_problems();
  ASSERT_TRUE(list);
  std::size_t waiting = 0;
  // The list also holds the order's own four events, so only the entries marked as waiting for an
  // order are counted.
  for (const auto& p : *list) waiting += p.waits_for_order ? 1 : 0;
  EXPECT_EQ(waiting, 3u);

  auto done = r().dismiss_sync_event(events_[0], "sara", "2468", "voided on the hub");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dismissed, events_);
  EXPECT_EQ(done->sent, bills);
  // Due again, one after the other, and none waits for a dismissed change.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND state = 'retry'"), 3);
  // Dismissed changes are in state "done", so a bill still pointing at one would be found by this
  // join. Zero means each bill was released from the order's events.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox AS b JOIN sync_outbox AS d ON d.event_id = b.depends_on_event_id "
                     "WHERE b.aggregate_type = 'Sales Invoice' AND d.state = 'done'"),
            0);
}

TEST_F(RefusedChanges, FifteenHundredRefusedChangesAreAllListed) {
  ASSERT_TRUE(app().enqueue_with([](pos_core::app::EventTx& tx) -> pos_core::Result<int> {
    // Each shift has its own local id, so no event is held behind another and all of them are
    // refusals in their own right.
    for (int i = 0; i < 1500; ++i)
      TRY(tx.enqueue({"Shift " + std::to_string(i), std::nullopt, "Tavelo POS Shift", "submit", "SH-" + std::to_string(i),
                  json::Value::object()}));
    return 0;
  }));
  // Sets the refused state in one statement instead of 1500 calls to `refuse`. The fixture's four
  // order events are not touched and stay unblocked, which is why the list holds exactly 1500
  // entries.
  s_.exec("UPDATE sync_outbox SET state = 'blocked', last_error_code = 'validation', last_error_text = 'no' "
          "WHERE aggregate_type = 'Tavelo POS Shift'");
  auto list = r().sync_problems();
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1500u);
  // Shifts were queued from 0 to 1499 and the list is newest first, so both ends are checked as
  // well as the size.
  EXPECT_EQ(list->front().label, "Shift 1499");
  EXPECT_EQ(list->back().label, "Shift 0");
}

TEST_F(RefusedChanges, ABillCheckThatIsNotThereIsNotFoundAfterTheManagerCheck) {
  // The "charge:" prefix leads to the bill checks, not the outbox: the answer is "Sync problem ...
  // not found", where an unknown outbox id gives "Sync event not found".
  auto gap = r().dismiss_sync_event("charge:INV-1", "sara", "2468", "charged on order 12");
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(gap.error().message, "Sync problem charge:INV-1 not found");
}

// The in-memory ERP over loopback HTTPS (its certificate pinned): it refuses
// the order's first change, which holds the three after it; a retry sends all
// four, in order, on the next push; nothing is sent twice.
TEST_F(RefusedChanges, ARetriedOrderChangeAndTheChangesHeldBehindItReachTheServerInOrder) {
  using tavelo_testing::FakeErp;
  tavelo_testing::FakeErpServer::Options server_options;
  server_options.cert = tavelo_testing::make_test_cert("localhost");
  tavelo_testing::FakeErpServer server(server_options);
  FakeErp erp(server);
  // Refuses only the first event of the first push. The retry goes out in a later call, so the
  // same event is accepted then.
  erp.answer_pushes([](std::size_t call, std::size_t position, std::size_t) {
    return call == 0 && position == 0 ? FakeErp::PushAnswer::Refuse : FakeErp::PushAnswer::Accept;
  });
  pos_core::erp::http::Timeouts timeouts;
  timeouts.call = timeouts.push = timeouts.connect = std::chrono::milliseconds(10'000);
  // The client pins the fingerprint of the very certificate the server was started with, so the
  // self-made certificate is accepted without a public authority.
  pos_core::erp::http::HttpTransportFactory factory(
      identifiers().method_prefixes, timeouts,
      pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server_options.cert->fingerprint)));
  auto transport = factory.create(server.url(), {"key", "secret"});
  ASSERT_TRUE(transport);
  app().set_transport(*transport);
  pos_core::sync::SyncHooks hooks;
  const pos_core::sync::SyncCtx ctx{app(), hooks};

  // `Pushed` means the push ran, not that the server took anything: the first change was refused
  // and the accepted list is empty.
  EXPECT_EQ(pos_core::sync::push_now(ctx), pos_core::sync::PushOutcome::Pushed);
  EXPECT_TRUE(erp.accepted().empty());
  // The same states that `refuse` writes by hand, so the tests built on that helper start from
  // what a real push leaves.
  EXPECT_EQ(states(), "blocked/validation blocked/dependency_blocked blocked/dependency_blocked "
                      "blocked/dependency_blocked ");
  auto status = r().hub_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->blocked, 4);
  ASSERT_TRUE(status->sync_error);
  EXPECT_TRUE(status->sync_error->starts_with("Refused change ")) << *status->sync_error;
  EXPECT_TRUE(status->sync_error->ends_with(": Refused by the server")) << *status->sync_error;

  auto retried = r().retry_sync_event(events_[0], "sara", "2468");
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(pos_core::sync::push_now(ctx), pos_core::sync::PushOutcome::Pushed);
  const auto accepted = erp.accepted();
  std::vector<std::string> sent;
  for (const auto& e : accepted) sent.push_back(e.event_id);
  // The ids must match in order as well as in number: the refused create first, then the three
  // updates that waited for it.
  EXPECT_EQ(sent, events_);
  EXPECT_EQ(erp.out_of_order(), 0u);
  EXPECT_EQ(erp.duplicates(), 0u);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state = 'done'"), 4);
  EXPECT_EQ(app().sync().snapshot().refused, std::nullopt);
}

// A bill check as the settlement keeps it.
TEST_F(RefusedChanges, ABillCheckIsListedAndDismissedOnceWithTheManagerAndTheReason) {
  // The row has no receipt number while the stored gap says "R-9", so the test can tell which of
  // the two is shown. The second item has no name, which makes the text fall back to its code.
  s_.exec("INSERT INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, state, gap_json, "
          "created_at) VALUES ('INV-1', 'O-1', NULL, '[]', 'gap', '{\"lines\":[{\"lineId\":\"L1\",\"itemCode\":\"TEA\",\"itemName\":"
          "\"Tea\",\"qty\":\"2\",\"amount\":\"2\"},{\"lineId\":\"L2\",\"itemCode\":\"COLA\",\"itemName\":null,"
          "\"qty\":\"1\",\"amount\":\"1\"}],\"amount\":\"3\",\"mergedInto\":null,\"receiptNo\":\"R-9\"}', "
          "'2026-12-27T09:00:00.000Z')");
  auto list = r().sync_problems();
  ASSERT_TRUE(list) << list.error().message;
  // The fixture's order events are unsent but not blocked, so the bill check is the only entry.
  ASSERT_EQ(list->size(), 1u);
  const auto& gap = list->front();
  EXPECT_EQ(gap.event_id, "charge:INV-1");
  EXPECT_EQ(gap.kind, "charge");
  EXPECT_TRUE(gap.label.starts_with("Order ")) << gap.label;
  EXPECT_EQ(gap.label.find("bill"), std::string::npos) << "no receipt, no bill suffix";
  // "Tea x2, COLA x1; 3" is built from the gap: name or else code, quantity, then the stored total
  // of 3 (2 for the tea, 1 for the cola).
  EXPECT_EQ(gap.error, "The outlet hub's copy of this order has items a bill did not charge (Tea x2, COLA x1; 3): the "
                       "bill was taken while this till could not reach the hub. Charge them on a new order, then "
                       "dismiss this");
  ASSERT_TRUE(gap.charge);
  EXPECT_TRUE(gap.charge->find("receiptNo")->is_null()) << "the check's own receipt number";
  EXPECT_TRUE(gap.dismissible);
  EXPECT_FALSE(gap.retryable);

  auto done = r().dismiss_sync_event("charge:INV-1", "sara", "2468", "  charged on order 12 ");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dismissed, std::vector<std::string>{"charge:INV-1"});
  // The check is kept and marked, not deleted, with the approver and the trimmed reason.
  EXPECT_EQ(s_.text("SELECT state || '|' || dismissed_by || '|' || dismiss_reason FROM rest_charge_check"),
            "dismissed|sara|charged on order 12");
  // Here the approving manager is the actor, unlike a dismissed outbox event, where it is the
  // signed-in user. The audit row is filed under the order's local id, not the invoice's.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'charge_problem_dismissed' "
                     "AND actor = 'sara' AND entity_id = 'O-1'"),
            1);
  // Once dismissed, the check is no longer an open gap, so a second attempt gets the same answer
  // as an id that never existed.
  auto again = r().dismiss_sync_event("charge:INV-1", "sara", "2468", "again");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Sync problem charge:INV-1 not found");
}

TEST(RefusedEntries, RefusedCancelsAndEnablesOfTheLastSevenDays) {
  Service s;
  const auto now = s.clock().now();
  // All times come from one reading of the clock. `day(7)` is 7 x 24 hours back, the same span as
  // the 604800 seconds of `kRefusalWindowSecs`.
  const auto day = [&](int days_ago) { return pos_core::clock::iso(now - std::chrono::hours(24 * days_ago)); };
  // Both rows are done with an error code and differ in age: six days lies inside the window and
  // eight days outside, so only F-6 may be returned.
  s.exec("INSERT INTO sync_outbox (event_id, aggregate_type, operation, aggregate_local_id, label, payload_json, "
         "payload_hash, sequence_no, state, attempt_count, last_error_code, last_error_text, created_at, updated_at, "
         "done_at) VALUES "
         "('F-6', 'Customer Credit Facility', 'enable', 'C-1', 'Sam', '{}', 'h1', 900001, 'done', 1, 'validation', "
         "'Limit too high', '" + day(6) + "', '" + day(6) + "', '" + day(6) + "'),"
         "('F-8', 'Customer Credit Facility', 'enable', 'C-2', 'Ann', '{}', 'h2', 900002, 'done', 1, 'validation', "
         "'x', '" + day(8) + "', '" + day(8) + "', '" + day(8) + "')");
  auto list = s.restaurant().db([&](Connection& conn) { return refused_enables(conn, day(7)); });
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].event_id, "F-6");
  EXPECT_EQ((*list)[0].kind, "customer");
  EXPECT_EQ((*list)[0].error, "Limit too high");
  // Such an entry is there to be read: the event is already done, so it is flagged as a refused
  // facility and offers no retry.
  EXPECT_TRUE((*list)[0].facility_refused);
  EXPECT_FALSE((*list)[0].retryable);
}

}  // namespace
}  // namespace restaurant_core::service
