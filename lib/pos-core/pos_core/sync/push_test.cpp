/*
 * Runs the push phase and its lease against a scripted server and checks both sides: the calls
 * that went out and what each answer left in the `sync_outbox` rows, the shared sync status and
 * the wait before the next try. A typical test starts the fixture, queues events, scripts the
 * answer to `sync.push_batch`, pushes once and reads the columns back. Time comes from the
 * fixture's clock, so due times are compared exactly. The last two tests go past the phase itself,
 * to the lease row that keeps two runs from pushing together and to `push_now`.
 */
#include "pos_core/sync/push.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::SyncFixture;

class PushPhase : public ::testing::Test {
 protected:
  void SetUp() override {}

  // Returns what `push_phase` returns: true when the run has to stop because a call failed, false
  // when it may go on. A refusal of a single event inside an answered call still gives false.
  bool push() { return push_phase(f_.ctx(), f_.erp(), "DEV-1"); }

  // Gives one entry per call sent, in order, so a test sees both how many calls were made and how
  // the events were split over them.
  std::vector<std::size_t> batch_sizes() {
    std::vector<std::size_t> out;
    for (const auto& c : f_.erp().calls("sync.push_batch")) out.push_back(c.params.find("events")->as_array().size());
    return out;
  }

  SyncFixture f_;
};

// One `push()` loops over passes until nothing is due: 45 events leave as 20, 20 and the remaining
// 5. Running out of events is the normal end, so the result is false.
TEST_F(PushPhase, FortyFiveDueEventsGoInPassesOfTwenty) {
  f_.start();
  f_.answer_accepting_pushes();
  f_.queue(45);
  EXPECT_FALSE(push()) << "nothing more to push is not a stop";
  EXPECT_EQ(batch_sizes(), (std::vector<std::size_t>{20, 20, 5}));
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'done'"), 45);
  EXPECT_EQ(f_.app().sync().snapshot().pending, 0);
  EXPECT_TRUE(f_.app().sync().snapshot().online);
  EXPECT_EQ(f_.app().sync().times().progress, f_.clock().now());
  const auto first = f_.erp().calls("sync.push_batch")[0].params;
  EXPECT_EQ(first.find("device_id")->as_string(), "DEV-1");
  const auto& e = first.find("events")->as_array()[0];
  // A missing payload is replaced by a default value, so the comparison fails with a message
  // instead of dereferencing a null pointer.
  EXPECT_EQ(json::to_string(e.find("payload") ? *e.find("payload") : json::Value()), R"({"n":0})");
  // Sequence numbers start at 1 while the fixture numbers its local ids from 0, so the first event
  // is number 1 with id "C-0".
  EXPECT_EQ(e.find("sequence_no")->as_u64(), 1u);
  EXPECT_EQ(e.find("local_id")->as_string(), "C-0");
  EXPECT_EQ(e.find("operation")->as_string(), "submit");
  EXPECT_EQ(e.find("payload_hash")->as_string().size(), 64u);
}

// Events are grouped by the device they came from, not sent in one run of sequence numbers: the
// own events 1 and 4 share the first call although 2 and 3 lie between them. The second group
// times out, which ends the phase with the third group unsent.
TEST_F(PushPhase, GroupsByDeviceAndStopsAtAFailedCall) {
  f_.set_role("hub");
  f_.start();
  f_.queue(1, "Customer", "OWN-A");  // seq 1
  f_.insert_relayed("EV-T1", "DEV-T1", 41);     // seq 2
  f_.insert_relayed("EV-T2", "DEV-T2", 17);     // seq 3
  const auto own_b = f_.queue(1, "Customer", "OWN-B")[0];  // seq 4
  // The two scripted answers are used up in call order: the first group is accepted, the second
  // times out. These results carry no "event_id", and both events of the group are still settled.
  f_.erp().script("sync.push_batch", *json::parse(R"({"results":[{"status":"ok","name":"A"},{"status":"ok","name":"B"}]})"));
  f_.erp().script("sync.push_batch", std::unexpected(ErpError::timeout()));
  EXPECT_TRUE(push());
  const auto calls = f_.erp().calls("sync.push_batch");
  ASSERT_EQ(calls.size(), 2u) << "the third group is not sent after the second failed";
  EXPECT_EQ(calls[0].params.find("device_id")->as_string(), "DEV-1");
  EXPECT_EQ(calls[0].params.find("events")->as_array().size(), 2u);
  EXPECT_EQ(calls[1].params.find("device_id")->as_string(), "DEV-T1");
  EXPECT_EQ(calls[1].params.find("events")->as_array()[0].find("sequence_no")->as_u64(), 41u)
      << "a relayed event keeps its till's number";
  EXPECT_EQ(f_.column(own_b, "state"), "done") << "the first group's results are recorded";
  // EV-T2 was never sent, yet it ends exactly like EV-T1: one attempt counted, the same error, due
  // again 2 seconds later. A failed call is recorded on the groups behind it too.
  for (const char* id : {"EV-T1", "EV-T2"}) {
    EXPECT_EQ(f_.column(id, "state"), "retry") << id;
    EXPECT_EQ(f_.column(id, "last_error_code"), "timeout") << id;
    EXPECT_EQ(f_.column(id, "last_error_text"), "request to server timed out") << id;
    EXPECT_EQ(f_.column(id, "attempt_count"), "1") << id;
    EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(f_.clock().now() + 2s)) << id;
  }
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Offline);
}

// Refused credentials say nothing about the events themselves, so the rows stay due now and their
// attempt count is left alone. The stop shows in the shared status instead, as NeedsAttention with
// `auth_required` set.
TEST_F(PushPhase, RefusedCredentialsPutEventsBackDueNowWithoutAnAttempt) {
  f_.start();
  const auto ids = f_.queue(3);
  // Starting from 4 tells an untouched count apart from one that was reset to 0 or raised to 5.
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET attempt_count = 4"));
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::unauthorized(401, "Invalid key")));
  EXPECT_TRUE(push());
  for (const auto& id : ids) {
    EXPECT_EQ(f_.column(id, "state"), "retry");
    EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(f_.clock().now()));
    EXPECT_EQ(f_.column(id, "attempt_count"), "4");
    EXPECT_EQ(f_.column(id, "last_error_code"), "auth");
    EXPECT_EQ(f_.column(id, "last_http_status"), "401");
  }
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::NeedsAttention);
  EXPECT_TRUE(f_.app().sync().snapshot().auth_required);
}

// A demand for a new key exchange stops the phase like other failed calls and puts the event back
// to retry under its own code, but there is no HTTP status to record with it.
TEST_F(PushPhase, ADemandedKeyExchangeKeepsNoHttpStatus) {
  f_.start();
  const auto id = f_.queue(1)[0];
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::rekey_required()));
  EXPECT_TRUE(push());
  EXPECT_EQ(f_.column(id, "state"), "retry");
  EXPECT_EQ(f_.column(id, "last_error_code"), "rekey_required");
  EXPECT_EQ(f_.column(id, "last_http_status"), "");
}

// The server asks for 1000 seconds and the wait is cut to 300. The same instant is written to the
// row and to the shared `not_before`, so the event and the whole sync hold off equally long.
TEST_F(PushPhase, ARateLimitWaitsForItsRetryAfterAtMostFiveMinutes) {
  f_.start();
  const auto id = f_.queue(1)[0];
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::rate_limited(1000)));
  EXPECT_TRUE(push());
  EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(f_.clock().now() + 300s));
  EXPECT_EQ(f_.column(id, "last_error_code"), "rate_limited");
  EXPECT_EQ(f_.column(id, "last_http_status"), "429");
  EXPECT_EQ(f_.app().sync().not_before(), f_.clock().now() + 300s);
}

// A 503 that names a wait is treated like a rate limit. Its 120 seconds lie below the five minute
// limit and are therefore kept as they are.
TEST_F(PushPhase, AnUnavailableServerIsLeftAloneAsLongAsItAsked) {
  f_.start();
  const auto id = f_.queue(1)[0];
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::server(503, "maintenance", 120)));
  EXPECT_TRUE(push());
  EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(f_.clock().now() + 120s));
  EXPECT_EQ(f_.column(id, "last_error_code"), "server");
  EXPECT_EQ(f_.app().sync().not_before(), f_.clock().now() + 120s);
}

// Covers an object without "results", "results" that is not a list, and a list where the object
// should be. All three count as a failed call: the phase stops and the event is kept for another
// try, not taken as delivered.
TEST_F(PushPhase, AnswersThatAreNotResultsAreDecodeFailures) {
  f_.start();
  for (const char* answer : {R"({"ok":true})", R"({"results":{"a":1}})", R"(["not a result"])"}) {
    // The number of calls made so far goes into the id prefix, which gives each round's event a
    // different local id.
    const auto id = f_.queue(1, "Customer", std::string("X") + std::to_string(f_.erp().count("sync.push_batch")))[0];
    f_.erp().script("sync.push_batch", *json::parse(answer));
    EXPECT_TRUE(push()) << answer;
    EXPECT_EQ(f_.column(id, "state"), "retry") << answer;
    EXPECT_EQ(f_.column(id, "last_error_code"), "decode") << answer;
    EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Backoff) << answer;
    // Settles the row, so the next round's call carries only that round's event.
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  }
}

// What the outlet hub's answer leaves in the row: the kind it gave is the
// error code, the words are only shown. A conflict (the order's state on
// the hub refuses the change, its HTTP status 409 when answered live) is
// held back as "conflict"; a validation refusal as "validation" even when
// its words begin "Conflict: "; a refusal of the whole call, a server
// failure and an unreachable hub are tried again with their own codes.
TEST_F(PushPhase, TheKindOfTheHubsAnswerIsTheRowsErrorCode) {
  // One row of the table. With `refusal` set the call itself succeeds and the error sits in the
  // event's result, so `failure` is ignored; without it the call fails with `failure`. The last
  // four strings are the expected columns.
  struct Case {
    const char* what;
    std::optional<std::string> refusal;  // the event's result error, else the call fails with `failure`
    ErpError failure;
    std::string state, code, text, status;
  };
  // Used under both "conflict" and "validation", which shows that the stored code follows the kind
  // and not the wording.
  const std::string void_order = "Conflict: order O-1 is void";
  // The message is pasted into the JSON unescaped, so a case's text must not contain quotes or
  // backslashes.
  const auto result = [](std::string_view code, std::string_view message, bool retryable) {
    return fmt::format(R"({{"code":"{}","message":"{}","retryable":{}}})", code, message, retryable);
  };
  // A refusal inside a result keeps status 200, because the call was answered; `retryable` decides
  // between "blocked" and "retry". A failed call leaves its own status, and the unreachable hub
  // leaves none.
  const std::vector<Case> cases = {
      {"conflict", result("conflict", void_order, false), {}, "blocked", "conflict", void_order, "200"},
      {"conflict in other words", result("conflict", "الطلب ملغى على الموزع", false), {}, "blocked", "conflict",
       "الطلب ملغى على الموزع", "200"},
      {"validation with a conflict's words", result("validation", void_order, false), {}, "blocked", "validation",
       void_order, "200"},
      {"validation", result("validation", "Payload hash does not match the payload", false), {}, "blocked",
       "validation", "Payload hash does not match the payload", "200"},
      {"not now", result("server", "The restaurant is starting", true), {}, "retry", "server",
       "The restaurant is starting", "200"},
      {"the call refused 409", std::nullopt, ErpError::rejected(void_order, "ValidationError", 409), "retry", "frappe",
       void_order, "409"},
      {"the call refused 422", std::nullopt, ErpError::rejected("Unprocessable", "ValidationError", 422), "retry",
       "frappe", "Unprocessable", "422"},
      {"the call refused 400", std::nullopt, ErpError::rejected("Bad Request", std::nullopt, 400), "retry", "frappe",
       "Bad Request", "400"},
      {"the hub failing 500", std::nullopt, ErpError::server(500, "Internal Server Error"), "retry", "server",
       ErpError::server(500, "Internal Server Error").display(), "500"},
      {"the hub unreachable", std::nullopt, ErpError::unreachable("connection refused"), "retry", "offline",
       ErpError::unreachable("connection refused").display(), ""},
  };
  f_.start();
  int n = 0;
  for (const Case& c : cases) {
    const auto id = f_.queue(1, "Customer", "K" + std::to_string(n++) + "-")[0];
    if (c.refusal)
      f_.erp().script("sync.push_batch",
                      *json::parse(fmt::format(R"({{"results":[{{"event_id":"{}","status":"error","error":{}}}]}})",
                                               id, *c.refusal)));
    else
      f_.erp().script("sync.push_batch", std::unexpected(c.failure));
    // Only a failed call stops the phase. The retryable "not now" result goes back to retry and
    // `push()` still returns false.
    EXPECT_EQ(push(), !c.refusal) << c.what;
    EXPECT_EQ(f_.column(id, "state"), c.state) << c.what;
    EXPECT_EQ(f_.column(id, "last_error_code"), c.code) << c.what;
    EXPECT_EQ(f_.column(id, "last_error_text"), c.text) << c.what;
    EXPECT_EQ(f_.column(id, "last_http_status"), c.status) << c.what;
    // Without this a row left in retry could become due again and join a later case's call.
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  }
}

// The event is still sent, with a null payload, so one unreadable row does not hold up the push.
TEST_F(PushPhase, AStoredPayloadThatIsNotJsonIsSentAsNull) {
  f_.set_role("hub");
  f_.start();
  f_.answer_accepting_pushes();
  f_.insert_relayed("EV-BAD", "DEV-T1", 1, "{not json");
  EXPECT_FALSE(push());
  const auto calls = f_.erp().calls("sync.push_batch");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].params.find("events")->as_array()[0].find("payload")->is_null());
}

// With no jitter the refused event is due again at the very instant it failed. The phase has to
// remember what it already sent in this run, or its loop would pick the same row up again without
// end, since the clock stands still.
TEST_F(PushPhase, AnEventIsPushedOnceARunEvenWhenItsRetryIsDueAtOnce) {
  f_.jitter_ms = 0ms;
  f_.start();
  const auto id = f_.queue(1)[0];
  f_.erp().answer("sync.push_batch",
                  *json::parse(R"({"results":[{"status":"error","error":{"code":"busy","message":"later"}}]})"));
  EXPECT_FALSE(push());
  EXPECT_EQ(f_.erp().count("sync.push_batch"), 1u);
  EXPECT_EQ(f_.column(id, "state"), "retry");
  EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(f_.clock().now()));
}

// An event is sent only when the one it depends on is done. The three others stay "pending", not
// failed, so they can go as soon as the dependency is settled.
TEST_F(PushPhase, EventsWaitForTheirDependency) {
  f_.start();
  f_.answer_accepting_pushes();
  const auto base = f_.queue(3, "Customer", "BASE-");
  // None of the three base events can be sent by this push: one is due in 2099, one is blocked and
  // one is already done. What happens to the waiting events therefore depends on these states
  // alone.
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'retry', next_attempt_at = '2099-01-01T00:00:00.000Z' "
                                "WHERE event_id = ?1",
                                base[0]));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = ?1", base[1]));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", base[2]));
  const auto waiting = f_.queue(4, "Customer", "W-");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET depends_on_event_id = ?1 WHERE event_id = ?2", base[0], waiting[0]));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET depends_on_event_id = ?1 WHERE event_id = ?2", base[1], waiting[1]));
  // The next update points at an event that does not exist, which foreign key enforcement would
  // refuse.
  ASSERT_TRUE(f_.conn().exec("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET depends_on_event_id = 'missing' WHERE event_id = ?1", waiting[2]));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET depends_on_event_id = ?1 WHERE event_id = ?2", base[2], waiting[3]));
  EXPECT_FALSE(push());
  EXPECT_EQ(f_.column(waiting[0], "state"), "pending") << "its dependency waits for a retry";
  EXPECT_EQ(f_.column(waiting[1], "state"), "pending") << "its dependency is blocked";
  EXPECT_EQ(f_.column(waiting[2], "state"), "pending") << "its dependency does not exist";
  EXPECT_EQ(f_.column(waiting[3], "state"), "done") << "its dependency is done";
}

// Two kinds of lease are involved: the one row in `sync_lease` that lets a run push, and the
// leases on single outbox rows. Taking the first also frees rows whose own lease has run out.
TEST_F(PushPhase, ThePushLease) {
  f_.start();
  const auto id = f_.queue(1)[0];
  const clock::Instant now = f_.clock().now();
  // This row's lease ended a second ago, so it is ready to be given back, but only by a run that
  // gets the push lease.
  ASSERT_TRUE(f_.conn().execute(
      "UPDATE sync_outbox SET state = 'leased', lease_owner = 'till-old', lease_until = ?1 WHERE event_id = ?2",
      clock::iso(now - 1s), id));
  // Changes the existing row, held by another run for 10 more seconds.
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_lease SET owner = 'till-other', lease_until = ?1",
                                clock::iso(now + 10s)));
  // The outer result says whether the database work succeeded, the inner bool whether the lease
  // was obtained. Being refused is not an error.
  auto taken = take_push_lease(f_.app(), now);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken) << "another run holds it";
  EXPECT_EQ(f_.column(id, "state"), "leased") << "nothing changes when it is not taken";
  // The clock now stands exactly at `lease_until`, so a lease counts as expired at that instant
  // and not only after it.
  f_.clock().advance(10s);
  taken = take_push_lease(f_.app(), f_.clock().now());
  ASSERT_TRUE(taken && *taken) << "an expired lease is taken";
  EXPECT_EQ(f_.column(id, "state"), "retry") << "expired outbox leases come back";
  EXPECT_EQ(f_.conn().query_text("SELECT owner FROM sync_lease")->value_or(""), f_.app().sync().run_id());
  EXPECT_EQ(f_.conn().query_text("SELECT lease_until FROM sync_lease")->value_or(""),
            clock::iso(f_.clock().now() + 120s));
  // The owner is the run id, so a run that still holds the lease is let in again and does not shut
  // itself out.
  taken = take_push_lease(f_.app(), f_.clock().now());
  EXPECT_TRUE(taken && *taken) << "the same run takes it again";
  release_push_lease(f_.app());
  EXPECT_EQ(f_.conn().query_text("SELECT owner FROM sync_lease")->value_or("none"), "none");
}

TEST_F(PushPhase, TheImmediatePush) {
  f_.start();
  f_.answer_accepting_pushes();
  f_.queue(2);
  int published = 0;
  f_.hooks.publish_branch = [&] { ++published; };
  f_.app().stop(types::SyncPhase::Offline, "was offline");
  // `set_online` changes the online flag but not the phase, which stays Offline. The Idle checked
  // below therefore comes from the push.
  f_.app().sync().set_online(true);
  EXPECT_EQ(push_now(f_.ctx()), PushOutcome::Pushed);
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Idle) << "reachable again";
  EXPECT_EQ(f_.app().sync().snapshot().pending, 0);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(f_.conn().query_text("SELECT owner FROM sync_lease")->value_or("none"), "none");

  f_.queue(1, "Customer", "Z-");
  f_.erp().answer("sync.push_batch", std::unexpected(ErpError::unreachable("Failed to connect")));
  f_.erp().respond("sync.push_batch", nullptr);
  EXPECT_EQ(push_now(f_.ctx()), PushOutcome::Offline);
  // A `not_before` in the future makes `push_now` give up without pushing.
  f_.app().sync().set_not_before(f_.clock().now() + 5s);
  EXPECT_EQ(push_now(f_.ctx()), PushOutcome::NotPushed);
  // One publish from the successful push and two more from the pair that did not push: the branch
  // is told after those as well.
  EXPECT_EQ(published, 3);
}

}  // namespace
}  // namespace pos_core::sync
