// Finding a 200-line sale of this till by its number and planning the return
// of every line, on a till holding 5,000 stored invoices and 50 earlier
// returns against that sale.
//
// Each iteration runs PosApp::find_invoice_for_return (the look-up by number
// in any case, the resolution of the 200 lines with their returned
// quantities, the view) and then the credit quote of a return of one unit of
// each line (returns::plan_return and the split, one database step). The
// till has no server connection, so nothing waits on the network.
// Counters: find_p99_ms, plan_p99_ms and total_p99_ms (target: total p99
// under 20 ms), and the medians.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "tavelo_testing/sale_app.hpp"
#include "tavelo_testing/sample_invoice.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 5000;
constexpr std::uint32_t kLines = 200;
constexpr int kEarlierReturns = 50;
constexpr std::string_view kSale = "0190a1b2-c3d4-7e5f-8a9b-ffffffffffff";

repo::invoice::NewInvoiceItem line(std::uint32_t no, const Decimal& qty) {
  repo::invoice::NewInvoiceItem it;
  it.line_no = no;
  it.item_code = fmt::format("ITEM-{:03}", no % 40);
  it.item_name = "Item";
  it.uom = "Nos";
  it.qty = qty;
  it.conversion_factor = Decimal(1);
  it.price_list_rate = it.rate = Decimal(7);
  it.amount = it.net_amount = qty * it.rate;
  return it;
}

struct Till {
  tavelo_testing::SaleApp till;
  bool ok = false;

  static tavelo_testing::SaleAppOptions unstarted() {
    tavelo_testing::SaleAppOptions o;
    o.start = false;
    return o;
  }

  Till() : till(unstarted()) {
    auto& conn = till.conn();
    const auto now = till.clock().now();
    if (!conn.exec("BEGIN IMMEDIATE")) return;
    for (int n = 0; n < kStored; ++n) {
      auto inv = tavelo_testing::sample_sale(fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", n),
                                             fmt::format("T1-{:06}", n + 1));
      if (!repo::invoice::insert(conn, inv, now)) return;
    }
    auto sale = tavelo_testing::sample_sale(kSale, "T1-900000");
    sale.items.clear();
    for (std::uint32_t i = 1; i <= kLines; ++i) sale.items.push_back(line(i, Decimal(5)));
    if (!repo::invoice::insert(conn, sale, now)) return;
    for (int r = 0; r < kEarlierReturns; ++r) {
      auto ret = tavelo_testing::sample_sale(fmt::format("0190a1b2-c3d4-7e5f-8a9c-{:012}", r),
                                             fmt::format("T1-{:06}", 800000 + r));
      ret.is_return = true;
      ret.return_against_local_id = std::string(kSale);
      ret.items.clear();
      for (std::uint32_t k = 0; k < 4; ++k) {
        auto it = line(k + 1, Decimal(-1));
        it.against_line_no = static_cast<std::uint32_t>((r * 4 + k) % kLines + 1);
        ret.items.push_back(it);
      }
      if (!repo::invoice::insert(conn, ret, now)) return;
    }
    if (!conn.exec("COMMIT") || !conn.exec("ANALYZE")) return;
    till.start_app();
    till.app().set_transport(nullptr);
    ok = true;
  }
};

double pct_ms(std::vector<Clock::duration> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
  return std::chrono::duration<double, std::milli>(v[i]).count();
}

void BM_FindAndPlanReturn(benchmark::State& state) {
  static Till* t = new Till();
  if (!t->ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  service::returns::ReturnInput input;
  input.source_local_id = std::string(kSale);
  for (std::uint32_t i = 1; i <= kLines; ++i) input.lines.push_back({i, "1"});
  std::vector<Clock::duration> finds, plans, totals;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto found = t->till.app().find_invoice_for_return("t1-900000");
    const auto t1 = Clock::now();
    if (!found || found->lines.size() != kLines) {
      state.SkipWithError(found ? "lines" : found.error().message.c_str());
      return;
    }
    auto quoted = t->till.app().with_db(
        [&](db::Connection& conn) { return app::PosApp::quote_return_credit(conn, input, std::nullopt); });
    const auto t2 = Clock::now();
    if (!quoted) {
      state.SkipWithError(quoted.error().message.c_str());
      return;
    }
    finds.push_back(t1 - t0);
    plans.push_back(t2 - t1);
    totals.push_back(t2 - t0);
  }
  state.counters["find_p50_ms"] = pct_ms(finds, 0.5);
  state.counters["find_p99_ms"] = pct_ms(finds, 0.99);
  state.counters["plan_p50_ms"] = pct_ms(plans, 0.5);
  state.counters["plan_p99_ms"] = pct_ms(plans, 0.99);
  state.counters["total_p99_ms"] = pct_ms(totals, 0.99);
}
BENCHMARK(BM_FindAndPlanReturn)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
