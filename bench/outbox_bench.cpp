// Outbox speed, measured against bare SQLite in the same run.
//
// BM_QueueOneEvent: each iteration queues one event in its own
// "BEGIN IMMEDIATE" transaction through repo::outbox::insert, and, in the same
// iteration, does a bare BEGIN IMMEDIATE / INSERT of the same payload bytes /
// COMMIT on a second file with the same settings (WAL, synchronous NORMAL).
// The counter "ratio" is outbox time over bare time (target: at most 4x; the
// event writes four b-trees and the counter row, so near 2.8x is the floor).
// "outbox_wal_frames" and "bare_wal_frames" are the WAL frames (pages) each
// side commits per transaction, counted through sqlite3_wal_hook; the hook
// checkpoints at 1,000 frames as SQLite's own automatic checkpoint does.
//
// BM_LeaseNext20: leases the next 20 due events from a table holding
// 1,000,000 done rows (and rolls back, so every iteration sees the same
// table); the set-up prints the query plan and refuses to run unless it uses
// idx_outbox_ready. Target: under 1 ms median.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_db.hpp"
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

void BM_QueueOneEvent(benchmark::State& state) {
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  auto conn = tavelo_testing::open_migrated(tmp / "till", clock);
  auto bare = db::open_file(tmp / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, payload TEXT NOT NULL)")) {
    state.SkipWithError("bare database");
    return;
  }
  const json::Value payload = sample_payload();
  const std::string bytes = json::canonical::to_string(payload);
  bench::WalFrames outbox_frames(conn.raw()), bare_frames(bare->raw());
  Clock::duration outbox_time{}, bare_time{};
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
  }
  double n = static_cast<double>(state.iterations());
  state.counters["outbox_us"] = std::chrono::duration<double, std::micro>(outbox_time).count() / n;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare_time).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(outbox_time) / std::chrono::duration<double>(bare_time);
  state.counters["outbox_wal_frames"] = static_cast<double>(outbox_frames.total()) / n;
  state.counters["bare_wal_frames"] = static_cast<double>(bare_frames.total()) / n;
}
BENCHMARK(BM_QueueOneEvent)->Unit(benchmark::kMicrosecond);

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
      std::printf("query plan: %s\n", detail.c_str());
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

}  // namespace

BENCHMARK_MAIN();
