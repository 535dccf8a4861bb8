// Quoting a cart through the whole pricing pipeline on a real database: a
// 200-line cart against 50 enabled pricing rules (item, item group, brand
// and transaction levels; targets under 2 ms) and a 20-line cart with no
// rules (under 0.2 ms). BM_RuleMatching200 runs only the engine's matching
// of the same 200 lines against the same rules, already loaded: its time
// over BM_Quote200Lines50Rules is the share of rule matching in the quote.
// BM_Quote200Lines45LineRules (no transaction rule, so no bill discount to
// spread) and BM_Quote200LinesNoRules split the rest. The quotes report
// "p50_us" and "p99_us" (the targets are on the middle quote).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "pos_core/promotions/engine.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "pos_core/service/sales/promotions.hpp"
#include "tavelo_testing/sales_till.hpp"
#include "timing.hpp"

namespace {

namespace sales = pos_core::service::sales;
using pos_core::service::approvals::Approval;
using pos_core::types::CartInput;

constexpr int kItems = 200;

void catalogue(tavelo_testing::SalesTill& till) {
  till.group("All Item Groups", std::nullopt);
  for (int g = 0; g < 10; ++g) till.group(fmt::format("Group {}", g), "All Item Groups");
  for (int i = 0; i < kItems; ++i) {
    tavelo_testing::TestItem item(fmt::format("ITEM-{:03}", i), fmt::format("{}.{:02}", 5 + i % 40, i % 100));
    item.group = fmt::format("Group {}", i % 10);
    item.brand = fmt::format("Brand {}", i % 5);
    till.item(item);
  }
}

// 50 enabled rules: 20 on item codes, 15 on groups, 10 on brands, 5 on the
// sale; a few allow several rules, a few give free items.
void rules(tavelo_testing::SalesTill& till, bool sale_rules = true) {
  for (int r = 0; r < 20; ++r) {
    const std::string items = fmt::format(R"('[{{"item_code":"ITEM-{:03}"}},{{"item_code":"ITEM-{:03}"}}]')", r * 7 % kItems,
                                          (r * 7 + 1) % kItems);
    if (r % 5 == 4)
      till.rule(fmt::format("ITEM-FREE-{}", r), "items_json, price_or_product_discount, same_item, min_qty",
                items + ", 'Product', 1, '2'");
    else
      till.rule(fmt::format("ITEM-{}", r), "items_json, rate_or_discount, discount_percentage, priority, apply_multiple_pricing_rules",
                fmt::format("{}, 'Discount Percentage', '{}', {}, {}", items, 5 + r, r % 3, r % 2));
  }
  for (int r = 0; r < 15; ++r)
    till.rule(fmt::format("GROUP-{}", r), "apply_on, item_groups_json, rate_or_discount, discount_amount_minor, min_qty",
              fmt::format(R"('Item Group', '["Group {}"]', 'Discount Amount', {}, '{}')", r % 10, 10 + r, r % 3));
  for (int r = 0; r < 10; ++r)
    till.rule(fmt::format("BRAND-{}", r), "apply_on, brands_json, rate_or_discount, discount_percentage, is_cumulative",
              fmt::format(R"('Brand', '["Brand {}"]', 'Discount Percentage', '{}', 1)", r % 5, 2 + r));
  for (int r = 0; r < (sale_rules ? 5 : 0); ++r)
    till.rule(fmt::format("SALE-{}", r), "apply_on, rate_or_discount, discount_percentage, min_amt_minor",
              fmt::format("'Transaction', 'Discount Percentage', '{}', {}", 1 + r, r * 10000));
}

CartInput cart_of(int lines) {
  CartInput cart;
  for (int i = 0; i < lines; ++i)
    cart.lines.push_back(tavelo_testing::cart_line(fmt::format("ITEM-{:03}", (i * 13) % kItems), std::to_string(1 + i % 4)));
  return cart;
}

// Counters: "p50_us" and "p99_us", the middle and 99th-percentile quote.
void quote(benchmark::State& state, tavelo_testing::SalesTill& till, const CartInput& cart) {
  const std::vector<Approval> none;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = sales::quote_cart_with(till.conn(), till.clock(), cart, std::nullopt, none);
    if (!out || !out->sellable) std::abort();
    benchmark::DoNotOptimize(out);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["p50_us"] = bench::percentile(us, 0.5);
  state.counters["p99_us"] = bench::percentile(us, 0.99);
}

void BM_Quote200Lines50Rules(benchmark::State& state) {
  tavelo_testing::SalesTill till;
  catalogue(till);
  rules(till);
  quote(state, till, cart_of(200));
}
BENCHMARK(BM_Quote200Lines50Rules)->Unit(benchmark::kMicrosecond);

// The same without the five transaction rules: no bill discount to spread.
void BM_Quote200Lines45LineRules(benchmark::State& state) {
  tavelo_testing::SalesTill till;
  catalogue(till);
  rules(till, false);
  quote(state, till, cart_of(200));
}
BENCHMARK(BM_Quote200Lines45LineRules)->Unit(benchmark::kMicrosecond);

void BM_Quote200LinesNoRules(benchmark::State& state) {
  tavelo_testing::SalesTill till;
  catalogue(till);
  quote(state, till, cart_of(200));
}
BENCHMARK(BM_Quote200LinesNoRules)->Unit(benchmark::kMicrosecond);

void BM_Quote20LinesNoRules(benchmark::State& state) {
  tavelo_testing::SalesTill till;
  catalogue(till);
  quote(state, till, cart_of(20));
}
BENCHMARK(BM_Quote20LinesNoRules)->Unit(benchmark::kMicrosecond);

void BM_RuleMatching200(benchmark::State& state) {
  tavelo_testing::SalesTill till;
  catalogue(till);
  rules(till);
  auto loaded = sales::load_promotions(till.conn(), till.profile(), till.today(), {});
  if (!loaded || !*loaded) std::abort();
  std::vector<pos_core::promotions::CartLine> lines;
  for (int i = 0; i < 200; ++i) {
    pos_core::promotions::CartLine l;
    const int item = (i * 13) % kItems;
    l.item_code = fmt::format("ITEM-{:03}", item);
    l.uom = "Nos";
    l.item_group = fmt::format("Group {}", item % 10);
    l.brand = fmt::format("Brand {}", item % 5);
    l.uom_factors = {{"Nos", pos_core::Decimal(1)}};
    l.conversion_factor = pos_core::Decimal(1);
    l.qty = pos_core::Decimal(1 + i % 4);
    l.rate = pos_core::Decimal(10);
    lines.push_back(std::move(l));
  }
  const pos_core::promotions::Engine engine(**loaded);
  for (auto _ : state) {
    std::size_t applied = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) applied += engine.applied(i, lines).size();
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_RuleMatching200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
