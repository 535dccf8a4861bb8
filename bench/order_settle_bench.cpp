// Settlement speed.
//
// BM_SettleTwentyLines: `Restaurant::settle_bill` of a 20-line order paid in
// cash with its receipt printed (rendered to ESC/POS with the drawer pulse;
// the printer connector keeps the job in memory): the checks, the bill, the
// sale with the restaurant's settlement record in its transaction, the
// receipt. Its baseline in the same run is the core's sale alone
// (`PosApp::sell`) of the same 20 lines, reported as the sale's store share
// of a settlement (target: the settlement under 15 ms).
// BM_SettleTwoHundredLines: a 200-line order's bill priced
// (`compute_bill_as`, as the bill screen shows it) and then settled without
// a receipt (target: under 40 ms).
// BM_SettleLastOfSixBills: a 20-line order split by item into six bills,
// five of them paid in cash beforehand (five invoices standing on the
// bill): its bill priced as the bill screen shows it, then the last bill
// settled without a receipt; every read of the bill goes by what stands
// paid on it (target: under 15 ms).
// Counters: p50 / p99 in ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
using bench::percentile;
using bench::timed_ms;
using restaurant_core::service::Restaurant;

std::string order_payload(int n, int lines) {
  std::string s = fmt::format(R"({{"local_id":"O-{}","order_type":"takeaway","items":[)", n);
  for (int i = 0; i < lines; ++i) {
    if (i) s += ',';
    s += fmt::format(R"({{"line_id":"L{}","item_code":"ITEM-{}","qty":"1","rate":"12.50","notes":"no onion"}})", i,
                     i % 20);
  }
  return s + "]}";
}

struct Till {
  std::shared_ptr<restaurant_testing::RecordingConnector> printed =
      std::make_shared<restaurant_testing::RecordingConnector>();
  restaurant_testing::Service s{R"({"enabled":1})", [this](restaurant_core::service::Setup& setup) {
                                  setup.connector = printed;
                                  setup.fonts = std::make_shared<restaurant_core::printing::PrintFonts>(
                                      restaurant_core::printing::PrintFonts::load_dir(TAVELO_RESOURCE_DIR));
                                }};
  Till() {
    printed->keep_jobs(false);
    for (int i = 0; i < 20; ++i) s.exec(restaurant_testing::catalogue_item_sql(fmt::format("ITEM-{}", i), "1250"));
    auto& app = s.restaurant().app();
    (void)app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      restaurant_core::printing::PrinterConfig p;
      p.name = "Counter";
      p.host = "127.0.0.1";
      p.profile = pos_core::escpos::preset_80();
      p.receipt = true;
      (void)restaurant_core::printing::save_printers(c, {p});
      return {};
    });
    app.refresh_session();
    (void)app.unlock("sara", "2468");
  }
  Restaurant& r() { return s.restaurant(); }
};

// A new order O-<n> of `lines` lines; false, the benchmark skipped, when it is refused.
bool new_order(benchmark::State& state, Till& t, int n, int lines) {
  if (restaurant_core::service::order_create(t.r(), *json::parse(order_payload(n, lines)))) return true;
  state.SkipWithError("create failed");
  return false;
}

// Pays the whole bill of O-<n> in cash, as the bill screen shows it.
restaurant_core::service::SettleInput settle_input(Restaurant& r, int n, int lines, bool receipt) {
  auto request = json::read<restaurant_core::bill::BillRequest>(
      *json::parse(fmt::format(R"({{"orderLocalId":"O-{}","split":{{"mode":"none"}}}})", n)));
  auto bill = r.compute_bill_as(*request, false);
  const std::string amount = bill ? bill->first.total : "0";
  auto in = json::read<restaurant_core::service::SettleInput>(*json::parse(fmt::format(
      R"({{"request":{{"orderLocalId":"O-{}","split":{{"mode":"none"}}}},"partId":"all",)"
      R"("payments":[{{"modeOfPayment":"Mode 0","amount":"{}"}}],"tendered":"{}","printReceipt":{}}})",
      n, amount, lines * 13, receipt ? "true" : "false")));
  return *in;
}

void BM_SettleTwentyLines(benchmark::State& state) {
  Till t;
  std::vector<double> settle, sale;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    if (!new_order(state, t, n, 20)) return;
    const auto input = settle_input(t.r(), n, 20, true);
    state.ResumeTiming();
    std::string failure;
    settle.push_back(timed_ms([&] {
      auto r = t.r().settle_bill(input);
      if (!r) failure = r.error().message;
      else if (!r->receipt || !r->receipt->ok) failure = "receipt not printed";
    }));
    if (!failure.empty()) return state.SkipWithError(("settlement: " + failure).c_str());
    bool ok = false;
    state.PauseTiming();
    pos_core::types::SaleInput same;
    for (int i = 0; i < 20; ++i) {
      pos_core::types::CartLineInput l;
      l.item_code = fmt::format("ITEM-{}", i % 20);
      l.qty = "1";
      l.rate = "12.50";
      l.fixed_rate = true;
      same.cart.lines.push_back(std::move(l));
    }
    same.payments.push_back({"Mode 0", "300.00", std::nullopt, std::nullopt});
    sale.push_back(timed_ms([&] { ok = t.r().app().sell(same, json::Value(), {}).has_value(); }));
    if (!ok) return state.SkipWithError("sale failed");
    state.ResumeTiming();
  }
  state.counters["settle_p50_ms"] = percentile(settle, 0.5);
  state.counters["settle_p99_ms"] = percentile(settle, 0.99);
  state.counters["sale_p50_ms"] = percentile(sale, 0.5);
  state.counters["sale_share_p50"] = percentile(sale, 0.5) / std::max(percentile(settle, 0.5), 1e-9);
}

void BM_SettleTwoHundredLines(benchmark::State& state) {
  Till t;
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    if (!new_order(state, t, n, 200)) return;
    const auto input = settle_input(t.r(), n, 200, false);
    state.ResumeTiming();
    std::string failure;
    times.push_back(timed_ms([&] {
      if (auto bill = t.r().compute_bill_as(input.request, false); !bill) failure = bill.error().message;
      auto r = t.r().settle_bill(input);
      if (!r) failure = r.error().message;
    }));
    if (!failure.empty()) return state.SkipWithError(("settlement: " + failure).c_str());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

// The request of O-<n> split by item into six bills, line i on bill i % 6.
std::string six_bills(int n, int lines) {
  std::string assign;
  for (int i = 0; i < lines; ++i) assign += fmt::format(R"({}"L{}":{})", i ? "," : "", i, i % 6);
  return fmt::format(R"({{"orderLocalId":"O-{}","split":{{"mode":"item","bills":6,"assign":{{{}}}}}}})", n, assign);
}

// Pays bill `part` of O-<n> split into six bills in cash; the error's text, or empty.
std::string pay_bill(Restaurant& r, int n, int lines, int part) {
  auto request = json::read<restaurant_core::bill::BillRequest>(*json::parse(six_bills(n, lines)));
  auto bill = r.compute_bill_as(*request, false);
  if (!bill) return bill.error().message;
  const std::string id = fmt::format("bill-{}", part);
  std::string amount = "0";
  for (const auto& p : bill->first.parts)
    if (p.id == id) amount = p.quote.payable;
  auto in = json::read<restaurant_core::service::SettleInput>(*json::parse(
      fmt::format(R"({{"request":{},"partId":"{}","payments":[{{"modeOfPayment":"Mode 0","amount":"{}"}}],)"
                  R"("tendered":"{}","printReceipt":false}})",
                  six_bills(n, lines), id, amount, amount)));
  auto settled = r.settle_bill(*in);
  return settled ? std::string() : settled.error().message;
}

void BM_SettleLastOfSixBills(benchmark::State& state) {
  Till t;
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    if (!new_order(state, t, n, 20)) return;
    for (int part = 1; part <= 5; ++part)
      if (auto failed = pay_bill(t.r(), n, 20, part); !failed.empty())
        return state.SkipWithError(("an earlier bill: " + failed).c_str());
    state.ResumeTiming();
    std::string failure;
    times.push_back(timed_ms([&] { failure = pay_bill(t.r(), n, 20, 6); }));
    if (!failure.empty()) return state.SkipWithError(("settlement: " + failure).c_str());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

BENCHMARK(BM_SettleTwentyLines)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_SettleTwoHundredLines)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SettleLastOfSixBills)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
