// The kitchen print queue at work.
//
// BM_RetryPass200: one retry pass over 200 kept slips whose printer refuses
// connections (nothing listens at 10.77.0.3:9100 inside the namespace made
// for the run: scripts/in-test-netns build/bench/kitchen_queue_bench). Each
// row is claimed, read again, its order read, its print context built, its
// slip planned and laid out, the refused connection made and the failure
// settled; the pass ends with the queue view of the 200 rows. Target: under
// 2 s a pass, at most 10 ms a row (counter row_ms; send_row_ms is the
// connector's share). The split per row comes from the step benchmarks
// below, each over the same order and print context: BM_OrderRead,
// BM_PrintCtx, BM_Layout (one slip), BM_Settle (one failed attempt).
//
// BM_KitchenQueue500: the kitchen queue view over 500 rows of 50 orders,
// each row reading its order once. Target: under 100 ms (counter p50_ms).
// It needs no network and runs anywhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kitchen_net.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"

namespace {

namespace json = pos_core::json;
namespace printing = restaurant_core::printing;
namespace service = restaurant_core::service;
using Clock = std::chrono::steady_clock;
using pos_core::db::Connection;

using kitchen_bench::in_test_namespace;
using kitchen_bench::TimedConnector;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void exec(restaurant_testing::KitchenTill& till, const std::string& sql) {
  auto r = till.restaurant().db([&](Connection& c) -> restaurant_core::RestResult<void> {
    TRY(c.execute(sql));
    return {};
  });
  if (!r) throw std::runtime_error(r.error().message);
}

// Orders O-1 ... O-<orders> fired with kotMode "manual" (nothing printed),
// and `per_order` kept slips of each order's ticket for the Grill, whose
// route points at a port nobody listens on.
struct Queue {
  std::shared_ptr<TimedConnector> timed = std::make_shared<TimedConnector>();
  restaurant_testing::KitchenTill till{timed};
  Queue(int orders, int per_order) {
    till.recorder()->keep_jobs(false);
    till.add_route(R"({"name":"Grill","connection":"network","host":"10.77.0.3","port":9100,"active":1,)"
                   R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD","COLA","LEMON"]})");
    till.set_print_options(R"({"kotMode":"manual"})");
    std::string rows;
    for (int o = 1; o <= orders; ++o) {
      const std::string id = "O-" + std::to_string(o);
      auto fired = till.fire(restaurant_testing::ten_lines_order(id, false));
      if (!fired) throw std::runtime_error(fired.error().message);
      const std::string kot = fired->order.kots.at(0).local_id;
      for (int k = 0; k < per_order; ++k) {
        if (!rows.empty()) rows += ",";
        rows += fmt::format("('{}', 'ticket', 'p{:03}', '{}', 'Grill', '[\"L1\",\"L2\",\"L3\"]', 1, "
                            "'Printer Grill: no answer', 'no_answer', '{:06}', '{:06}')",
                            kot, k, id, o * 1000 + k, o * 1000 + k);
      }
    }
    exec(till, "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, printer, lines_json, "
               "attempts, last_error, reason, created_at, updated_at) VALUES " + rows);
  }
  service::Restaurant& r() { return till.restaurant(); }
};

void BM_RetryPass200(benchmark::State& state) {
  if (!in_test_namespace()) {
    state.SkipWithError("run through scripts/in-test-netns");
    return;
  }
  Queue q(20, 10);
  std::vector<double> totals, sends;
  for (auto _ : state) {
    q.timed->spent = {};
    const auto t0 = Clock::now();
    auto after = q.r().retry_kot_prints();
    const auto took = Clock::now() - t0;
    if (!after || after->size() != 200 || after->front().reason != "no_answer") {
      state.SkipWithError(after ? "the pass did not keep the 200 rows" : after.error().message.c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    totals.push_back(ms(took));
    sends.push_back(ms(q.timed->spent));
  }
  state.counters["pass_ms"] = median(totals);
  state.counters["row_ms"] = median(totals) / 200;
  state.counters["send_row_ms"] = median(sends) / 200;
}

// The steps of one row, over O-1 of the same queue.
struct Steps {
  Queue q{1, 1};
  restaurant_core::record::OrderRecord order = *q.r().get_order_local("O-1");
};

void BM_OrderRead(benchmark::State& state) {
  Steps s;
  for (auto _ : state) benchmark::DoNotOptimize(s.q.r().get_order_local("O-1"));
}

void BM_PrintCtx(benchmark::State& state) {
  Steps s;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        s.q.r().db([&](Connection& c) { return service::load_print_ctx(c, s.q.r().clock(), s.order); }));
}

void BM_Layout(benchmark::State& state) {
  Steps s;
  auto ctx = s.q.r().db([&](Connection& c) { return service::load_print_ctx(c, s.q.r().clock(), s.order); });
  const auto& ticket = s.order.kots.at(0);
  const auto* station = service::slips::station_of(ctx->stations, ticket);
  const auto raster = s.q.r().fonts().raster();
  const auto env = service::slips::slip_env(s.order, *ctx, *station, raster ? &*raster : nullptr);
  const std::vector<std::string> lines = {"L1", "L2", "L3"};
  for (auto _ : state) {
    printing::KotJobInput in;
    in.item_names = ctx->item_names;
    in.second_language = env.names;
    in.fonts = env.raster;
    in.station_name = env.station_name;
    in.slip = printing::SlipTarget{std::nullopt, lines, "Grill", ctx->printed_at, false, env.rtl};
    benchmark::DoNotOptimize(printing::kot_job(pos_core::escpos::preset_80(), s.order, ticket, in));
  }
}

void BM_Settle(benchmark::State& state) {
  Steps s;
  auto rows = s.q.r().db([](Connection& c) { return restaurant_core::kot_queue::list(c); });
  const auto row = rows->at(0);
  const service::kitchen_print::Outcome failed =
      service::kitchen_print::Failed{"Printer Grill: no answer", "no_answer"};
  for (auto _ : state) s.q.r().settle(row, failed);
}

void BM_KitchenQueue500(benchmark::State& state) {
  Queue q(50, 10);
  std::vector<double> took;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto view = q.r().kitchen_queue();
    const auto d = Clock::now() - t0;
    if (!view || view->jobs.size() != 500 || !view->jobs.back().printed_no) {
      state.SkipWithError("the view did not show the 500 rows with their orders");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(d).count());
    took.push_back(ms(d));
  }
  state.counters["p50_ms"] = median(took);
}

BENCHMARK(BM_RetryPass200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OrderRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintCtx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Settle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitchenQueue500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
