// What the outbox keeps about its own rows (the counts, each row's mark of an
// unfinished dependency) against the table itself, after seeded random
// sequences of every kind of outbox change.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "pos_core/db/migrations/core.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/extension/extensions.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::outbox {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::TestDb;

// The counts as a full GROUP BY over the outbox.
Counts full_count(db::Connection& c) {
  auto st = c.prepare("SELECT state, COUNT(*) FROM sync_outbox GROUP BY state");
  EXPECT_TRUE(st);
  Counts out;
  while (st && st->step().value_or(false)) {
    const std::string state = st->text(0);
    if (state == "blocked") out.blocked += st->int64(1);
    else if (state == "pending" || state == "retry" || state == "leased") out.queued += st->int64(1);
  }
  return out;
}

// The outbox changes a till makes, drawn at random from one seed.
class RandomOutbox {
 public:
  RandomOutbox(db::Connection& conn, std::uint32_t seed) : c_(conn), rng_(seed) {}

  // One random change; gives its name for the failure message.
  std::string step() {
    now_ += std::chrono::seconds(pick(0, 90));
    switch (pick(0, 13)) {
      case 0:
      case 1: {
        NewEvent e{"e", std::nullopt, pick(0, 1) ? "Sales Invoice" : "Customer", "create",
                   "doc-" + std::to_string(pick(0, 20)), json::Value::object()};
        if (pick(0, 3) == 0) e.depends_on_event_id = any_event();
        must(insert(c_, e, now_));
        return "insert";
      }
      case 2: {
        auto p = prepare(c_, NewEvent{"p", std::nullopt, "Customer", "create", "c-1", json::Value::object()});
        must(p);
        must(insert_prepared(c_, *p, pick(0, 1) == 1, now_));
        return "insert_prepared";
      }
      case 3:
        must(insert_foreign(c_,
                            ForeignEvent{"f", std::nullopt, "ev-" + std::to_string(++foreign_), "Sales Invoice",
                                         "create", "inv", "{}", "h", "TILL-2", foreign_},
                            now_));
        return "insert_foreign";
      case 4:
      case 5:
        must(lease_due(c_, "run", now_, now_ + std::chrono::seconds(pick(0, 300)), pick(1, 6)));
        return "lease_due";
      case 6:
        must(reclaim_expired(c_, now_));
        return "reclaim_expired";
      case 7:
        if (auto id = in_state("leased")) must(mark_done(c_, *id, "ERP-1", now_));
        return "mark_done";
      case 8:
        if (auto id = in_state("leased")) must(mark_blocked(c_, *id, kFailure, now_));
        return "mark_blocked";
      case 9:
        if (auto id = in_state("leased")) must(mark_refused(c_, *id, kFailure, now_));
        return "mark_refused";
      case 10:
        if (auto id = in_state("leased")) must(mark_retry(c_, *id, now_ + 30s, 1, kFailure, now_));
        return "mark_retry";
      case 11:
        if (auto id = in_state(pick(0, 1) ? "blocked" : "retry")) must(mark_dismissed(c_, *id, "not needed", now_));
        return "mark_dismissed";
      case 12:
        if (auto id = any_event()) must(retry_now(c_, *id, now_));
        must(make_document_due(c_, "Sales Invoice", "doc-" + std::to_string(pick(0, 20)), now_));
        return "retry_now";
      default:
        // Writes outside the repository functions count as well.
        if (auto id = any_event()) {
          static constexpr const char* kWrites[] = {
              ("DELETE FROM sync_outbox WHERE event_id = ?1 AND NOT EXISTS "
               "(SELECT 1 FROM sync_outbox AS w WHERE w.depends_on_event_id = ?1)"),
              "UPDATE sync_outbox SET state = state, updated_at = 'x' WHERE event_id = ?1",
              "UPDATE sync_outbox SET state = 'blocked' WHERE event_id = ?1",
          };
          must(c_.execute(kWrites[pick(0, 2)], *id));
        }
        return "raw write";
    }
  }

 private:
  static inline const EventFailure kFailure{"server", "Server error", 500};

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  template <class R>
  static void must(const R& r) {
    ASSERT_TRUE(r) << r.error().message;
  }

  // One of the rows matching `where`, by a random position in sending order.
  std::optional<std::string> choose(std::string_view where) {
    auto n = c_.query_int64(fmt::format("SELECT COUNT(*) FROM sync_outbox WHERE {}", where));
    if (!n || !*n || **n == 0) return std::nullopt;
    auto id = c_.query_text(
        fmt::format("SELECT event_id FROM sync_outbox WHERE {} ORDER BY sequence_no LIMIT 1 OFFSET ?1", where),
        pick(0, static_cast<int>(**n) - 1));
    return id && *id ? *id : std::nullopt;
  }
  std::optional<std::string> in_state(std::string_view state) { return choose(fmt::format("state = '{}'", state)); }
  std::optional<std::string> any_event() { return choose("1"); }

  db::Connection& c_;
  std::mt19937 rng_;
  clock::Instant now_ = tavelo_testing::at("2026-01-05T07:00:00.000Z");
  std::int64_t foreign_ = 0;
};

TEST(OutboxCounts, KeptCountsMatchAFullCountAfterRandomChanges) {
  for (std::uint32_t seed : {1u, 7u, 42u, 2026u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TestDb db;
    auto& c = db.conn();
    RandomOutbox outbox(c, seed);
    for (int i = 0; i < 400; ++i) {
      // Every fifth change runs in a transaction that is rolled back: the
      // counts go back with it.
      const bool undone = i % 5 == 4;
      const Counts before = *counts(c);
      auto tx = db::Tx::begin(c);
      ASSERT_TRUE(tx);
      const std::string what = outbox.step();
      if (HasFatalFailure()) return;
      ASSERT_EQ(*counts(c), full_count(c)) << "after " << what << " (change " << i << ")";
      if (undone) {
        tx->rollback();
        ASSERT_EQ(*counts(c), before) << "after undoing " << what << " (change " << i << ")";
      } else {
        ASSERT_TRUE(tx->commit());
      }
    }
    const Counts end = *counts(c);
    EXPECT_GT(end.queued + end.blocked, 0);
    EXPECT_EQ(end, full_count(c));
  }
}

// The due rows as the readiness check alone gives them, reading every queued
// row (no kept mark, no index).
constexpr const char* kDueByTheCheck =
    "SELECT o.event_id FROM sync_outbox AS o NOT INDEXED WHERE "
    "((o.state = 'pending' AND o.next_attempt_at IS NULL) OR "
    "(o.state IN ('pending', 'retry') AND o.next_attempt_at IS NOT NULL AND o.next_attempt_at <= ?1)) AND ";

// Rows marked as waiting although what they wait for is done or gone: such a
// row would never be sent.
constexpr const char* kWronglyMarked =
    "SELECT COUNT(*) FROM sync_outbox AS o WHERE o.dependency_unfinished = 1 AND NOT EXISTS "
    "(SELECT 1 FROM sync_outbox AS d WHERE d.event_id = o.depends_on_event_id AND d.state <> 'done')";

std::vector<std::string> due_by_the_check(db::Connection& c, clock::Instant now, std::int64_t limit) {
  auto st = c.prepare(std::string(kDueByTheCheck) + std::string(kReadyCondition) +
                      " ORDER BY o.sequence_no LIMIT ?2");
  EXPECT_TRUE(st);
  std::vector<std::string> out;
  if (!st || !st->bind_all(clock::iso(now), limit)) return out;
  while (st->step().value_or(false)) out.push_back(st->text(0));
  return out;
}

// The due selection reads only rows whose dependency may be done; after any
// sequence of changes it gives exactly what the readiness check gives over
// the whole table, and no row is left marked behind a finished event.
TEST(OutboxDue, TheKeptMarkLeavesOutOnlyRowsTheCheckRefuses) {
  for (std::uint32_t seed : {3u, 11u, 42u, 2027u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TestDb db;
    auto& c = db.conn();
    RandomOutbox outbox(c, seed);
    auto now = tavelo_testing::at("2026-01-05T07:00:00.000Z");
    for (int i = 0; i < 400; ++i) {
      const std::string what = outbox.step();
      if (HasFatalFailure()) return;
      now += std::chrono::seconds(45);
      ASSERT_EQ(*c.query_int64(kWronglyMarked), 0) << "after " << what << " (change " << i << ")";
      auto due = select_due(c, now, 50);
      ASSERT_TRUE(due) << due.error().message;
      std::vector<std::string> ids;
      for (const auto& e : *due) ids.push_back(e.event_id);
      ASSERT_EQ(ids, due_by_the_check(c, now, 50)) << "after " << what << " (change " << i << ")";
    }
  }
}

// A chain of queued events, each waiting for the one before: only its head
// is due, and finishing the head makes the next one due at once.
TEST(OutboxDue, AChainOfEventsIsSentOneAfterTheOther) {
  TestDb db;
  auto& c = db.conn();
  auto now = tavelo_testing::at("2026-01-05T07:00:00.000Z");
  std::optional<std::string> previous;
  std::vector<std::string> chain;
  for (int i = 0; i < 30; ++i) {
    NewEvent e{"e", previous, "Sales Invoice", "create", "doc-" + std::to_string(i), json::Value::object()};
    auto id = insert(c, e, now);
    ASSERT_TRUE(id) << id.error().message;
    chain.push_back(*id);
    previous = *id;
  }
  EXPECT_EQ(*c.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE dependency_unfinished = 1"), 29);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto due = lease_due(c, "run", now, now + std::chrono::seconds(60), 10);
    ASSERT_TRUE(due);
    ASSERT_EQ(due->size(), 1u) << "step " << i;
    EXPECT_EQ((*due)[0].event_id, chain[i]);
    ASSERT_TRUE(mark_done(c, chain[i], "ERP-" + std::to_string(i), now));
  }
  auto rest = select_due(c, now, 10);
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->empty());
}

// A till updated from a version before the counts (they are counted from its
// rows) or from one that kept them in a table of their own (they move) finds
// its unsent rows counted, and kept from then on.
TEST(OutboxCounts, UpgradedDatabaseStartsFromItsRows) {
  const auto& core = db::migrations::core();
  for (const int last_version : {30, 37}) {
    SCOPED_TRACE(last_version);
    tavelo_testing::TempDir tmp;
    tavelo_testing::FakeClock clock;
    const auto file = tmp / "tavelo-pos.db";
    {
      auto conn = db::open_file(file);
      ASSERT_TRUE(conn);
      std::vector<db::Migration> before;
      for (const auto& m : core) {
        if (m.version <= last_version) before.push_back(m);
      }
      ASSERT_TRUE(db::migrate_with(*conn, before, {}, clock));
      int seq = 0;
      // Each row waits for the one three places on: e1 for e4 (leased),
      // e2 for e5 (blocked), e3 for e6 (blocked), e4 for e7 (done), ...;
      // stored from the last, as a dependency must exist first.
      const char* states[] = {"pending", "pending", "retry", "leased", "blocked", "blocked", "done", "done", "done"};
      seq = static_cast<int>(std::size(states));
      for (int at = seq; at >= 1; --at) {
        std::optional<std::string> waits_for;
        if (at + 3 <= seq) waits_for = "e" + std::to_string(at + 3);
        ASSERT_TRUE(conn->execute(
            "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
            "payload_hash, sequence_no, label, state, created_at, updated_at, depends_on_event_id) "
            "VALUES (?1, 'Customer', ?1, 'create', '{}', 'h', ?2, 'x', ?3, 't', 't', ?4)",
            "e" + std::to_string(at), at, states[at - 1], waits_for));
      }
      ASSERT_TRUE(conn->execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', ?1)", seq));
    }
    auto conn = db::open_with(tmp.path(), extension::Identifiers{}.database_file, {}, clock);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(*counts(*conn), (Counts{4, 2}));
    // The marks are worked out from the rows as they stand: waiting for an
    // unfinished event (e4, e5, e6), not for a done or missing one.
    auto marked = conn->prepare("SELECT event_id FROM sync_outbox WHERE dependency_unfinished = 1 ORDER BY sequence_no");
    ASSERT_TRUE(marked);
    std::vector<std::string> waiting;
    while (*marked->step()) waiting.push_back(marked->text(0));
    EXPECT_EQ(waiting, (std::vector<std::string>{"e1", "e2", "e3"}));
    ASSERT_TRUE(mark_done(*conn, "e4", std::nullopt, clock.now()));
    EXPECT_EQ(*conn->query_int64("SELECT dependency_unfinished FROM sync_outbox WHERE event_id = 'e1'"), 0);
    EXPECT_EQ(*counts(*conn), (Counts{3, 2}));
    auto queued = insert(*conn, NewEvent{"n", std::nullopt, "Customer", "create", "c-9", json::Value::object()},
                         clock.now());
    ASSERT_TRUE(queued) << queued.error().message;
    EXPECT_EQ(*conn->query_int64("SELECT sequence_no FROM sync_outbox WHERE event_id = ?1", *queued), 10);
    EXPECT_EQ(*counts(*conn), (Counts{4, 2}));
    EXPECT_EQ(*counts(*conn), full_count(*conn));
  }
}

}  // namespace
}  // namespace pos_core::repo::outbox
