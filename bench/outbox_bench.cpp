// Outbox speed, measured against bare SQLite in the same run.
//
// BM_QueueOneEvent: each iteration queues one event in its own
// "BEGIN IMMEDIATE" transaction through repo::outbox::insert, and, in the same
// iteration, does a bare BEGIN IMMEDIATE / INSERT of the same payload bytes /
// COMMIT on a second file with the same settings (WAL, synchronous NORMAL).
// The counter "ratio" is outbox time over bare time (target: at most 4x; the
// event writes four b-trees and the counter row, so near 2.8x is the floor).
// "outbox_p50_us" / "outbox_p99_us" and "bare_p50_us" / "bare_p99_us" are the
// middle and 99th-percentile iteration of each side, "ratio_p50" the ratio of
// the middles. "outbox_wal_frames" and "bare_wal_frames" are the WAL frames
// (pages) each side commits per transaction, counted through
// sqlite3_wal_hook; the hook checkpoints at 1,000 frames as SQLite's own
// automatic checkpoint does.
//
// BM_QueueOneEventWith50000Unsent: the same with 50,000 unsent events of
// 5,000 other documents queued before the first iteration; its counters
// should match BM_QueueOneEvent's (the cost does not grow with the backlog).
//
// BM_LeaseNext20: leases the next 20 due events from a table holding
// 1,000,000 done rows (and rolls back, so every iteration sees the same
// table); the set-up prints the query plan (on standard error, so that
// --benchmark_format=json stays JSON) and refuses to run unless it uses
// idx_outbox_ready. Target: under 1 ms median.
//
// BM_LeaseTheHeadOfAChain: 15,000 pending events each waiting for the one
// before (a restaurant's outbox flat out behind a slow server), 20 asked
// for: only the head is due. Its cost should not grow with the chain; the
// counter "chain" is its length. Target: under 1 ms median.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_db.hpp"
#include "timing.hpp"
#include "wal_frames.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

json::Value sample_payload() {
  json::Value p = json::Value::object();
  p.push_member("customer", "Walk-in Customer");
  p.push_member("posting_date", "2026-01-05");
  json::Value items = json::Value::array();
  for (int i = 0; i < 5; ++i) {
    json::Value it = json::Value::object();
    it.push_member("item_code", "ITEM-" + std::to_string(i));
    it.push_member("qty", "2");
    it.push_member("rate", "1.250");
    items.push(std::move(it));
  }
  p.push_member("items", std::move(items));
  return p;
}

// `unsent` pending events of other documents queued before the first iteration.
bool queue_backlog(db::Connection& conn, const tavelo_testing::FakeClock& clock, int unsent) {
  if (unsent == 0) return true;
  auto tx = db::Tx::begin(conn);
  if (!tx) return false;
  const std::string now = clock::iso(clock.now());
  const std::string payload = json::canonical::to_string(sample_payload());
  const std::string hash = json::canonical::sha256_hex(payload);
  auto st = conn.prepare(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, state, attempt_count, created_at, updated_at) "
      "VALUES (?1, 'Sales Invoice', ?2, 'create', ?3, ?4, ?5, 'x', 'pending', 0, ?6, ?6)");
  if (!st) return false;
  for (int i = 1; i <= unsent; ++i) {
    if (!st->bind_all("backlog-" + std::to_string(i), "other-" + std::to_string(i % 5000), payload, hash,
                      static_cast<std::int64_t>(i), now) ||
        !st->run())
      return false;
    st->reset();
  }
  if (!conn.execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', ?1)", unsent)) return false;
  return static_cast<bool>(tx->commit());
}

void queue_one_event(benchmark::State& state, int unsent) {
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  auto conn = tavelo_testing::open_migrated(tmp / "till", clock);
  auto bare = db::open_file(tmp / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, payload TEXT NOT NULL)")) {
    state.SkipWithError("bare database");
    return;
  }
  if (!queue_backlog(conn, clock, unsent)) {
    state.SkipWithError("backlog");
    return;
  }
  const json::Value payload = sample_payload();
  const std::string bytes = json::canonical::to_string(payload);
  bench::WalFrames outbox_frames(conn.raw()), bare_frames(bare->raw());
  Clock::duration outbox_time{}, bare_time{};
  std::vector<double> outbox_us, bare_us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      auto tx = db::Tx::begin(conn);
      auto id = repo::outbox::insert(
          conn, repo::outbox::NewEvent{"Sale", std::nullopt, "Sales Invoice", "create", "inv-1", payload}, clock.now());
      if (!tx || !id || !tx->commit()) state.SkipWithError("outbox insert");
    }
    auto t1 = Clock::now();
    {
      auto tx = db::Tx::begin(*bare);
      auto r = bare->execute("INSERT INTO t (payload) VALUES (?1)", bytes);
      if (!tx || !r || !tx->commit()) state.SkipWithError("bare insert");
    }
    auto t2 = Clock::now();
    outbox_time += t1 - t0;
    bare_time += t2 - t1;
    outbox_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bare_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["outbox_us"] = std::chrono::duration<double, std::micro>(outbox_time).count() / n;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare_time).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(outbox_time) / std::chrono::duration<double>(bare_time);
  state.counters["outbox_p50_us"] = bench::percentile(outbox_us, 0.5);
  state.counters["outbox_p99_us"] = bench::percentile(outbox_us, 0.99);
  state.counters["bare_p50_us"] = bench::percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = bench::percentile(bare_us, 0.99);
  state.counters["ratio_p50"] = bench::percentile(outbox_us, 0.5) / bench::percentile(bare_us, 0.5);
  state.counters["outbox_wal_frames"] = static_cast<double>(outbox_frames.total()) / n;
  state.counters["bare_wal_frames"] = static_cast<double>(bare_frames.total()) / n;
}

void BM_QueueOneEvent(benchmark::State& state) { queue_one_event(state, 0); }
BENCHMARK(BM_QueueOneEvent)->Unit(benchmark::kMicrosecond);

void BM_QueueOneEventWith50000Unsent(benchmark::State& state) { queue_one_event(state, 50'000); }
BENCHMARK(BM_QueueOneEventWith50000Unsent)->Unit(benchmark::kMicrosecond);

struct LeaseFixture {
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  db::Connection conn;
  bool ok = false;

  LeaseFixture() : conn(tavelo_testing::open_migrated(tmp.path(), clock)) {
    auto tx = db::Tx::begin(conn);
    if (!tx) return;
    std::string now = clock::iso(clock.now());
    auto st = conn.prepare(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, label, state, attempt_count, created_at, updated_at, done_at) "
        "VALUES (?1, 'Sales Invoice', ?1, 'create', '{}', 'h', ?2, 'x', ?3, 1, ?4, ?4, ?4)");
    if (!st) return;
    const std::int64_t done_rows = 1'000'000;
    for (std::int64_t i = 1; i <= done_rows + 20; ++i) {
      if (!st->bind_all("ev-" + std::to_string(i), i, i <= done_rows ? "done" : "pending", now) || !st->run()) return;
      st->reset();
    }
    if (!conn.execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', ?1)", done_rows + 20)) return;
    if (!tx->commit()) return;
    if (!conn.exec("ANALYZE")) return;
    auto plan = conn.prepare(std::string("EXPLAIN QUERY PLAN ") + std::string(repo::outbox::kDueQuery));
    if (!plan) return;
    bool uses_index = false;
    while (plan->step().value_or(false)) {
      std::string detail = plan->text(3);
      std::fprintf(stderr, "query plan: %s\n", detail.c_str());
      if (detail.find("idx_outbox_ready") != std::string::npos) uses_index = true;
    }
    ok = uses_index;
  }
};

void BM_LeaseNext20(benchmark::State& state) {
  static LeaseFixture* fx = new LeaseFixture();  // built once: a million rows take a while
  if (!fx->ok) {
    state.SkipWithError("set-up failed or the lease query does not use idx_outbox_ready");
    return;
  }
  auto now = fx->clock.now();
  for (auto _ : state) {
    auto tx = db::Tx::begin(fx->conn);
    auto leased = repo::outbox::lease_due(fx->conn, "run-1", now, now + std::chrono::seconds(120), 20);
    if (!tx || !leased || leased->size() != 20) state.SkipWithError("lease");
    benchmark::DoNotOptimize(leased);
    if (tx) tx->rollback();
  }
}
BENCHMARK(BM_LeaseNext20)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

struct ChainFixture {
  static constexpr std::int64_t kLength = 15'000;
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  db::Connection conn;
  bool ok = false;

  ChainFixture() : conn(tavelo_testing::open_migrated(tmp.path(), clock)) {
    auto tx = db::Tx::begin(conn);
    if (!tx) return;
    std::string now = clock::iso(clock.now());
    auto st = conn.prepare(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, created_at, updated_at) "
        "VALUES (?1, 'Tavelo Order', ?2, 'update', '{}', 'h', ?3, ?4, 'x', 'pending', 0, ?5, ?5)");
    if (!st) return;
    for (std::int64_t i = 1; i <= kLength; ++i) {
      std::optional<std::string> before;
      if (i > 1) before = "ev-" + std::to_string(i - 1);
      if (!st->bind_all("ev-" + std::to_string(i), "order-" + std::to_string(i % 300), i, before, now) || !st->run())
        return;
      st->reset();
    }
    if (!conn.execute("INSERT INTO local_counter (name, value) VALUES ('outbox_seq', ?1)", kLength)) return;
    if (!tx->commit()) return;
    ok = static_cast<bool>(conn.exec("ANALYZE"));
  }
};

void BM_LeaseTheHeadOfAChain(benchmark::State& state) {
  static ChainFixture* fx = new ChainFixture();
  if (!fx->ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  auto now = fx->clock.now();
  for (auto _ : state) {
    auto tx = db::Tx::begin(fx->conn);
    auto leased = repo::outbox::lease_due(fx->conn, "run-1", now, now + std::chrono::seconds(120), 20);
    if (!tx || !leased || leased->size() != 1 || (*leased)[0].event_id != "ev-1") state.SkipWithError("lease");
    benchmark::DoNotOptimize(leased);
    if (tx) tx->rollback();
  }
  state.counters["chain"] = static_cast<double>(ChainFixture::kLength);
}
BENCHMARK(BM_LeaseTheHeadOfAChain)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
