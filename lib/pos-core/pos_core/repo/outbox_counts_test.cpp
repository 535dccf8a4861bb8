// The kept outbox counts against a full count of the table, after seeded
// random sequences of every kind of outbox change.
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
      for (const char* state : {"pending", "pending", "retry", "leased", "blocked", "blocked", "done", "done", "done"}) {
        ++seq;
        ASSERT_TRUE(conn->execute(
            "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
            "payload_hash, sequence_no, label, state, created_at, updated_at) "
            "VALUES (?1, 'Customer', ?1, 'create', '{}', 'h', ?2, 'x', ?3, 't', 't')",
            "e" + std::to_string(seq), seq, state));
      }
      ASSERT_TRUE(conn->execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', ?1)", seq));
    }
    auto conn = db::open_with(tmp.path(), extension::Identifiers{}.database_file, {}, clock);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(*counts(*conn), (Counts{4, 2}));
    ASSERT_TRUE(mark_done(*conn, "e4", std::nullopt, clock.now()));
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
