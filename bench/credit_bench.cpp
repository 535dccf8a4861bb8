// A House Account customer with 1,000 cached open bills, 200 sales and
// returns of this till on account and 50 payments on account not sent yet.
//
// BM_CreditAccountOffline: the account screen's figures offline as the
// account command reads them: the standing from the cache
// (service::credit::credit_view_of) and the open bills
// (service::open_bills::work over the cached list with every correction);
// counters "account" for both and "work" for open_bills::work alone
// (target: the account under 15 ms).
// BM_ReceivePayment: one payment on account ticking 100 of the bills
// (service::receipts::receive_payment: checks, plan, row, event, audit,
// commit, view), a new request id each time (target: p50 under 30 ms).
// Counters: min / median / max in ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/repo/device.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/receive_payment.hpp"
#include "sample_stats.hpp"
#include "tavelo_testing/credit_rows.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

constexpr int kBills = 1000;
constexpr int kOwnSales = 200;
constexpr int kUnsent = 50;
constexpr int kTicked = 100;

bool seed(tavelo_testing::CreditRows& rows) {
  auto& conn = rows.conn();
  const auto now = rows.now();
  if (!repo::device::save_connection(conn, "https://erp.example.com", "cashier@example.com", "15.0", false, false,
                                     now) ||
      !repo::device::save_registration(conn, {"DEV-1", "A1", "Main POS", "T1-"}, "Till 1", now))
    return false;
  tavelo_testing::cache_profile(conn, now, 2, [](json::Value& raw) {
    raw.set("credit", *json::parse(R"({"enabled":1})"));
    raw.set("features", *json::parse(R"({"credit_settle_invoices":1})"));
  });
  rows.exec("BEGIN");
  rows.listed_head(kBills * 10000, std::chrono::seconds(60));
  for (int i = 0; i < kBills; ++i) rows.listed_bill(fmt::format("SINV-{:04}", i), fmt::format("SINV-{:04}", i),
                                                    std::nullopt, 10000);
  for (int i = 0; i < kOwnSales; ++i)
    rows.sale(fmt::format("own-{}", i), 500, i % 3 ? "queued" : "synced", i % 10 == 9, std::nullopt, std::nullopt,
              i % 10 == 9 ? std::optional<std::string>(fmt::format("own-{}", i - 1)) : std::nullopt);
  for (int i = 0; i < kUnsent; ++i) rows.receipt(fmt::format("r-{}", i), 700, i % 2 == 0);
  rows.exec("COMMIT");
  return true;
}

void BM_CreditAccountOffline(benchmark::State& state) {
  tavelo_testing::CreditRows rows;
  if (!seed(rows)) {
    state.SkipWithError("seeding");
    return;
  }
  rows.cached(kBills * 10000, 2000000000, std::chrono::seconds(60));
  bench::Samples account_times, work_times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto view = service::credit::credit_view_of(rows.conn(), rows.keys(), 2, rows.now(), std::nullopt);
    const auto t1 = Clock::now();
    auto open = service::open_bills::work(rows.conn(), rows.keys(), 2, std::nullopt, false);
    const auto t2 = Clock::now();
    if (!view || !open) state.SkipWithError("reading the account");
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(open);
    account_times.add(t2 - t0);
    work_times.add(t2 - t1);
  }
  account_times.report(state, "account", "ms", 1e3);
  work_times.report(state, "work", "ms", 1e3);
}
BENCHMARK(BM_CreditAccountOffline)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ReceivePayment(benchmark::State& state) {
  tavelo_testing::CreditRows rows;
  if (!seed(rows)) {
    state.SkipWithError("seeding");
    return;
  }
  types::ReceiptInput in;
  in.customer_key = "CUST-1";
  in.mode_of_payment = "Mode 0";
  in.amount = "5000";
  in.advance_confirmed = true;
  for (int i = 0; i < kTicked; ++i) in.invoices.push_back(fmt::format("SINV-{:04}", i * 7));
  bench::Samples times;
  int n = 0;
  for (auto _ : state) {
    in.client_ref = fmt::format("bench-{}", n++);
    const auto t0 = Clock::now();
    auto received = service::receipts::receive_payment(rows.conn(), in, std::nullopt,
                                                       service::shifts::ShiftRule::AutoOpen, rows.clock());
    const auto t1 = Clock::now();
    if (!received) state.SkipWithError(received.error().message.c_str());
    times.add(t1 - t0);
  }
  times.report(state, "receive", "ms", 1e3);
}
BENCHMARK(BM_ReceivePayment)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
