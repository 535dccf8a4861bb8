// Restaurant service speed.
//
// BM_ChainWith5000Queued: the outbox rules with 5,000 queued restaurant
// events of 500 orders. Each iteration refuses one leased event (its later
// events of the same order now wait behind it, every other event skips it)
// and then completes another leased event while that refusal still stands,
// timing each statement with its triggers; the refused one is then queued
// again and finished, and the queue is topped up to 5,000 (untimed).
// Counters: refusal and completion p50 / p99 / max in ms (target: each under
// 50 ms).
//
// BM_OrderUpdate20Lines: `order_update` through the service on an order of
// 20 lines (acting user, till context, engine, order store, outbox event and
// its chain placement, change notice, outbox recount), against a bare
// BEGIN IMMEDIATE / write of the same bytes (the order's state text and the
// event's payload) / COMMIT on a second file with the same settings. The
// previous event is marked done between iterations (untimed), so the queue
// stays short as on a till that is online. Counters: p50 / p99 in µs of
// both, the ratio of the p50s (target: at most 5x), and per change the WAL
// frames (pages) each side commits, the statements the service runs and the
// trigger programs those run; the share of service changes whose commit ran
// the WAL checkpoint, and the service p99 of the changes that did not.
//
// BM_OrderUpdateLines/N: the same on an order of N lines (target: a change
// to a 500-line order under 10 ms).
//
// BM_OrderUpdateWith100000Unsent: the same change on two tills in the same
// iteration, one with an empty outbox and one with 100,000 unsent order
// events of 1,000 other orders queued before (a till offline for a busy
// day). After each change its own event is marked done (untimed), so the
// backlog stays at 100,000. Counters: p50 / p99 in µs of each, and the ratio
// of the p50s, backlog over empty (target: at most 1.2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/till.hpp"
#include "wal_frames.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
using Clock = std::chrono::steady_clock;

using bench::percentile;
using bench::timed_ms;

void BM_ChainWith5000Queued(benchmark::State& state) {
  restaurant_testing::ChainDb db;
  auto& conn = db.conn();
  std::vector<std::string> queued;
  int next_order = 0;
  auto top_up = [&] {
    while (queued.size() < 5000) queued.push_back(db.change("O" + std::to_string(next_order++ % 500)));
  };
  if (!conn.exec("BEGIN")) return state.SkipWithError("begin");
  top_up();
  if (!conn.exec("COMMIT")) return state.SkipWithError("commit");
  std::vector<double> refusal, completion;
  std::size_t at = 0;
  for (auto _ : state) {
    const std::string refused = queued[at % queued.size()];
    const std::string finished = queued[(at + 7) % queued.size()];
    ++at;
    db.lease(refused);
    db.lease(finished);
    refusal.push_back(timed_ms([&] { db.block(refused); }));
    completion.push_back(timed_ms([&] { db.done(finished); }));
    state.PauseTiming();
    db.retry_now(refused);
    db.lease(refused);
    db.done(refused);
    std::erase(queued, refused);
    std::erase(queued, finished);
    top_up();
    state.ResumeTiming();
  }
  state.counters["refusal_p50_ms"] = percentile(refusal, 0.5);
  state.counters["refusal_p99_ms"] = percentile(refusal, 0.99);
  state.counters["refusal_max_ms"] = percentile(refusal, 1.0);
  state.counters["completion_p50_ms"] = percentile(completion, 0.5);
  state.counters["completion_p99_ms"] = percentile(completion, 0.99);
  state.counters["completion_max_ms"] = percentile(completion, 1.0);
}
BENCHMARK(BM_ChainWith5000Queued)->Unit(benchmark::kMillisecond)->Iterations(200);


// `order_update` on an order of `lines` lines against the bare write of the
// same bytes; see BM_OrderUpdate20Lines.
void order_update_lines(benchmark::State& state, int lines) {
  restaurant_testing::Service s;
  auto& r = s.restaurant();
  const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  // A create takes at most 500 items; the rest are added by updates.
  auto created = restaurant_core::service::order_create(
      r, *json::parse(restaurant_testing::order_with_lines(id, std::min(lines, 500))));
  if (!created) return state.SkipWithError(("create: " + created.error().message).c_str());
  for (int from = 500; from < lines; from += 100) {
    std::string ops;
    for (int i = from; i < std::min(lines, from + 100); ++i) {
      if (!ops.empty()) ops += ',';
      ops += R"({"op":"add","line":{"line_id":"L)" + std::to_string(i) + R"(","item_code":"ITEM-)" + std::to_string(i) +
             R"(","item_name":"Grilled chicken burger","qty":"2","rate":"12.50","uom":"Nos","station":"Grill"}})";
    }
    auto added = restaurant_core::service::order_update(
        r, *json::parse(R"({"local_id":")" + id + R"(","ops":[)" + ops + "]}"));
    if (!added) return state.SkipWithError(("add: " + added.error().message).c_str());
  }
  auto bare = pos_core::db::open_file(s.dir() / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                           "CREATE TABLE event (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"))
    return state.SkipWithError("bare database");
  std::unique_ptr<bench::WalFrames> frames;
  std::unique_ptr<bench::Statements> statements;
  (void)r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    frames = std::make_unique<bench::WalFrames>(c.raw());
    statements = std::make_unique<bench::Statements>(c.raw());
    return {};
  });
  bench::WalFrames bare_frames(bare->raw());
  std::vector<double> service_us, bare_us, service_plain_us;
  std::int64_t n = 0, service_frames = 0, service_statements = 0, service_triggers = 0, service_checkpoints = 0;
  for (auto _ : state) {
    ++n;
    json::Value payload =
        *json::parse(R"({"local_id":")" + id + R"(","ops":[{"op":"header","notes":"table by the window )" +
                     std::to_string(n) + R"("}]})");
    const auto f0 = frames->total();
    const auto s0 = statements->statements();
    const auto g0 = statements->triggers();
    const auto k0 = frames->checkpoints();
    auto t0 = Clock::now();
    auto updated = restaurant_core::service::order_update(r, payload);
    service_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!updated) return state.SkipWithError(updated.error().message.c_str());
    if (frames->checkpoints() == k0)
      service_plain_us.push_back(service_us.back());
    else
      service_checkpoints += frames->checkpoints() - k0;
    service_frames += frames->total() - f0;
    service_statements += statements->statements() - s0;
    service_triggers += statements->triggers() - g0;

    state.PauseTiming();
    auto texts = r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<std::pair<std::string, std::string>> {
      auto doc = TRY(c.query_text("SELECT state_json FROM rest_order WHERE local_id = ?1", id));
      auto event = TRY(c.query_text("SELECT payload_json FROM sync_outbox ORDER BY sequence_no DESC LIMIT 1"));
      TRY(c.execute("UPDATE sync_outbox SET state = 'done' WHERE state <> 'done'"));
      return std::pair{doc.value_or(""), event.value_or("")};
    });
    if (!texts) return state.SkipWithError("read back");
    s.sink().clear();
    state.ResumeTiming();

    auto b0 = Clock::now();
    {
      auto tx = pos_core::db::Tx::begin(*bare);
      if (!tx || !bare->execute("INSERT OR REPLACE INTO doc (id, body) VALUES (1, ?1)", texts->first) ||
          !bare->execute("INSERT INTO event (body) VALUES (?1)", texts->second) || !tx->commit())
        return state.SkipWithError("bare path");
    }
    bare_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - b0).count());
  }
  const double runs = static_cast<double>(n);
  state.counters["service_p50_us"] = percentile(service_us, 0.5);
  state.counters["service_p99_us"] = percentile(service_us, 0.99);
  state.counters["bare_p50_us"] = percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = percentile(bare_us, 0.99);
  state.counters["ratio"] = percentile(service_us, 0.5) / percentile(bare_us, 0.5);
  state.counters["service_wal_frames"] = static_cast<double>(service_frames) / runs;
  state.counters["bare_wal_frames"] = static_cast<double>(bare_frames.total()) / runs;
  state.counters["statements"] = static_cast<double>(service_statements) / runs;
  state.counters["trigger_runs"] = static_cast<double>(service_triggers) / runs;
  state.counters["service_checkpoint_share"] = static_cast<double>(service_checkpoints) / runs;
  state.counters["service_p99_no_checkpoint_us"] = percentile(service_plain_us, 0.99);
  frames.reset();
  statements.reset();
  (void)r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    sqlite3_wal_hook(c.raw(), nullptr, nullptr);
    sqlite3_wal_autocheckpoint(c.raw(), 1000);
    return {};
  });
}

void BM_OrderUpdate20Lines(benchmark::State& state) { order_update_lines(state, 20); }
BENCHMARK(BM_OrderUpdate20Lines)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_OrderUpdateLines(benchmark::State& state) { order_update_lines(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_OrderUpdateLines)->Arg(500)->Arg(1100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A service with one 20-line order `id` and `unsent` order events of other
// orders queued.
struct UpdateTill {
  restaurant_testing::Service s;
  std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  std::int64_t n = 0;

  explicit UpdateTill(int unsent) {
    auto& r = s.restaurant();
    if (!restaurant_core::service::order_create(r, *json::parse(restaurant_testing::order_with_lines(id, 20))))
      throw std::runtime_error("create");
    auto filled = r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      auto tx = TRY(pos_core::db::Tx::begin(c));
      for (int i = 0; i < unsent; ++i) {
        const std::string other = "B-" + std::to_string(i % 1000);
        TRY(pos_core::repo::outbox::insert(
            c,
            {"Order " + other, std::nullopt, "Tavelo Order", "update", other,
             *json::parse(R"({"local_id":")" + other + R"(","ops":[{"op":"header","notes":"by the door"}]})")},
            s.clock().now()));
      }
      // The order's own create went out before the till went offline.
      TRY(c.execute("UPDATE sync_outbox SET state = 'done' WHERE aggregate_type = 'Tavelo Order' "
                    "AND aggregate_local_id = ?1", id));
      return tx.commit();
    });
    if (!filled) throw std::runtime_error("backlog: " + filled.error().message);
  }

  // One header change through the service: its time in µs.
  double change() {
    ++n;
    json::Value payload =
        *json::parse(R"({"local_id":")" + id + R"(","ops":[{"op":"header","notes":"table by the window )" +
                     std::to_string(n) + R"("}]})");
    auto t0 = Clock::now();
    auto updated = restaurant_core::service::order_update(s.restaurant(), payload);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (!updated) throw std::runtime_error(updated.error().message);
    return us;
  }

  // Marks the order's own events done, as an online till's push would.
  void sent() {
    auto r = s.restaurant().app().with_db([&](pos_core::db::Connection& c) {
      return c.execute("UPDATE sync_outbox SET state = 'done' WHERE aggregate_type = 'Tavelo Order' "
                       "AND aggregate_local_id = ?1 AND state <> 'done'", id);
    });
    if (!r) throw std::runtime_error("sent: " + r.error().message);
    s.sink().clear();
  }
};

void BM_OrderUpdateWith100000Unsent(benchmark::State& state) {
  std::unique_ptr<UpdateTill> empty, backlog;
  try {
    empty = std::make_unique<UpdateTill>(0);
    backlog = std::make_unique<UpdateTill>(100'000);
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  const auto queued = backlog->s.restaurant().app().with_db(
      [](pos_core::db::Connection& c) { return pos_core::repo::outbox::counts(c); });
  if (!queued || queued->queued != 100'000) return state.SkipWithError("the backlog is not queued");
  std::vector<double> empty_us, backlog_us;
  for (auto _ : state) {
    try {
      empty_us.push_back(empty->change());
      backlog_us.push_back(backlog->change());
      state.PauseTiming();
      empty->sent();
      backlog->sent();
      state.ResumeTiming();
    } catch (const std::exception& e) {
      return state.SkipWithError(e.what());
    }
  }
  state.counters["empty_p50_us"] = percentile(empty_us, 0.5);
  state.counters["empty_p99_us"] = percentile(empty_us, 0.99);
  state.counters["backlog_p50_us"] = percentile(backlog_us, 0.5);
  state.counters["backlog_p99_us"] = percentile(backlog_us, 0.99);
  state.counters["ratio"] = percentile(backlog_us, 0.5) / percentile(empty_us, 0.5);
}
BENCHMARK(BM_OrderUpdateWith100000Unsent)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
