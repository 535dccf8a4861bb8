// The sale arithmetic on bills of 10, 100 and 300 lines with an included and
// an added tax and an item tax template. Spreading a bill discount prices the
// whole bill at most 165 times (once, then four rounds of one check and up to
// forty trials), so compare BM_Spread/N against BM_Calculate/N of the same N:
// the ratio must stay at or below 165, and per line a calculate should cost
// a few microseconds at most.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pos_core/domain/pricing.hpp"

namespace {

using pos_core::Decimal;
using pos_core::domain::LineInput;
using pos_core::domain::PartQuantities;
using pos_core::domain::PricingConfig;
using pos_core::domain::TaxRule;

Decimal dec(std::string_view text) { return Decimal::from_text(text).value(); }

PricingConfig config() {
  PricingConfig c;
  c.rules = {TaxRule{"VAT - T", "VAT 15%", dec("15"), true}, TaxRule{"SVC - T", "Service 10%", dec("10"), false}};
  c.item_templates["Zero VAT"]["VAT - T"] = Decimal(0);
  c.smallest_fraction = dec("0.05");
  c.precision = 2;
  return c;
}

std::vector<LineInput> bill(int n) {
  std::vector<LineInput> lines;
  for (int i = 0; i < n; ++i) {
    LineInput l;
    l.qty = Decimal(1 + i % 3);
    l.price = Decimal::from_minor(350 + (i * 137) % 4000, 2);
    if (i % 5 == 0) l.discount_percent = Decimal(10);
    if (i % 7 == 0) l.item_tax_template = "Zero VAT";
    lines.push_back(std::move(l));
  }
  return lines;
}

void BM_Calculate(benchmark::State& state) {
  const PricingConfig c = config();
  const std::vector<LineInput> lines = bill(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto calc = c.calculate(lines);
    benchmark::DoNotOptimize(calc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CalculateSplit(benchmark::State& state) {
  const PricingConfig c = config();
  const std::vector<LineInput> lines = bill(static_cast<int>(state.range(0)));
  PartQuantities parts(lines.size());
  for (std::size_t i = 0; i < lines.size(); i += 4) parts[i] = {dec("0.5"), lines[i].qty - dec("0.5")};
  for (auto _ : state) {
    auto calc = c.calculate_split(lines, parts);
    benchmark::DoNotOptimize(calc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Spread(benchmark::State& state) {
  const PricingConfig c = config();
  const std::vector<LineInput> lines = bill(static_cast<int>(state.range(0)));
  // An odd amount so that rounding leaves work for the fine adjustment.
  const Decimal discount = c.calculate(lines).totals.rounded_total / Decimal(7);
  const Decimal d = discount.round_dp(2);
  for (auto _ : state) {
    auto rates = c.spread_bill_discount_split(lines, {}, d);
    benchmark::DoNotOptimize(rates);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Calculate)->Arg(10)->Arg(100)->Arg(300);
BENCHMARK(BM_CalculateSplit)->Arg(10)->Arg(100)->Arg(300);
BENCHMARK(BM_Spread)->Arg(10)->Arg(100)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
