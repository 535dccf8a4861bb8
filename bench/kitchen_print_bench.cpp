// A kitchen ticket from the fire to the last byte on the printers' sockets,
// run inside a network namespace made for the run (scripts/in-test-netns
// build/bench/kitchen_print_bench): a 10-line order with Arabic second-
// language names on every line, fired through the restaurant service as the
// command does, its one ticket split over two routed printers (fake
// printers at 10.77.0.2:9100 and :9101): the fire's transaction with the
// print context, the commit, two slips laid out, two sends, the dispatch
// rows and the "kot_printed" change. Targets: p50 under 10 ms, p99 under
// 40 ms (counters p50_ms, p99_ms).
//
// The split: Fire/KotOff is the same fire with kotMode "off" (the
// transaction and commit alone, the baseline); Layout lays the two slips out
// from the same print context; send_ms is the time inside the connector.
// Bookkeeping is what remains of the total.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitchen_net.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/fake_printer.hpp"

namespace {

namespace json = pos_core::json;
namespace printing = restaurant_core::printing;
using Clock = std::chrono::steady_clock;

using kitchen_bench::in_test_namespace;
using kitchen_bench::TimedConnector;

std::unique_ptr<tavelo_testing::FakePrinter> printer_at(std::uint16_t port) {
  tavelo_testing::FakePrinterOptions o;
  o.bind_v4 = "10.77.0.2";
  o.port = port;
  return tavelo_testing::FakePrinter::start(o);
}

struct Bench {
  std::unique_ptr<tavelo_testing::FakePrinter> grill = printer_at(9100), bar = printer_at(9101);
  std::shared_ptr<TimedConnector> timed = std::make_shared<TimedConnector>();
  restaurant_testing::KitchenTill till{timed};
  Bench() {
    till.recorder()->keep_jobs(false);
    till.add_route(R"({"name":"Grill","connection":"network","host":"10.77.0.2","port":9100,"active":1,)"
                   R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD"]})");
    till.add_route(R"({"name":"Bar","connection":"network","host":"10.77.0.2","port":9101,"active":1,)"
                   R"("sort_order":2,"items":["COLA","LEMON"]})");
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void fire_bench(benchmark::State& state, std::string_view mode) {
  if (!in_test_namespace()) {
    state.SkipWithError("run through scripts/in-test-netns");
    return;
  }
  Bench b;
  b.till.set_print_options(std::string(R"({"kotMode":")") + std::string(mode) + "\"}");
  std::vector<double> totals, sends;
  int n = 0;
  for (auto _ : state) {
    const std::string id = "O-" + std::to_string(++n);
    auto created = restaurant_core::service::order_create(b.till.restaurant(), *json::parse(restaurant_testing::ten_lines_order(id, false)));
    if (!created) {
      state.SkipWithError(created.error().message.c_str());
      return;
    }
    json::Value fire = json::Value::object();
    fire.push_member("local_id", id);
    b.timed->spent = {};
    const auto t0 = Clock::now();
    auto fired = restaurant_core::service::order_fire(b.till.restaurant(), std::move(fire));
    const auto took = Clock::now() - t0;
    if (!fired || (mode == "auto" && (fired->printed.size() != 1 || !fired->printed[0].ok))) {
      state.SkipWithError("the fire did not print");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    totals.push_back(ms(took));
    sends.push_back(ms(b.timed->spent));
  }
  state.counters["p50_ms"] = percentile(totals, 0.50);
  state.counters["p99_ms"] = percentile(totals, 0.99);
  state.counters["send_p50_ms"] = percentile(sends, 0.50);
}

void BM_FireTwoRoutedPrinters(benchmark::State& state) { fire_bench(state, "auto"); }
void BM_FireKotOff(benchmark::State& state) { fire_bench(state, "off"); }

// The two slips of the same ticket laid out from its print context.
void BM_LayoutTwoSlips(benchmark::State& state) {
  if (!in_test_namespace()) {
    state.SkipWithError("run through scripts/in-test-netns");
    return;
  }
  Bench b;
  b.till.set_print_options(R"({"kotMode":"manual"})");
  auto fired = b.till.fire(restaurant_testing::ten_lines_order());
  if (!fired) {
    state.SkipWithError(fired.error().message.c_str());
    return;
  }
  const auto& order = fired->order;
  auto ctx = b.till.restaurant().db([&](pos_core::db::Connection& c) {
    return restaurant_core::service::load_print_ctx(c, b.till.restaurant().clock(), order);
  });
  const auto& ticket = order.kots.at(0);
  const auto* station = restaurant_core::service::slips::station_of(ctx->stations, ticket);
  const auto plans = restaurant_core::service::slips::plan_slips(order.lines, ticket, *ctx, *station, std::nullopt, false);
  const auto raster = b.till.restaurant().fonts().raster();
  const auto env = restaurant_core::service::slips::slip_env(order, *ctx, *station, raster ? &*raster : nullptr);
  std::vector<double> took;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const auto& plan : plans) {
      printing::KotJobInput in;
      in.item_names = ctx->item_names;
      in.second_language = env.names;
      in.fonts = env.raster;
      in.station_name = env.station_name;
      in.slip = printing::SlipTarget{plan.route ? plan.route->printer_name_ar : std::nullopt, plan.lines,
                                     plan.printer_name, ctx->printed_at, false, env.rtl};
      auto job = printing::kot_job(pos_core::escpos::preset_80(), order, ticket, in);
      benchmark::DoNotOptimize(job);
    }
    took.push_back(ms(Clock::now() - t0));
  }
  state.counters["p50_ms"] = percentile(took, 0.50);
  state.counters["slips"] = static_cast<double>(plans.size());
}

BENCHMARK(BM_FireTwoRoutedPrinters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_FireKotOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LayoutTwoSlips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
