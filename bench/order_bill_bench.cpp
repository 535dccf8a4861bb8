// Bill quote speed.
//
// BM_QuoteBillByItem: `Restaurant::compute_bill_as` (what `quote_bill`
// runs) for a 60-line table order split by item into 6 bills, 10 of its
// dishes shared by two or three bills: the bill context, the parts with
// their shares, one pricing of each bill's cart through the sales pricing,
// the view. BM_QuoteBillBySeat: the same order split by seat over its 12
// seats. Both against the baseline of one pricing of the whole order as a
// single cart (`quote_cart_with`) in the same run. Counters: p50 / p99 in
// ms of the bill and the baseline, and their ratio (target: each bill under
// 5 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;

constexpr int kLines = 60;

using bench::percentile;
using bench::timed_ms;

std::string order_payload() {
  std::string s = R"({"local_id":"O-1","table":"T1","covers":12,"items":[)";
  for (int i = 0; i < kLines; ++i) {
    if (i) s += ',';
    s += R"({"line_id":"L)" + std::to_string(100 + i) + R"(","item_code":"ITEM-)" + std::to_string(i % 20) +
         R"(","qty":"2","rate":"12.50","uom":"Portion","seat":)" + std::to_string(i % 12 + 1) +
         R"(,"modifiers":[{"group":"Extras","option":"Cheese","price_delta":"1.50"}]})";
  }
  return s + "]}";
}

std::string request_json(std::string_view split) {
  return R"({"orderLocalId":"O-1","split":)" + std::string(split) + R"(,"serviceCharge":true})";
}

std::string item_split() {
  std::string assign, shares;
  for (int i = 0; i < kLines; ++i) {
    if (i) assign += ',';
    assign += R"("L)" + std::to_string(100 + i) + R"(":)" + std::to_string(i % 6);
  }
  for (int i = 0; i < 10; ++i) {
    if (i) shares += ',';
    shares += R"("L)" + std::to_string(100 + i * 6) + R"(":)" + (i % 2 ? "[0,3,5]" : "[1,2]");
  }
  return R"({"mode":"item","bills":6,"assign":{)" + assign + R"(},"shares":{)" + shares + "}}";
}

void quote_bill(benchmark::State& state, const std::string& split) {
  restaurant_testing::Service s(R"({"enabled":1,"service_charge":{"percent":"10","item":"SC"}})");
  for (int i = 0; i <= 20; ++i) {
    const std::string code = i == 20 ? "SC" : "ITEM-" + std::to_string(i);
    s.exec(restaurant_testing::catalogue_item_sql(code, std::nullopt) +
           "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('" + code + "', 'Portion', '1')");
  }
  auto& r = s.restaurant();
  auto created = restaurant_core::service::order_create(r, *json::parse(order_payload()));
  if (!created) return state.SkipWithError(("create: " + created.error().message).c_str());
  auto request = json::read<restaurant_core::bill::BillRequest>(*json::parse(request_json(split)));
  if (!request) return state.SkipWithError(("request: " + request.error()).c_str());

  // The baseline: the whole order as one cart.
  pos_core::types::CartInput whole;
  for (const auto& line : created->lines) {
    pos_core::types::CartLineInput l;
    l.item_code = line.item_code;
    l.qty = "2";
    l.uom = "Portion";
    l.rate = "14";
    l.discount_percentage = "0";
    l.fixed_rate = true;
    whole.lines.push_back(std::move(l));
  }
  std::vector<double> bill, baseline;
  for (auto _ : state) {
    bool ok = true;
    bill.push_back(timed_ms([&] { ok = r.compute_bill_as(*request, true).has_value(); }));
    if (!ok) return state.SkipWithError("bill failed");
    state.PauseTiming();
    baseline.push_back(timed_ms([&] {
      (void)r.db([&](pos_core::db::Connection& conn) -> restaurant_core::RestResult<bool> {
        return pos_core::service::sales::quote_cart_with(conn, r.clock(), whole, std::nullopt, {}).has_value();
      });
    }));
    state.ResumeTiming();
  }
  auto parts = r.compute_bill_as(*request, true);
  state.counters["parts"] = static_cast<double>(parts ? parts->first.parts.size() : 0);
  state.counters["bill_p50_ms"] = percentile(bill, 0.5);
  state.counters["bill_p99_ms"] = percentile(bill, 0.99);
  state.counters["one_cart_p50_ms"] = percentile(baseline, 0.5);
  state.counters["ratio_p50"] = percentile(bill, 0.5) / std::max(percentile(baseline, 0.5), 1e-9);
}

void BM_QuoteBillByItem(benchmark::State& state) { quote_bill(state, item_split()); }
void BM_QuoteBillBySeat(benchmark::State& state) { quote_bill(state, R"({"mode":"seat"})"); }

BENCHMARK(BM_QuoteBillByItem)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_QuoteBillBySeat)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
