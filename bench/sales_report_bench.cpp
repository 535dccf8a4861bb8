// The date-range sales report over a quarter of a busy till: 150,000 bills
// (one in fifty a return) spread over 92 business dates, three lines and one
// or two payments each, two thirds of them settled from 6,000 stored orders
// of four channels, and 2,000 void audit rows. Target: the whole 92-day
// report under 1.5 s; beside it, the two ways of reading the invoices' rows
// over shorter ranges. The plans SQLite picks for the report's statements are
// printed once before the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "restaurant_core/day/business_day.hpp"
#include "restaurant_testing/sales_rows.hpp"

namespace {

using namespace restaurant_core;
using restaurant_testing::LineRow;
using restaurant_testing::SaleRow;
using restaurant_testing::SalesRows;

constexpr int kInvoices = 150'000;
constexpr int kDays = 92;
constexpr int kOrders = 6'000;

void print_plans(pos_core::db::Connection& conn) {
  const char* statements[] = {
      "SELECT local_id FROM sales_invoice WHERE posting_date >= '2025-01-01' AND posting_date <= '2025-04-03' AND "
      "sync_state != 'refused' ORDER BY posting_date, posting_time, created_at, offline_number",
      "SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = 'X'",
      "SELECT mode_of_payment, amount_minor FROM sales_invoice_payment WHERE invoice_local_id = 'X' ORDER BY idx",
      "SELECT item_code FROM sales_invoice_item WHERE invoice_local_id = 'X' ORDER BY line_no",
      "SELECT item_group FROM item WHERE item_code = 'X'",
      "SELECT state_json FROM rest_order WHERE local_id = 'X'",
      "SELECT detail_json, created_at FROM audit_event WHERE event_type = 'order_voided' AND created_at >= "
      "'2024-12-31' AND created_at < '2025-04-04'",
  };
  for (const char* sql : statements) {
    auto st = conn.prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
    if (!st) continue;
    std::fprintf(stderr, "%s\n", sql);
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      std::fprintf(stderr, "  -> %s\n", st->text(3).c_str());
    }
  }
}

SalesRows& quarter() {
  // A static (not leaked) so that its temporary folder goes at exit.
  static SalesRows seeded(
      R"({"business_day_start":"06:00","service_charge":{"item":"SVC"},"service_provider_mode":"Provider"})");
  static SalesRows* rows = [] {
    auto* r = &seeded;
    if (!r->conn().exec("BEGIN")) std::abort();
    const char* types[] = {"dine_in", "takeaway", "delivery", "dine_in"};
    for (int i = 0; i < 60; ++i) r->item(fmt::format("ITEM-{}", i), fmt::format("Group {}", i % 8));
    for (int g = 0; g < 8; ++g) r->group(fmt::format("Group {}", g), "مجموعة");
    const auto first = date::sys_days(date::year{2025} / 1 / 1);
    for (int i = 0; i < kInvoices; ++i) {
      const auto day = date::year_month_day(first + date::days(i % kDays));
      const int minute = (i / kDays) % 1080;  // 06:00 to 23:59
      SaleRow s;
      s.id = fmt::format("INV-{:06}", i);
      s.date = business_day::date_text(day);
      s.time = fmt::format("{:02}:{:02}:00", 6 + minute / 60, minute % 60);
      s.is_return = i % 50 == 49;
      s.total = s.is_return ? -2300 : 2300;
      s.net = s.is_return ? -2000 : 2000;
      s.tax = s.is_return ? -300 : 300;
      s.cashier = i % 3 ? "amal" : "omar";
      r->sale(s);
      const std::int64_t sign = s.is_return ? -1 : 1;
      r->line(s.id, {.code = fmt::format("ITEM-{}", i % 60), .qty = "2", .list_rate = 500, .rate = 450,
                     .amount = sign * 900, .discount = "10"});
      r->line(s.id, {.code = fmt::format("ITEM-{}", (i + 7) % 60), .qty = "1", .list_rate = 1100, .rate = 1100,
                     .amount = sign * 1100});
      r->line(s.id, {.code = "SVC", .qty = "1", .rate = 300, .amount = sign * 300});
      if (i % 4 == 3) {
        r->pay(s.id, "Provider", s.total);
      } else {
        r->pay(s.id, "Cash", s.total - sign * 1000);
        r->pay(s.id, "Card", sign * 1000);
      }
      if (i % 3 != 2) {
        const int o = i % kOrders;
        r->order_link(s.id, fmt::format("ORD-{}", o), types[o % 4],
                      o % 4 == 2 ? std::optional<std::string>("Talabat") : std::nullopt);
      }
    }
    for (int v = 0; v < 2000; ++v) {
      const auto day = date::year_month_day(first + date::days(v % kDays));
      r->void_row(fmt::format("{}T12:00:00.000Z", business_day::date_text(day)), R"({"lines":1,"amount":"7.50"})");
    }
    if (!r->conn().exec("COMMIT")) std::abort();
    if (!r->conn().exec("ANALYZE")) std::abort();
    // SALES_BENCH_CACHE_KIB: a larger page cache than SQLite's 2 MiB default.
    if (const char* kib = std::getenv("SALES_BENCH_CACHE_KIB"); kib && *kib)
      if (!r->conn().exec(fmt::format("PRAGMA cache_size = -{}", kib))) std::abort();
    // SALES_BENCH_MMAP_MIB: the file read through a memory map of that size.
    if (const char* mib = std::getenv("SALES_BENCH_MMAP_MIB"); mib && *mib)
      if (!r->conn().exec(fmt::format("PRAGMA mmap_size = {}", std::strtoll(mib, nullptr, 10) * 1048576))) std::abort();
    print_plans(r->conn());
    return r;
  }();
  return *rows;
}

// The report of the first `days` business dates, read as `reads` says.
void run_report(benchmark::State& state, int days, sales_report::Reads reads) {
  auto& rows = quarter();
  const auto first = date::year{2025} / 1 / 1;
  const auto last = date::year_month_day(date::sys_days(first) + date::days(days - 1));
  for (auto _ : state) {
    auto r = rows.build(first, last, reads);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r->total.net_total.data());
    state.counters["bills"] = r->total.bills;
  }
}

// The target: the whole quarter, read the way the till picks.
void BM_SalesReport92Days(benchmark::State& state) { run_report(state, kDays, sales_report::Reads::Auto); }

// The two ways of reading, over ranges on both sides of where the till
// switches from one to the other (a quarter of the stored invoices).
void BM_SalesReportByBill(benchmark::State& state) {
  run_report(state, static_cast<int>(state.range(0)), sales_report::Reads::ByBill);
}
void BM_SalesReportByTable(benchmark::State& state) {
  run_report(state, static_cast<int>(state.range(0)), sales_report::Reads::ByTable);
}

}  // namespace

BENCHMARK(BM_SalesReport92Days)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SalesReportByBill)->Arg(7)->Arg(23)->Arg(92)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SalesReportByTable)->Arg(7)->Arg(23)->Arg(92)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
