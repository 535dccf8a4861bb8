// Closing a cashier shift of 5,000 invoices (payments in three modes of
// payment), 200 paid-outs and 100 receipts on account.
//
// BM_CloseShift: each iteration closes the open shift through
// service::shifts::close_shift (the activity, the checks, the closing rows,
// the shift document with its store controls, the outbox row, the audit row
// and the commit, then the closed shift's view) and, on the same data,
// reads repo::shift::activity alone. Between iterations the shift is opened
// again outside the timing. Counters: both times as min / median / max in
// ms and "ratio" of the medians (targets: close under 150 ms, ratio at most
// 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/paid_out.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/shifts/close.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "sample_stats.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

constexpr int kInvoices = 5000;
constexpr int kPaidOuts = 200;
constexpr int kReceipts = 100;

Decimal D(std::string_view t) { return *Decimal::from_text(t); }

bool seed(db::Connection& conn, const clock::Clock& clock, std::string& shift_id) {
  const auto now = clock.now();
  if (!repo::device::ensure(conn, now) ||
      !repo::device::save_connection(conn, "https://erp.example.com", "cashier@example.com", "15.0", false, false,
                                     now) ||
      !repo::device::save_registration(conn, {"DEV-1", "A1", "Main POS", "T1-"}, "Till 1", now)) {
    return false;
  }
  tavelo_testing::cache_profile(conn, now, 2, [](json::Value& raw) {
    raw.set("payment_methods", *json::parse(R"([{"mode_of_payment":"Card","type":"Bank"},
        {"mode_of_payment":"Cash A","type":"Cash"},{"mode_of_payment":"Cash B","type":"Cash","default":true}])"));
  });
  auto shift = service::shifts::open_shift(conn, "500", std::string("u1"), clock);
  if (!shift) return false;
  shift_id = shift->local_id;
  auto tx = db::Tx::begin(conn);
  if (!tx) return false;
  const char* modes[] = {"Cash B", "Card", "Cash A"};
  for (int i = 0; i < kInvoices; ++i) {
    auto inv = tavelo_testing::sample_sale("inv-" + std::to_string(i), "T1-" + std::to_string(100000 + i));
    inv.shift_local_id = shift_id;
    inv.is_return = i % 50 == 0;
    const Decimal total = inv.is_return ? D("-12.50") : D("37.25");
    inv.totals.grand_total = inv.totals.rounded_total = total;
    inv.totals.total_taxes = inv.is_return ? D("-1.63") : D("4.86");
    repo::invoice::NewInvoicePayment p;
    p.mode_of_payment = modes[i % 3];
    p.amount = p.tendered = total;
    inv.payments.push_back(p);
    if (!repo::invoice::insert(conn, inv, now)) return false;
  }
  for (int i = 0; i < kPaidOuts; ++i) {
    if (!repo::paid_out::record(conn, {"po-" + std::to_string(i), shift_id, modes[i % 3 == 1 ? 0 : i % 3], D("2.5"), 2},
                                now)) {
      return false;
    }
  }
  for (int i = 0; i < kReceipts; ++i) {
    if (!conn.execute("INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, "
                      "mode_of_payment, amount_minor, currency_precision, created_at, updated_at) "
                      "VALUES (?1, ?2, 'CUST-1', 'Noor', ?3, 1000, 2, 't', 't')",
                      "rc-" + std::to_string(i), shift_id, modes[i % 3])) {
      return false;
    }
  }
  return tx->commit().has_value();
}

void BM_CloseShift(benchmark::State& state) {
  tavelo_testing::TestDb db;
  auto& conn = db.conn();
  std::string shift_id;
  if (!seed(conn, db.clock(), shift_id)) {
    state.SkipWithError("seeding the shift");
    return;
  }
  const std::vector<types::ShiftAmount> counted{{"Cash B", "60000"}, {"Card", "60000"}, {"Cash A", "60000"}};
  bench::Samples close_times, activity_times;
  for (auto _ : state) {
    state.PauseTiming();
    auto reopened = conn.execute("DELETE FROM shift_payment WHERE shift_local_id = ?1", shift_id);
    auto reset = conn.execute("UPDATE shift SET status = 'open', closed_at = NULL WHERE local_id = ?1", shift_id);
    if (!reopened || !reset) state.SkipWithError("reopening the shift");
    state.ResumeTiming();
    const auto t0 = Clock::now();
    auto closed = service::shifts::close_shift(conn, counted, std::string("counted twice"), std::string("u1"),
                                               db.clock());
    const auto t1 = Clock::now();
    auto activity = repo::shift::activity(conn, shift_id);
    const auto t2 = Clock::now();
    if (!closed || !activity) state.SkipWithError(closed ? "activity" : closed.error().message.c_str());
    benchmark::DoNotOptimize(activity);
    close_times.add(t1 - t0);
    activity_times.add(t2 - t1);
  }
  close_times.report(state, "close", "ms", 1e3);
  activity_times.report(state, "activity", "ms", 1e3);
  state.counters["ratio"] = close_times.median() / activity_times.median();
}
BENCHMARK(BM_CloseShift)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
