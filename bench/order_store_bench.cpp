// Order store speed, measured against bare SQLite in the same run.
//
// BM_UpdateAndStore100: each iteration applies an update event (a header
// change) to an order of 100 lines and stores the order with its outbox
// event in one "BEGIN IMMEDIATE" transaction (orders::apply, EventTx,
// COMMIT); in the same iteration a bare BEGIN IMMEDIATE / write of the same
// bytes (the order's state text and the event's payload) / COMMIT runs on a
// second file with the same settings (WAL, synchronous NORMAL). The counter
// "ratio" is the order path's time over the bare time (target: within 3x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/db/open.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_testing/till.hpp"

namespace {

using namespace restaurant_core;
namespace json = pos_core::json;
using Clock = std::chrono::steady_clock;


void BM_UpdateAndStore100(benchmark::State& state) {
  restaurant_testing::Till till;
  const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  if (!till.apply("create", restaurant_testing::order_with_lines(id, 100))) {
    state.SkipWithError("create");
    return;
  }
  auto bare = pos_core::db::open_file(till.dir() / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                           "CREATE TABLE event (id INTEGER PRIMARY KEY, body TEXT NOT NULL)")) {
    state.SkipWithError("bare database");
    return;
  }
  auto& conn = till.conn();
  const auto& ctx = till.ctx();
  Clock::duration order_time{}, bare_time{};
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    json::Value payload = *json::parse(R"({"local_id":")" + id +
                                       R"(","ops":[{"op":"header","notes":"table by the window )" +
                                       std::to_string(n) + R"("}]})");
    auto t0 = Clock::now();
    {
      auto tx = pos_core::db::Tx::begin(conn);
      auto applied = tx ? orders::apply(conn, ctx, "update", payload, orders::own_origin(ctx)) : RestResult<orders::Applied>{};
      pos_core::app::EventTx events(conn, till.clock().now());
      auto queued = events.enqueue({"Order " + id, std::nullopt, "Tavelo Order", "update", id, payload});
      if (!tx || !applied || !queued || !tx->commit()) {
        state.SkipWithError("order path");
        return;
      }
    }
    auto t1 = Clock::now();
    order_time += t1 - t0;

    state.PauseTiming();
    std::string state_text = *conn.query_text("SELECT state_json FROM rest_order WHERE local_id = ?1", id).value();
    std::string event_text = pos_core::json::canonical::to_string(payload);
    state.ResumeTiming();
    auto b0 = Clock::now();
    {
      auto tx = pos_core::db::Tx::begin(*bare);
      if (!tx || !bare->execute("INSERT OR REPLACE INTO doc (id, body) VALUES (1, ?1)", state_text) ||
          !bare->execute("INSERT INTO event (body) VALUES (?1)", event_text) || !tx->commit()) {
        state.SkipWithError("bare path");
        return;
      }
    }
    bare_time += Clock::now() - b0;
  }
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(n); };
  state.counters["order_us"] = us(order_time);
  state.counters["bare_us"] = us(bare_time);
  state.counters["ratio"] = us(order_time) / us(bare_time);
}
BENCHMARK(BM_UpdateAndStore100)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
