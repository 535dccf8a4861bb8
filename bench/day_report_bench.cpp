// The day's Z report as a printed document: the report of a busy day (5,000
// bills, 150 item rows with Arabic names, 8 modes of payment, 6 service
// providers, 20 expenses), bilingual, at 576 dots. Whole: day_report_doc and
// render_all together (target under 80 ms); Layout: the document alone;
// Render: render_all of the finished document (code-page text, the Arabic
// lines shaped and drawn).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/report_docs.hpp"
#include "tavelo_testing/print_sample.hpp"

namespace {

using namespace restaurant_core;

// Fills the names in both languages, so that the document has Arabic as well as Latin text to lay
// out.
pos_core::types::CompanyView company() {
  pos_core::types::CompanyView c;
  c.name = c.company_name = "Tavelo Cafe";
  c.company_name_ar = "مقهى تافيلو";
  c.tax_name = "VAT";
  c.tax_name_ar = "ضريبة القيمة المضافة";
  return c;
}

// Nothing here is calculated: the totals are literals chosen to agree with each other, and a
// change to one figure must be carried by hand to those that depend on it.
day_report::DayReport busy_day() {
  day_report::DayReport r;
  r.kind = "Z";
  r.shift_number = "1";
  r.business_date_from = r.business_date_to = "2025-03-01";
  r.business_day_start = "06:00";
  r.opened_at = "2025-03-01 06:00";
  r.closed_at = "2025-03-02 02:00";
  r.printed_at = "2025-03-02 02:01";
  r.profile_name = "Riyadh Main";
  r.device_short = "T1";
  r.closed_by = "أمل رحمن";
  r.currency = "SAR";
  r.taxed = true;
  r.bills = 5000;
  r.discounts = "1250.00";
  r.service_charge = "800.00";
  r.tips = "320.00";
  r.net_sales = "100000.00";
  r.tax_rows = {{"VAT 15%", "15000.00"}};
  r.rounding = "0.35";
  // Net sales, tax and rounding together: 100000.00 + 15000.00 + 0.35. The net total below takes
  // off the refunds: 115000.35 - 480.00 = 114520.35.
  r.sales_total = "115000.35";
  r.refunds_count = 12;
  r.refunds_total = "480.00";
  r.net_total = "114520.35";
  // Each mode gets an eighth of the net total, 114520.35 / 8 = 14315.04375, written as 14315.04.
  // Adding a mode changes every share, and with it cash_sales and expected_cash.
  const char* modes[] = {"Cash", "Card", "Mada", "Apple Pay", "STC Pay", "Voucher", "House Account", "Bank"};
  for (const char* m : modes) {
    r.payments.push_back({m, "14315.04"});
    r.expected.push_back({m, "14315.04"});
  }
  const char* providers[] = {"Talabat", "HungerStation", "Jahez", "Mrsool", "ToYou", "Careem"};
  for (const char* p : providers) r.provider_sales.push_back({p, "طلبات", 120, "3600.00", "540.00"});
  // Six providers with 120 bills of 3600.00 in all each: 6 x 120 = 720 and 6 x 3600.00 = 21600.00.
  // The delivery channel below repeats both figures.
  r.provider_sales_bills = 720;
  r.provider_sales_total = "21600.00";
  // The channels split the whole day: 3000 + 1280 + 720 = 5000 bills, and 69000.00 + 24400.35 +
  // 21600.00 = 115000.35, the sales total.
  r.channels = {{"dine_in", std::nullopt, 3000, "69000.00"}, {"takeaway", std::nullopt, 1280, "24400.35"},
                {"delivery", std::string("Talabat"), 720, "21600.00"}};
  r.item_sales_shown = true;
  // Five Arabic names are used in turn, 30 rows each. Quantities run from 10 to 159 and amounts
  // from 100.50 to 1143.50, so the width of the figures varies down the column.
  const char* names[] = {"شاورما دجاج", "صحن فلافل", "ليمون بالنعناع", "قهوة بالحليب", "كنافة نابلسية"};
  for (int i = 0; i < 150; ++i)
    r.items.push_back({fmt::format("Menu item number {}", i), std::string(names[i % 5]), fmt::format("{}", 10 + i),
                       fmt::format("{}.50", 100 + 7 * i)});
  r.cash_mode = "Cash";
  r.opening_float = "500.00";
  r.cash_sales = "14315.04";
  // Odd i pays in cash and even i by card, ten of each, so every mode comes to 10 x 45.00 =
  // 450.00.
  for (int i = 0; i < 20; ++i)
    r.expenses.push_back({fmt::format("EXP-{}", i + 1), std::string("Al Noor Trading"), std::nullopt, "Food",
                          i % 2 ? "Cash" : "Card", "45.00"});
  r.expenses_by_mode = {{"Cash", "450.00"}, {"Card", "450.00"}};
  r.expenses_total = "900.00";
  r.cash_expenses = "450.00";
  // Float plus cash sales less cash expenses: 500.00 + 14315.04 - 450.00.
  r.expected_cash = "14365.04";
  r.voids_count = 30;
  r.voids_amount = "612.00";
  r.overrides = {{"hold_bill", 4}, {"void_approval", 9}};
  return r;
}

// The report and the company are made before the loop. The document is built anew in each
// iteration, so layout and rendering are both in the time.
void BM_ZReportWhole(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  const auto report = busy_day();
  const auto c = company();
  for (auto _ : state) {
    auto job = printing::doc::render_all(pos_core::escpos::preset_80(), {printing::day_report_doc(report, c)}, &raster);
    if (!job) state.SkipWithError(job.error().message.c_str());
    benchmark::DoNotOptimize(job->data());
  }
}

void BM_ZReportLayout(benchmark::State& state) {
  const auto report = busy_day();
  const auto c = company();
  for (auto _ : state) {
    auto d = printing::day_report_doc(report, c);
    // Marks the result as used, so that the compiler cannot drop the layout as work without
    // effect.
    benchmark::DoNotOptimize(d.blocks.data());
  }
}

void BM_ZReportRender(benchmark::State& state) {
  const auto& raster = tavelo_testing::print_raster();
  // Laid out once, before the loop, which leaves rendering alone in the time.
  const std::vector<printing::doc::Doc> docs = {printing::day_report_doc(busy_day(), company())};
  // Reported next to the time, so a slower render can be told from a document that has grown.
  state.counters["blocks"] = static_cast<double>(docs.front().blocks.size());
  for (auto _ : state) {
    auto job = printing::doc::render_all(pos_core::escpos::preset_80(), docs, &raster);
    if (!job) state.SkipWithError(job.error().message.c_str());
    benchmark::DoNotOptimize(job->data());
  }
}

}  // namespace

BENCHMARK(BM_ZReportWhole)->Unit(benchmark::kMillisecond);
// Shown in microseconds, unlike the two others: divide by 1000 before comparing it with them.
BENCHMARK(BM_ZReportLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZReportRender)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
