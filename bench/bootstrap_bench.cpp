// Reading a bootstrap of realistic size from its cached text: 200 default tax
// rows, 20 item tax templates, 50 payment methods, with a company, a profile
// holding tax templates and scale rules, terminals, denominations, phone codes
// and approvals. Target: BM_ReadBootstrapText under 2 ms per read.
// BM_ParseRawOnly is the baseline in the same run (the raw-mode parse of the
// same text, which the read includes), so the ratio shows what the record
// readers add on top of parsing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace {

// 200 tax rows, 20 item tax templates and 50 payment methods.
const std::string& bootstrap_text() {
  static const std::string text = tavelo_testing::sample_bootstrap(
      {.taxes = 200, .tax_templates = 5, .payment_methods = 50, .item_templates = 20, .item_template_rows = 5,
       .phone_codes = 30});
  return text;
}

void BM_ParseRawOnly(benchmark::State& state) {
  const std::string& text = bootstrap_text();
  for (auto _ : state) {
    auto v = pos_core::json::parse(text, pos_core::json::ParseMode::Raw);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadBootstrapText(benchmark::State& state) {
  const std::string& text = bootstrap_text();
  {
    // The fixture must read, or the numbers mean nothing.
    auto check = pos_core::erp::wire::read_bootstrap_text(text);
    if (!check || check->taxes.size() != 200 || check->item_tax_templates.size() != 20 ||
        check->payment_methods.size() != 50) {
      static std::string why;
      why = check ? "bootstrap fixture read with the wrong sizes" : check.error();
      state.SkipWithError(why.c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto b = pos_core::erp::wire::read_bootstrap_text(text);
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_ParseRawOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBootstrapText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
