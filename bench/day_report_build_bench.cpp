// The Z report of a busy day built from the till's database: one closed
// shift of 5,000 invoices with 6 lines each (30,000 lines), a tax row and a
// payment per invoice, each invoice linked to its order (target under
// 100 ms). Before the runs the query plans of the builder's per-invoice
// statements are printed on standard error (the results stay alone on
// standard output), so that a lost index shows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <fmt/format.h>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/shift.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_testing/day_sales.hpp"
#include "restaurant_testing/outlet.hpp"

namespace {

namespace rt = restaurant_testing;

constexpr int kInvoices = 5000;
constexpr int kLines = 6;

void seed_day(pos_core::db::Connection& conn) {
  (void)conn.exec("BEGIN");
  rt::add_shift(conn, "S1", "2026-01-05T03:00:00Z", std::string("2026-01-06T01:00:00Z"));
  for (int i = 0; i < kInvoices; ++i) {
    rt::StoredSale s;
    s.local_id = fmt::format("INV-{:05}", i);
    s.posting_time = fmt::format("{:02}:{:02}:00", 6 + i / 300, (i / 5) % 60);
    s.is_return = i % 50 == 49;
    const int sign = s.is_return ? -1 : 1;
    for (int l = 0; l < kLines; ++l)
      s.lines.push_back({fmt::format("ITEM-{:03}", (i + l * 7) % 150), sign < 0 ? "-1" : "1", 1000, 1000, sign * 1000,
                         "0", std::string("صنف")});
    s.net_minor = s.rounded_total_minor = sign * 1000 * kLines;
    s.taxes = {{"VAT 15%", sign * 900}};
    s.payments = {{i % 3 == 0 ? "Mode 1" : "Mode 0", s.rounded_total_minor}};
    s.order_local_id = fmt::format("ORD-{:05}", i);
    rt::add_order(conn, *s.order_local_id, i % 4 == 0 ? "takeaway" : "dine_in", "pos",
                  i % 10 == 0 ? std::optional<std::string>("Jahez") : std::nullopt);
    rt::add_sale(conn, s);
  }
  (void)conn.exec("COMMIT");
}

void print_plans(pos_core::db::Connection& conn) {
  const char* statements[] = {
      "SELECT local_id FROM sales_invoice WHERE shift_local_id = ?1 AND sync_state != 'refused' "
      "ORDER BY created_at, offline_number",
      "SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = ?1",
      "SELECT DISTINCT mode_of_payment FROM sales_invoice_payment WHERE invoice_local_id = ?1 ORDER BY idx",
      "SELECT description, tax_amount_minor FROM sales_invoice_tax WHERE invoice_local_id = ?1 ORDER BY idx",
      "SELECT item_code FROM sales_invoice_item WHERE invoice_local_id = ?1 ORDER BY line_no",
      "SELECT state_json FROM rest_order WHERE local_id = ?1",
      "SELECT detail_json, actor FROM audit_event WHERE event_type = ?1 AND created_at >= ?2 "
      "AND (?3 IS NULL OR created_at <= ?3) ORDER BY created_at",
      "SELECT detail_json FROM audit_event WHERE event_type = ?1 AND entity_id = ?2 ORDER BY created_at DESC LIMIT 1",
  };
  for (const char* sql : statements) {
    std::fprintf(stderr, "plan of: %s\n", sql);
    auto st = conn.prepare_uncached(std::string("EXPLAIN QUERY PLAN ") + sql);
    if (!st) continue;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      std::fprintf(stderr, "    %s\n", st->text(3).c_str());
    }
  }
}

void BM_ZReportOfABusyDay(benchmark::State& state) {
  rt::RestaurantDb db;
  rt::seed_outlet(db.conn(), db.clock().now(),
                  *pos_core::json::parse(R"({"business_day_start":"06:00","service_provider_mode":"Mode 2"})"));
  seed_day(db.conn());
  print_plans(db.conn());
  auto profile = **pos_core::repo::profile::load(db.conn());
  auto shift = rt::shift_view("S1", "2026-01-05T03:00:00Z", std::string("2026-01-06T01:00:00Z"));
  const bool snapshot = state.range(0) != 0;
  for (auto _ : state) {
    if (snapshot) (void)db.conn().exec("BEGIN");
    auto r = restaurant_core::day_report::build(db.conn(), "Counter 1", "T1", profile, db.clock(), shift);
    if (snapshot) (void)db.conn().exec("COMMIT");
    if (!r || r->bills != kInvoices - kInvoices / 50) state.SkipWithError("the report is wrong");
    benchmark::DoNotOptimize(r);
  }
}
// Argument 1: inside one read transaction (one snapshot, one file lock).
BENCHMARK(BM_ZReportOfABusyDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The shift's own figures alone (payments per mode), which the report reads
// from the core.
void BM_ShiftActivityOfABusyDay(benchmark::State& state) {
  rt::RestaurantDb db;
  rt::seed_outlet(db.conn(), db.clock().now(), pos_core::json::Value());
  seed_day(db.conn());
  for (auto _ : state) benchmark::DoNotOptimize(pos_core::repo::shift::activity(db.conn(), "S1"));
}
BENCHMARK(BM_ShiftActivityOfABusyDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
