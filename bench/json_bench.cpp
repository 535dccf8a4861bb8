// JSON parsing and canonical writing against nlohmann-json on the same text:
// about 1 MiB of records shaped like the server's pulled pages. Compare the
// ns per iteration of each pair (target: ours within 1.5x).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "pos_core/json/canonical.hpp"
#include "pos_core/json/value.hpp"

namespace {

// Built on the first call and then returned by reference, so the benchmarks read identical bytes.
// They fetch it before their loops, which keeps the building out of the timings.
const std::string& server_page() {
  static const std::string text = [] {
    std::string s = R"({"message":{"entity":"Item","cursor":"2026-12-01 10:00:00.000000","records":[)";
    // The size is checked before each record, so the text passes 1 MiB by less than one record
    // plus the closing brackets.
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += fmt::format(
          R"({{"name":"ITEM-{0:06}","item_code":"ITEM-{0:06}","item_name":"Chicken shawarma plate {0}",)"
          R"("item_name_ar":"\u0634\u0627\u0648\u0631\u0645\u0627 {0}","item_group":"Mains","stock_uom":"Nos",)"
          R"("disabled":0,"is_stock_item":1,"has_batch_no":{1},"standard_rate":{2}.{3:02},)"
          R"("valuation_rate":"{4}.125","modified":"2026-11-30 18:{5:02}:00.123456",)"
          R"("barcodes":[{{"barcode":"62{0:011}","uom":"Nos"}}],)"
          R"("uoms":[{{"uom":"Nos","conversion_factor":1}},{{"uom":"Box","conversion_factor":12.5}}],)"
          R"("taxes":[],"description":"Grilled chicken, garlic sauce, pickles \"house\" style\n"}})",
          i, i % 2, 10 + i % 90, i % 100, 3 + i % 7, i % 60);
    }
    s += "]}}";
    return s;
  }();
  return text;
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& text = server_page();
  for (auto _ : state) {
    auto v = pos_core::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseOursRaw(benchmark::State& state) {
  const std::string& text = server_page();
  for (auto _ : state) {
    // The loop differs from BM_ParseOurs only in the mode, so the gap between the two is the
    // mode's effect.
    auto v = pos_core::json::parse(text, pos_core::json::ParseMode::Raw);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = server_page();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CanonicalOurs(benchmark::State& state) {
  // Parsed once outside the loop, so only the writing is timed.
  auto v = pos_core::json::parse(server_page());
  for (auto _ : state) {
    // A fresh string each time, as dump() also returns a new one; reusing the buffer would spare
    // this side the allocations.
    std::string out;
    pos_core::json::canonical::write_value(*v, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_DumpNlohmann(benchmark::State& state) {
  auto v = nlohmann::json::parse(server_page());
  for (auto _ : state) {
    // Without an indent argument dump() writes compact text, with no line breaks or padding to
    // inflate the work.
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOursRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
