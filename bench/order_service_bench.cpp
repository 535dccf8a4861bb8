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
// both, and the ratio of the p50s (target: within 3x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/till.hpp"

namespace {

namespace json = pos_core::json;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

template <class F>
double timed_ms(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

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


void BM_OrderUpdate20Lines(benchmark::State& state) {
  restaurant_testing::Service s;
  auto& r = s.restaurant();
  const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  if (!restaurant_core::service::order_create(r, *json::parse(restaurant_testing::order_with_lines(id, 20))))
    return state.SkipWithError("create");
  auto bare = pos_core::db::open_file(s.dir() / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                           "CREATE TABLE event (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"))
    return state.SkipWithError("bare database");
  std::vector<double> service_us, bare_us;
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    json::Value payload =
        *json::parse(R"({"local_id":")" + id + R"(","ops":[{"op":"header","notes":"table by the window )" +
                     std::to_string(n) + R"("}]})");
    auto t0 = Clock::now();
    auto updated = restaurant_core::service::order_update(r, payload);
    service_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!updated) return state.SkipWithError(updated.error().message.c_str());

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
  state.counters["service_p50_us"] = percentile(service_us, 0.5);
  state.counters["service_p99_us"] = percentile(service_us, 0.99);
  state.counters["bare_p50_us"] = percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = percentile(bare_us, 0.99);
  state.counters["ratio"] = percentile(service_us, 0.5) / percentile(bare_us, 0.5);
}
BENCHMARK(BM_OrderUpdate20Lines)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
