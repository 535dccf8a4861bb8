// Loading the cached POS profile from the database and building the pricing
// configuration of one sale from it, which nearly every till operation does
// first. Target: BM_LoadProfileAndPrice under 1 ms for a realistic outlet
// (argument 0: 2 default tax rows, 6 payment methods, 12 item tax
// templates); argument 1 is a large outlet (200 tax rows, 50 payment
// methods, 60 item tax templates) for headroom.
//
// Baselines in the same run: BM_SelectBootstrapText (the bare SQLite read of
// the same cached text, which every load includes) and BM_PriceFromLoaded
// (the pricing configuration alone, from a profile already in memory). The
// ratios show what reading the bootstrap records costs on top of SQLite, and
// what caching a loaded profile between operations would save.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace {

using pos_core::repo::profile::Profile;

using tavelo_testing::BootstrapSize;

// A realistic outlet and a large one.
const BootstrapSize kSizes[] = {
    {.taxes = 2, .payment_methods = 6, .item_templates = 12, .item_template_rows = 2},
    {.taxes = 200, .payment_methods = 50, .item_templates = 60, .item_template_rows = 2},
};

// A migrated database in a temporary folder with the bootstrap of `size`
// cached, or an error text.
struct Fixture {
  std::unique_ptr<tavelo_testing::TestDb> db;
  std::string text;
  std::string error;
};

Fixture fixture(const BootstrapSize& size) {
  Fixture f;
  f.db = std::make_unique<tavelo_testing::TestDb>();
  f.text = tavelo_testing::sample_bootstrap(size);
  auto raw = pos_core::json::parse(f.text);
  if (!raw) {
    f.error = "fixture is not JSON: " + raw.error().message;
    return f;
  }
  auto b = pos_core::erp::wire::read_bootstrap(*raw);
  if (!b) {
    f.error = "fixture does not read: " + b.error();
    return f;
  }
  auto saved = pos_core::repo::profile::save(f.db->conn(), *b, *raw, f.db->clock().now());
  if (!saved) f.error = "fixture not saved: " + saved.error().message;
  return f;
}

void BM_SelectBootstrapText(benchmark::State& state) {
  Fixture f = fixture(kSizes[state.range(0)]);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto text = f.db->conn().query_text("SELECT bootstrap_json FROM profile_cache WHERE id = 1");
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(f.text.size());
}

void BM_LoadProfileAndPrice(benchmark::State& state) {
  Fixture f = fixture(kSizes[state.range(0)]);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto p = pos_core::repo::profile::load(f.db->conn());
    if (!p || !p->has_value()) {
      state.SkipWithError("profile did not load");
      return;
    }
    const Profile& profile = **p;
    auto config = profile.pricing_with(profile.tax_template_or_default(std::nullopt).rules);
    benchmark::DoNotOptimize(config);
  }
  state.counters["bytes"] = static_cast<double>(f.text.size());
}

void BM_PriceFromLoaded(benchmark::State& state) {
  Fixture f = fixture(kSizes[state.range(0)]);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  auto p = pos_core::repo::profile::load(f.db->conn());
  if (!p || !p->has_value()) {
    state.SkipWithError("profile did not load");
    return;
  }
  const Profile& profile = **p;
  for (auto _ : state) {
    auto config = profile.pricing_with(profile.tax_template_or_default(std::nullopt).rules);
    benchmark::DoNotOptimize(config);
  }
}

}  // namespace

BENCHMARK(BM_SelectBootstrapText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProfileAndPrice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriceFromLoaded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
