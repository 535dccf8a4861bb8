/*
 * Runs the outbox functions against a fresh database per test or table case and checks both their
 * results and the columns they leave behind. Rows come in through `add`, are pushed into a wanted
 * state by `set` with raw SQL, and are read back by `text`, so a check does not depend on the
 * function under test. Times are fixed strings, mostly placed exactly on a boundary or one step
 * beside it. The lease tests cover selection and ownership, the problem tests the mark and retry
 * functions, and the query tests the read-only side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::outbox {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::at;
using tavelo_testing::TestDb;

// Inserts a create event through the real insert, so triggers and sequence numbers work as in use.
// Calls with the same `doc` and `type` make successive changes of one document. The new row is
// pending without a next attempt time, which makes it due at once unless something holds it.
std::string add(db::Connection& c, std::string doc = "inv-1", std::optional<std::string> depends = std::nullopt,
                std::string type = "Sales Invoice") {
  NewEvent e{"label " + doc, std::move(depends), std::move(type), "create", std::move(doc), json::Value::object()};
  auto id = insert(c, e, at("2026-01-05T07:00:00.000Z"));
  EXPECT_TRUE(id) << id.error().message;
  return *id;
}

// Gives any column as text, so numbers are compared as "2". A NULL reads "<null>" and a missing
// event "<no row>", which keeps the two apart in a failed check. The column name is formatted in
// because SQL cannot bind a name.
std::string text(db::Connection& c, std::string_view col, std::string_view id) {
  auto v = c.query_text(fmt::format("SELECT COALESCE(CAST({} AS TEXT), '<null>') FROM sync_outbox WHERE event_id = ?1",
                                    col),
                        id);
  EXPECT_TRUE(v);
  return v && *v ? **v : "<no row>";
}

// Writes states directly, including ones that no single function produces. The table's triggers
// still run, so derived data follows. A failed ASSERT here leaves only this helper, not the
// calling test.
void set(db::Connection& c, std::string_view id, std::string_view assignments) {
  auto r = c.execute(fmt::format("UPDATE sync_outbox SET {} WHERE event_id = ?1", assignments), id);
  ASSERT_TRUE(r) << r.error().message;
}

const EventFailure kFailure{"validation", "Customer is disabled", 417};

TEST(OutboxLease, PushLeaseTakenRenewedAndFreed) {
  TestDb db;
  auto& c = db.conn();
  auto t0 = at("2026-01-05T10:00:00.000Z");
  EXPECT_TRUE(*acquire_sync_lease(c, "A", t0, t0 + 120s));
  // A holds the lease until 10:02, so B is turned away at 10:01. The renewal then moves the end to
  // 10:03, and only from that instant can B take it.
  EXPECT_FALSE(*acquire_sync_lease(c, "B", t0 + 60s, t0 + 180s));
  EXPECT_TRUE(*acquire_sync_lease(c, "A", t0 + 60s, t0 + 180s));  // renewal
  EXPECT_EQ(*c.query_text("SELECT lease_until FROM sync_lease"), "2026-01-05T10:03:00.000Z");
  ASSERT_TRUE(release_sync_lease(c, "B"));  // not B's: unchanged
  EXPECT_EQ(*c.query_text("SELECT owner FROM sync_lease"), "A");
  EXPECT_TRUE(*acquire_sync_lease(c, "B", t0 + 180s, t0 + 300s));  // ran out exactly now
  ASSERT_TRUE(release_sync_lease(c, "B"));
  EXPECT_EQ(*c.query_text("SELECT owner FROM sync_lease"), std::nullopt);
  EXPECT_EQ(*c.query_text("SELECT lease_until FROM sync_lease"), std::nullopt);
}

TEST(OutboxLease, ReclaimTakesBackLeasesEndedAtOrBeforeNow) {
  TestDb db;
  auto& c = db.conn();
  std::string ended_before = add(c, "a"), ended_now = add(c, "b"), still_held = add(c, "c");
  // The three ends lie one second before, exactly at and one second after the reclaim time of
  // 10:00:00, so the test fixes on which side the boundary falls.
  for (auto [id, until] : {std::pair{ended_before, "2026-01-05T09:59:59.000Z"},
                           std::pair{ended_now, "2026-01-05T10:00:00.000Z"},
                           std::pair{still_held, "2026-01-05T10:00:01.000Z"}}) {
    set(c, id, fmt::format("state = 'leased', lease_owner = 'run-1', lease_until = '{}', attempt_count = 2, "
                           "last_error_code = 'timeout', last_error_text = 'slow'",
                           until));
  }
  EXPECT_EQ(*reclaim_expired(c, at("2026-01-05T10:00:00.000Z")), 2);
  for (const auto& id : {ended_before, ended_now}) {
    EXPECT_EQ(text(c, "state", id), "retry");
    EXPECT_EQ(text(c, "lease_owner", id), "<null>");
    EXPECT_EQ(text(c, "lease_until", id), "<null>");
    EXPECT_EQ(text(c, "next_attempt_at", id), "2026-01-05T10:00:00.000Z");
    EXPECT_EQ(text(c, "updated_at", id), "2026-01-05T10:00:00.000Z");
    // The attempt count and the error were set before the reclaim and have to survive it; only the
    // lease, the state and the times change.
    EXPECT_EQ(text(c, "attempt_count", id), "2");
    EXPECT_EQ(text(c, "last_error_text", id), "slow");
  }
  EXPECT_EQ(text(c, "state", still_held), "leased");
  EXPECT_EQ(text(c, "lease_owner", still_held), "run-1");
}

TEST(OutboxLease, DueRowsInSequenceOrderRespectingTimeAndDependencies) {
  TestDb db;
  auto& c = db.conn();
  auto now = at("2026-01-05T10:00:00.000Z");
  // Of the five rows two are due: `later` has a time an hour ahead, `waits` depends on the
  // unfinished `first`, and `blocked` is not a sendable state. `retry_due` is timed exactly at
  // `now`, which counts as due.
  std::string first = add(c, "a");
  std::string later = add(c, "b");
  set(c, later, "next_attempt_at = '2026-01-05T11:00:00.000Z'");
  std::string waits = add(c, "c", first);
  std::string blocked = add(c, "d");
  set(c, blocked, "state = 'blocked'");
  std::string retry_due = add(c, "e");
  set(c, retry_due, "state = 'retry', next_attempt_at = '2026-01-05T10:00:00.000Z'");

  auto due = select_due(c, now, 20);
  ASSERT_TRUE(due);
  std::vector<std::string> ids;
  for (const auto& e : *due) ids.push_back(e.event_id);
  EXPECT_EQ(ids, (std::vector<std::string>{first, retry_due}));

  // The limit of 1 leaves `retry_due` unleased although it is due, so it shows up again in the
  // second selection below.
  auto leased = lease_due(c, "run-7", now, now + 120s, 1);
  ASSERT_TRUE(leased);
  ASSERT_EQ(leased->size(), 1u);
  EXPECT_EQ((*leased)[0].event_id, first);
  EXPECT_EQ((*leased)[0].operation, "create");
  EXPECT_EQ(text(c, "state", first), "leased");
  EXPECT_EQ(text(c, "lease_until", first), "2026-01-05T10:02:00.000Z");

  ASSERT_TRUE(mark_done(c, first, "SINV-1", now + 1s));
  EXPECT_EQ(text(c, "aggregate_erp_name", first), "SINV-1");
  EXPECT_EQ(text(c, "attempt_count", first), "1");
  ids.clear();
  auto after = select_due(c, now, 20);
  ASSERT_TRUE(after);
  for (const auto& e : *after) ids.push_back(e.event_id);
  // `waits` comes before `retry_due` because the order follows the sequence number, not the time
  // at which a row became due.
  EXPECT_EQ(ids, (std::vector<std::string>{waits, retry_due}));  // its dependency is done now
}

// A document's later change is due only when none of its earlier changes
// is unfinished; a refused (blocked) or finished earlier change does not
// hold it back, and other documents are not affected.
TEST(OutboxLease, ADocumentsChangeWaitsForItsEarlierUnfinishedChanges) {
  const auto now = at("2026-01-05T10:00:00.000Z");
  struct Case {
    const char* earlier_state;  // of the document's first change
    bool later_due;
  };
  const std::vector<Case> cases = {
      {"state = 'pending'", false},
      {"state = 'retry', next_attempt_at = '2026-01-05T11:00:00.000Z'", false},
      {"state = 'leased', lease_owner = 'run-1', lease_until = '2026-01-05T10:02:00.000Z'", false},
      {"state = 'blocked'", true},
      {"state = 'done'", true},
  };
  for (const auto& c : cases) {
    TestDb db;
    auto& conn = db.conn();
    const std::string earlier = add(conn, "inv-1");
    // Shares the local id but not the type, so it has to stay due in every case; this shows that a
    // document is identified by both values together.
    const std::string other = add(conn, "inv-1", std::nullopt, "Customer");  // same local id, another type
    const std::string later = add(conn, "inv-1");
    set(conn, earlier, c.earlier_state);
    auto due = select_due(conn, now, 20);
    ASSERT_TRUE(due);
    std::vector<std::string> ids;
    for (const auto& e : *due) ids.push_back(e.event_id);
    std::vector<std::string> want;
    // The earlier change itself is due only while pending: as a retry its time is 11:00, and
    // leased, blocked or done rows are not selected.
    if (std::string_view(c.earlier_state) == "state = 'pending'") want.push_back(earlier);
    want.push_back(other);
    if (c.later_due) want.push_back(later);
    EXPECT_EQ(ids, want) << c.earlier_state;
    // True in all five cases, since the row of the other type is always due.
    auto any = any_due(conn, now);
    ASSERT_TRUE(any);
    EXPECT_TRUE(*any);
  }
}

TEST(OutboxLease, TheNextDueTimeCountsOnlyReadyRows) {
  TestDb db;
  auto& c = db.conn();
  EXPECT_EQ(*next_attempt(c), std::nullopt);
  const std::string first = add(c, "inv-1");
  const std::string second = add(c, "inv-1");
  // An empty string, unlike the nullopt of the empty table above, says that a ready row exists and
  // needs no waiting.
  EXPECT_EQ(*next_attempt(c), "") << "a row never tried is due now";
  set(c, first, "state = 'retry', next_attempt_at = '2026-01-05T10:05:00.000Z'");
  set(c, second, "state = 'retry', next_attempt_at = '2026-01-05T09:00:00.000Z'");
  // The second row has the earlier time, 09:00, but is held by the first change of the same
  // document, so the answer is 10:05.
  EXPECT_EQ(*next_attempt(c), "2026-01-05T10:05:00.000Z") << "the second waits for the first";
  // Checks that any_due agrees with next_attempt: false at 10:00 although the held row's own time
  // has passed, true at exactly 10:05.
  EXPECT_FALSE(*any_due(c, at("2026-01-05T10:00:00.000Z")));
  EXPECT_TRUE(*any_due(c, at("2026-01-05T10:05:00.000Z")));
}

// A pass of a push run passes over the due rows it leased earlier in the run
// (here put back due at once) and leases the first `take` of the others in
// sending order, leaving the rest as they were.
TEST(OutboxLease, APassLeasesTheFirstDueRowsNotTakenEarlierInTheRun) {
  const auto now = at("2026-01-05T10:00:00.000Z");
  struct Case {
    std::size_t take;
    std::vector<int> skipped;  // of the six due rows, by position
    std::vector<int> leased;
  };
  // With take 2 and rows 1 and 3 skipped, row 0 is taken, 1 passed over and 2 taken, and reading
  // stops there. Other cases run out of rows: take 4 with the first four skipped leaves only 4 and
  // 5, and skipping all six gives an empty result.
  const std::vector<Case> cases = {
      {2, {}, {0, 1}},
      {2, {0, 1}, {2, 3}},
      {2, {1, 3}, {0, 2}},
      {3, {0, 2, 4}, {1, 3, 5}},
      {4, {0, 1, 2, 3}, {4, 5}},
      {1, {0, 1, 2, 3, 4, 5}, {}},
      {10, {5}, {0, 1, 2, 3, 4}},
  };
  for (const auto& k : cases) {
    TestDb db;
    auto& c = db.conn();
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(add(c, fmt::format("doc-{}", i)));
    std::set<std::string, std::less<>> skip;
    // The skipped rows are made due again, so that only the skip set can keep them out of the
    // result.
    for (int i : k.skipped) {
      skip.insert(ids[i]);
      set(c, ids[i], "state = 'retry', next_attempt_at = '2026-01-05T10:00:00.000Z'");
    }
    auto taken = lease_due_except(c, "run-2", now, now + 120s, k.take, skip);
    ASSERT_TRUE(taken) << taken.error().message;
    std::vector<std::string> got, want;
    for (const auto& e : *taken) got.push_back(e.event_id);
    for (int i : k.leased) want.push_back(ids[i]);
    EXPECT_EQ(got, want) << "take " << k.take << ", " << k.skipped.size() << " skipped";
    // Looks at all six rows, not just the returned ones, so a lease written to a skipped or
    // surplus row would be noticed.
    for (int i = 0; i < 6; ++i) {
      const bool leased = std::find(k.leased.begin(), k.leased.end(), i) != k.leased.end();
      const bool skipped = skip.contains(ids[i]);
      EXPECT_EQ(text(c, "state", ids[i]), leased ? "leased" : skipped ? "retry" : "pending") << i;
      EXPECT_EQ(text(c, "lease_owner", ids[i]), leased ? "run-2" : "<null>") << i;
    }
    // One case leases nothing, and front() on an empty vector is undefined.
    if (!taken->empty()) {
      EXPECT_EQ(taken->front().aggregate_local_id, fmt::format("doc-{}", k.leased.front()));
      EXPECT_EQ(taken->front().operation, "create");
      EXPECT_EQ(taken->front().payload_json, "{}");
      EXPECT_EQ(text(c, "lease_until", taken->front().event_id), "2026-01-05T10:02:00.000Z");
    }
  }
}

TEST(OutboxLease, AStartTakesOverEveryLease) {
  TestDb db;
  auto& c = db.conn();
  const std::string held = add(c, "a"), pending = add(c, "b");
  set(c, held, "state = 'leased', lease_owner = 'till-old', lease_until = '2026-01-05T10:01:59.000Z'");
  ASSERT_TRUE(c.execute("UPDATE sync_lease SET owner = 'till-old', lease_until = '2026-01-05T10:01:59.000Z'"));
  // Both leases run until 10:01:59, so reclaim_expired would leave the row alone at 10:00. The
  // result is 1 because the freed push lease is not counted.
  EXPECT_EQ(*take_over_leases(c, at("2026-01-05T10:00:00.000Z")), 1);
  EXPECT_EQ(text(c, "state", held), "retry");
  EXPECT_EQ(text(c, "lease_owner", held), "<null>");
  EXPECT_EQ(text(c, "next_attempt_at", held), "2026-01-05T10:00:00.000Z");
  EXPECT_EQ(text(c, "state", pending), "pending");
  // Succeeds for a new owner at the same instant only because the push lease was freed as well.
  EXPECT_TRUE(*acquire_sync_lease(c, "till-new", at("2026-01-05T10:00:00.000Z"), at("2026-01-05T10:02:00.000Z")));
}

// Takes one row through retry, retry, blocked and dismissed, so each step also shows what the one
// before left behind. The attempt count goes 0, 1, 2 and then stays 2, because a dismissal is not
// an attempt.
TEST(OutboxProblems, MarkOperationsWriteTheirColumns) {
  TestDb db;
  auto& c = db.conn();
  auto t = at("2026-01-05T12:00:00.000Z");
  std::string id = add(c);
  set(c, id, "state = 'leased', lease_owner = 'r', lease_until = 'x', next_attempt_at = 'y'");

  ASSERT_TRUE(mark_retry(c, id, t + 30s, 0, {"timeout", "no answer", std::nullopt}, t));
  EXPECT_EQ(text(c, "state", id), "retry");
  EXPECT_EQ(text(c, "attempt_count", id), "0");
  EXPECT_EQ(text(c, "next_attempt_at", id), "2026-01-05T12:00:30.000Z");
  EXPECT_EQ(text(c, "updated_at", id), "2026-01-05T12:00:00.000Z");
  EXPECT_EQ(text(c, "last_http_status", id), "<null>");
  EXPECT_EQ(text(c, "lease_owner", id), "<null>");
  ASSERT_TRUE(mark_retry(c, id, t + 60s, 1, {"server", "busy", 503}, t));
  EXPECT_EQ(text(c, "attempt_count", id), "1");
  EXPECT_EQ(text(c, "last_http_status", id), "503");

  ASSERT_TRUE(mark_blocked(c, id, kFailure, t));
  EXPECT_EQ(text(c, "state", id), "blocked");
  EXPECT_EQ(text(c, "attempt_count", id), "2");
  EXPECT_EQ(text(c, "next_attempt_at", id), "<null>");
  // The order in Counts is queued, then blocked: the row has moved from the first number to the
  // second.
  EXPECT_EQ(*counts(c), (Counts{0, 1}));

  ASSERT_TRUE(mark_dismissed(c, id, "duplicate sale", t + 5s));
  EXPECT_EQ(text(c, "state", id), "done");
  EXPECT_EQ(text(c, "last_error_code", id), "dismissed");
  EXPECT_EQ(text(c, "last_error_text", id), "duplicate sale");
  // The status 417 comes from mark_blocked and is still there after the dismissal, while the error
  // code and text were replaced.
  EXPECT_EQ(text(c, "last_http_status", id), "417");
  EXPECT_EQ(text(c, "attempt_count", id), "2");
  EXPECT_EQ(text(c, "done_at", id), "2026-01-05T12:00:05.000Z");

  std::string refused = add(c, "inv-2");
  ASSERT_TRUE(mark_refused(c, refused, kFailure, t));
  EXPECT_EQ(text(c, "state", refused), "done");
  EXPECT_EQ(text(c, "last_error_text", refused), "Customer is disabled");
  EXPECT_EQ(text(c, "done_at", refused), "2026-01-05T12:00:00.000Z");
  // Both rows are done by now, so a refused change disappears from the counts even though its
  // error is kept.
  EXPECT_EQ(*counts(c), (Counts{0, 0}));

  ASSERT_TRUE(mark_blocked(c, "no-such-id", kFailure, t));  // silently nothing
}

TEST(OutboxProblems, RetryNowByState) {
  TestDb db;
  auto& c = db.conn();
  auto now = at("2026-01-05T13:00:00.000Z");
  std::string blocked = add(c, "a");
  ASSERT_TRUE(mark_blocked(c, blocked, kFailure, now - 1h));
  auto head = retry_now(c, blocked, now);
  ASSERT_TRUE(head);
  // The returned head holds the state from before the call, while the table already says 'retry'.
  EXPECT_EQ(head->state, OutboxState::Blocked);
  EXPECT_EQ(text(c, "state", blocked), "retry");
  EXPECT_EQ(text(c, "next_attempt_at", blocked), "2026-01-05T13:00:00.000Z");
  EXPECT_EQ(text(c, "last_error_text", blocked), "Customer is disabled");

  std::string done = add(c, "b");
  ASSERT_TRUE(mark_refused(c, done, kFailure, now - 1h));
  auto done_head = retry_now(c, done, now);
  ASSERT_TRUE(done_head);
  EXPECT_EQ(done_head->state, OutboxState::Done);
  EXPECT_EQ(text(c, "state", done), "done");
  // Still the time of mark_refused, an hour before `now`, which proves that a done row was not
  // written at all.
  EXPECT_EQ(text(c, "updated_at", done), "2026-01-05T12:00:00.000Z");

  auto missing = retry_now(c, "nope", now);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "Sync event not found");
}

TEST(OutboxProblems, MakeDocumentDueIncludesDirectDependencies) {
  TestDb db;
  auto& c = db.conn();
  auto now = at("2026-01-05T14:00:00.000Z");
  std::string other = add(c, "order-1", std::nullopt, "Tavelo Order");
  set(c, other, "next_attempt_at = '2026-01-05T15:00:00.000Z'");
  // Depends on an order that is itself an hour away; making only the invoice due would leave it
  // waiting for that order.
  std::string mine = add(c, "inv-5", other);
  set(c, mine, "next_attempt_at = '2026-01-05T15:00:00.000Z'");
  std::string done_dep = add(c, "order-2", std::nullopt, "Tavelo Order");
  ASSERT_TRUE(mark_done(c, done_dep, std::nullopt, now - 1h));
  // A second change of the same document, whose dependency is already done. It has no next attempt
  // time, yet it is stamped and counted as well.
  std::string mine2 = add(c, "inv-5", done_dep);
  std::string unrelated = add(c, "inv-6");
  set(c, unrelated, "next_attempt_at = '2026-01-05T15:00:00.000Z'");

  EXPECT_EQ(*make_document_due(c, "Sales Invoice", "inv-5", now), 3);  // mine, other, mine2 (NULL: due)
  EXPECT_EQ(text(c, "next_attempt_at", mine), "2026-01-05T14:00:00.000Z");
  EXPECT_EQ(text(c, "next_attempt_at", other), "2026-01-05T14:00:00.000Z");
  // The finished dependency is found by the subquery but ruled out by its state, so it is neither
  // reopened nor given a time.
  EXPECT_EQ(text(c, "state", done_dep), "done");
  EXPECT_EQ(text(c, "next_attempt_at", done_dep), "<null>");
  EXPECT_EQ(text(c, "next_attempt_at", unrelated), "2026-01-05T15:00:00.000Z");
}

TEST(OutboxQueries, CountsLatestListAndDocumentQueue) {
  TestDb db;
  auto& c = db.conn();
  EXPECT_EQ(*counts(c), (Counts{0, 0}));
  EXPECT_EQ(*latest_for(c, "Sales Invoice", "inv-1"), std::nullopt);
  std::string a = add(c, "inv-1");
  std::string b = add(c, "inv-1");
  std::string d = add(c, "inv-1");
  ASSERT_TRUE(mark_blocked(c, a, {"x", "first error", std::nullopt}, db.clock().now()));
  // Written with plain SQL because mark_blocked sets an error text, and this row needs a NULL one
  // to show that the queue reports it as "".
  ASSERT_TRUE(c.execute("UPDATE sync_outbox SET state = 'blocked', last_error_text = NULL WHERE event_id = ?1", b));
  EXPECT_EQ(*counts(c), (Counts{1, 2}));
  EXPECT_EQ(*latest_for(c, "Sales Invoice", "inv-1"), (LatestEvent{d, OutboxState::Pending}));
  EXPECT_EQ(*latest_payload_for(c, "Sales Invoice", "inv-1"), (LatestPayload{d, "{}"}));
  // One row is still pending, and of the two blocked ones the older is reported. Once that one is
  // dismissed, the next blocked row takes its place.
  EXPECT_EQ(*document_queue(c, "Sales Invoice", "inv-1"), (DocumentQueue{1, FirstBlocked{a, "first error"}}));
  ASSERT_TRUE(mark_dismissed(c, a, "r", db.clock().now()));
  EXPECT_EQ(*document_queue(c, "Sales Invoice", "inv-1"), (DocumentQueue{1, FirstBlocked{b, ""}}));

  auto st = c.prepare(fmt::format("SELECT {} FROM sync_outbox WHERE state = 'blocked' ORDER BY sequence_no",
                                  kBlockedColumns));
  ASSERT_TRUE(st);
  // blocked_rows reads from a statement the caller prepared, which is why the query has to select
  // kBlockedColumns. Only `b` is left, since `a` was dismissed above.
  auto blocked = blocked_rows(*st);
  ASSERT_TRUE(blocked);
  ASSERT_EQ(blocked->size(), 1u);
  EXPECT_EQ((*blocked)[0].event_id, b);
}

TEST(OutboxQueries, ListShowsTheNewestThousand) {
  TestDb db;
  auto& c = db.conn();
  // A single transaction around the 1500 inserts spares a commit for each of them.
  auto tx = db::Tx::begin(c);
  ASSERT_TRUE(tx);
  for (int i = 0; i < 1500; ++i) add(c, "doc-" + std::to_string(i));
  ASSERT_TRUE(tx->commit());
  // Sequence numbers start at 1 and the documents at 0, so number 1500 is doc-1499, the newest
  // row.
  std::string done_one = c.query_text("SELECT event_id FROM sync_outbox WHERE sequence_no = 1500")->value_or("");
  ASSERT_TRUE(mark_done(c, done_one, std::nullopt, db.clock().now()));

  auto rows = list(c, false);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1000u);
  // With doc-1499 done and left out, the thousand newest run from doc-1498 down to doc-499. Had
  // the limit been applied before the filter, only 999 rows would have come back.
  EXPECT_EQ(rows->front().aggregate_local_id, "doc-1498");
  EXPECT_EQ(rows->back().aggregate_local_id, "doc-499");
  EXPECT_EQ(rows->front().label, "label doc-1498");
  EXPECT_EQ(rows->front().created_at, "2026-01-05T07:00:00.000Z");
  auto all = list(c, true);
  ASSERT_TRUE(all);
  // With done rows included, the newest row heads the list again.
  EXPECT_EQ(all->front().aggregate_local_id, "doc-1499");
  EXPECT_EQ(all->front().state, OutboxState::Done);
}

}  // namespace
}  // namespace pos_core::repo::outbox
