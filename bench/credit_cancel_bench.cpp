// House Account speed on a started restaurant service (real database in a
// temporary directory, a fake ESC/POS printer on loopback as bill printer).
//
// BM_CancelSixtyLineBill: `cancel_credit_bill` of a 60-line House Account
// bill, offline: the plan, the whole return priced and stored with its
// document, the answer kept and the slip sent to the printer (target: p50
// under 60 ms). The bill, its sale and the manager's approval are made
// outside the timed part.
// BM_CreditBillsFourHundred: `credit_bills` of a customer with 200 own sales
// on account and 200 cached open bills (target: under 20 ms).
// Counters: p50 / p99 in ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/credit/bills.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
using bench::percentile;
using bench::timed_ms;
using restaurant_core::service::Restaurant;

// Stops the program on text that does not parse, so callers can use the result unchecked and a
// typo in a JSON literal cannot pass as a slow or failed benchmark.
json::Value record(const std::string& text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return std::move(*v);
}

// The till both benchmarks start from. Members are built in the order written and destroyed in
// reverse, so the printer is already running when the constructor body asks for its port, and it
// goes away before the service does.
struct CreditTill {
  restaurant_testing::Service s;
  std::unique_ptr<tavelo_testing::FakePrinter> paper = tavelo_testing::FakePrinter::start();

  CreditTill() {
    s.exec(restaurant_testing::catalogue_item_sql("BURGER", "500"));
    s.exec(restaurant_testing::house_account_customer_sql());
    auto ready = r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      // With "return" under "required", a cancellation has to bring an approval, and the approver
      // must hold the Manager role. That is why two cashiers follow: sara, who sells, has the
      // Cashier role alone, while omar can approve. His user and PIN are repeated in
      // BM_CancelSixtyLineBill and must stay the same there.
      restaurant_testing::edit_bootstrap(c, s.clock().now(),
                                         {{"features", R"({"restaurant_credit":true})"},
                                          {"credit", R"({"enabled":true})"},
                                          {"approvals", R"({"approver_roles":["Manager"],"required":["return"]})"}});
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"omar", "Omar", "1357", {"Manager"}});
      return {};
    });
    if (!ready) std::abort();
    // Comes after the direct database writes and before unlock, so the session is refreshed with
    // the edited settings and the new cashiers in place.
    r().app().refresh_session();
    if (!r().app().unlock("sara", "2468")) std::abort();
    s.drain();
    restaurant_core::printing::PrinterConfig p;
    p.name = "Counter";
    p.host = "127.0.0.1";
    p.port = paper->port();
    p.profile = pos_core::escpos::preset_80();
    p.receipt = true;
    if (!r().db([&](pos_core::db::Connection& c) { return restaurant_core::printing::save_printers(c, {p}); }))
      std::abort();
  }
  Restaurant& r() { return s.restaurant(); }

  // One sale of `lines` lines, 6.00 of it on Amal's account; its local id.
  std::string sale(int n, int lines) {
    // Every line has the same item but a line_id of its own (L0, L1, ...). The doubled braces are
    // fmt's escape for a single brace in the JSON.
    std::string items;
    for (int i = 0; i < lines; ++i)
      items += fmt::format(R"({}{{"line_id":"L{}","item_code":"BURGER","qty":"1","rate":"5.00"}})", i ? "," : "", i);
    // The order is named after n and the settlement below finds it by that name, so a caller
    // passes a new n for each sale on one till.
    auto made = restaurant_core::service::order_create(
        r(), record(fmt::format(R"({{"local_id":"O-{}","order_type":"takeaway","items":[{}]}})", n, items)));
    if (!made) std::abort();
    // Cash is what the account does not take, at 5.00 a line: 60 lines give 300 - 6 = 294.00, and
    // 2 lines give 4.00. One line would give -1.00, so lines must be at least 2.
    const std::string cash = fmt::format("{}.00", lines * 5 - 6);
    auto input = json::read<restaurant_core::service::SettleInput>(record(fmt::format(
        R"({{"request":{{"orderLocalId":"O-{}","split":{{"mode":"none"}}}},"partId":"all",)"
        R"("payments":[{{"modeOfPayment":"Mode 0","amount":"{}"}}],"credit":{{"customerKey":"CUST-A","amount":"6"}}}})",
        n, cash)));
    if (!input || !r().settle_bill(*input)) std::abort();
    // The newest row is the sale just settled. The is_return filter matters in the cancel
    // benchmark, where earlier iterations have stored returns in the same table.
    return s.text("SELECT local_id FROM sales_invoice WHERE is_return = 0 ORDER BY rowid DESC LIMIT 1");
  }
};

void BM_CancelSixtyLineBill(benchmark::State& state) {
  CreditTill t;
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    // Keeps the sale and the approval out of the library's own time. The p50 and p99 counters do
    // not depend on this, as they come from timed_ms around the cancel call.
    state.PauseTiming();
    const std::string id = t.sale(n, 60);
    restaurant_core::service::CreditApprovalRequest request;
    request.action = pos_core::service::approvals::ApprovalAction::Return;
    // The approval names one invoice, and bill_key below names the same id with another prefix.
    // Both are built from the id of this iteration's sale, so an approval is not carried over to
    // the next bill.
    request.subject = "invoice " + id;
    request.approver = "omar";
    request.pin = "1357";
    auto approval = restaurant_core::service::approve_credit(t.r(), request);
    if (!approval) return state.SkipWithError(("approve_credit: " + approval.error().message).c_str());
    restaurant_core::service::credit_cancel::CancelInput in;
    in.bill_key = "local:" + id;
    in.reason = "Wrong customer";
    // A new reference for each iteration (bench-0, bench-1, ...), so that no cancellation presents
    // the reference of an earlier one.
    in.client_ref = fmt::format("bench-{}", n);
    in.approvals.push_back(*approval);
    ++n;
    state.ResumeTiming();
    // The timed lambda cannot leave the benchmark itself, so it notes the error here and the check
    // after it ends the run. A cancelled bill whose slip did not print counts as a failure too,
    // since printing is part of what is measured.
    std::string failure;
    times.push_back(timed_ms([&] {
      auto v = restaurant_core::service::cancel_credit_bill(t.r(), in);
      if (!v)
        failure = v.error().message;
      else if (!v->print || !v->print->ok)
        failure = "slip not printed";
    }));
    if (!failure.empty()) return state.SkipWithError(("cancel_credit_bill: " + failure).c_str());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

void BM_CreditBillsFourHundred(benchmark::State& state) {
  CreditTill t;
  for (int i = 0; i < 200; ++i) t.sale(i, 2);
  // The cached rows are 200 bills with 600 minor units open on each, and the head row below
  // carries their sum, 200 x 600 = 120000. Change the count or the amount and the head has to
  // follow.
  std::string rows;
  for (int i = 0; i < 200; ++i)
    rows += fmt::format("{}('CUST-A', 'SINV-{}', 'SINV-{}', 'T9-{}', 'Riyadh Main', '2026-12-01', 1000, 600, 'x')",
                        i ? ", " : "", i, i, i);
  t.s.exec("INSERT INTO customer_open_invoice (customer_key, key, name, offline_number, outlet, posting_date, "
           "grand_total_minor, outstanding_minor, fetched_at) VALUES " + rows +
           "; INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
           "fetched_at) VALUES ('CUST-A', 120000, 0, 0, NULL, 'x')");
  std::vector<double> times;
  for (auto _ : state) {
    // Stays 0 both when the call fails and when the list is empty, so one check after the timing
    // covers both.
    std::size_t listed = 0;
    times.push_back(timed_ms([&] {
      if (auto v = restaurant_core::service::credit_bills(t.r(), "CUST-A")) listed = v->size();
    }));
    if (listed == 0) return state.SkipWithError("credit_bills listed nothing");
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

}  // namespace

// The count is fixed because each iteration needs a costly sale outside the timing, which the
// library would otherwise repeat until it had enough timed work. The percentiles rest on 30
// samples.
BENCHMARK(BM_CancelSixtyLineBill)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreditBillsFourHundred)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
