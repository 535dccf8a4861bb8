// The outlet views a screen reads on its start, over an outlet of 2,000
// items (each with a price and a barcode), 60 tables and 300 modifiers.
//
// BM_OutletSnapshot: `Restaurant::outlet_snapshot` (target: under 20 ms).
// BM_OutletVersion: `Restaurant::outlet_version` as screens ask it, nothing
// written in between (target: under 0.2 ms); BM_OutletVersionComputed: the
// version computed afresh, as after a write, with the counter "ratio"
// against a bare "SELECT count(*), max(updated_at)" of the item table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "restaurant_testing/outlet.hpp"
#include "restaurant_core/views/outlet.hpp"
#include "restaurant_testing/service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

restaurant_testing::Service& outlet() {
  static restaurant_testing::Service* s = [] {
    auto* service = new restaurant_testing::Service(R"({"enabled":true})");
    std::string sql = "BEGIN;";
    for (int i = 0; i < 2000; ++i) {
      sql += fmt::format(
          "INSERT INTO item (item_code, item_name, item_group, stock_uom, updated_at) "
          "VALUES ('ITEM-{0:04}', 'Menu item {0}', 'Mains', 'Nos', '2026-01-01');"
          "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
          "VALUES ('P-{0}', 'ITEM-{0:04}', 'Nos', {1}, 'SAR', '2026-01-01');"
          "INSERT INTO item_barcode (barcode, item_code) VALUES ('62{0:08}', 'ITEM-{0:04}');",
          i, 500 + i);
    }
    sql += "COMMIT;";
    service->exec(sql);
    (void)service->restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      const auto now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
      for (int i = 4; i <= 60; ++i)
        restaurant_testing::add_master(conn, "restaurant_table",
                                       fmt::format(R"({{"name":"T{}","seats":4,"active":1}})", i), now);
      for (int i = 0; i < 300; ++i)
        restaurant_testing::add_master(
            conn, "item_modifier",
            fmt::format(R"({{"name":"MOD-{0}","modifier_name":"Extra {0}","price":"1.50","group":"G{1}"}})", i, i % 20),
            now);
      return {};
    });
    return service;
  }();
  return *s;
}

void BM_OutletSnapshot(benchmark::State& state) {
  auto& r = outlet().restaurant();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto snap = r.outlet_snapshot();
    if (!snap) {
      state.SkipWithError(snap.error().message.c_str());
      return;
    }
    bytes = snap->find("items")->as_array().size();
    benchmark::DoNotOptimize(snap);
  }
  state.counters["items"] = static_cast<double>(bytes);
}

// The version as a screen asks it: nothing written since the last ask.
void BM_OutletVersion(benchmark::State& state) {
  auto& r = outlet().restaurant();
  for (auto _ : state) {
    auto v = r.outlet_version();
    if (!v) {
      state.SkipWithError(v.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(v);
  }
}

// The version computed afresh (after any write), with "ratio" against one
// bare "SELECT count(*), max(updated_at) FROM item" in the same run.
void BM_OutletVersionComputed(benchmark::State& state) {
  auto& r = outlet().restaurant();
  Clock::duration version_time{}, bare_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto v = r.db([](pos_core::db::Connection& conn) { return restaurant_core::views::outlet_version(conn); });
    auto t1 = Clock::now();
    auto bare = r.app().with_db(
        [](pos_core::db::Connection& conn) { return conn.query_text("SELECT count(*), max(updated_at) FROM item"); });
    auto t2 = Clock::now();
    if (!v || !bare) {
      state.SkipWithError("version");
      return;
    }
    version_time += t1 - t0;
    bare_time += t2 - t1;
    benchmark::DoNotOptimize(v);
  }
  state.counters["ratio"] = static_cast<double>(version_time.count()) / static_cast<double>(bare_time.count());
}

BENCHMARK(BM_OutletSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutletVersion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutletVersionComputed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
