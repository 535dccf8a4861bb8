// Decimal arithmetic: ns per multiply, divide, round and text round trip, and
// one sale line priced the way the tax arithmetic does it (price x qty,
// rounded, tax-inclusive net by division, added tax). The baseline is a
// 128-bit integer multiply-and-divide of the same magnitudes in the same run;
// the line itself should stay under 1 us.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"

namespace {

using pos_core::Decimal;

Decimal dec(const char* text) { return *Decimal::from_text(text); }

const std::array<Decimal, 4> kPrices = {dec("12.50"), dec("0.995"), dec("1249.99"), dec("7")};
const std::array<Decimal, 4> kQtys = {dec("3"), dec("1.250"), dec("0.5"), dec("12")};

void BM_Baseline_Int128MulDiv(benchmark::State& state) {
  unsigned __int128 a = 1250, b = 3, d = 115;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    unsigned __int128 p = a * b * 100 / d;
    benchmark::DoNotOptimize(p);
  }
}

void BM_Multiply(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    Decimal p = kPrices[i & 3] * kQtys[(i >> 2) & 3];
    benchmark::DoNotOptimize(p);
    ++i;
  }
}

void BM_MultiplyWide(benchmark::State& state) {
  const Decimal a = dec("1.2345678901234567890123456789");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal p = a * a;
    benchmark::DoNotOptimize(p);
  }
}

void BM_DivideInexact(benchmark::State& state) {
  const Decimal rate = dec("1.15");
  std::size_t i = 0;
  for (auto _ : state) {
    Decimal q = kPrices[i & 3] / rate;
    benchmark::DoNotOptimize(q);
    ++i;
  }
}

void BM_DivideExact(benchmark::State& state) {
  const Decimal hundred = 100;
  const Decimal rate = dec("15");
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate);
    Decimal q = rate / hundred;
    benchmark::DoNotOptimize(q);
  }
}

void BM_RoundHalfEven(benchmark::State& state) {
  const Decimal v = dec("8.695652173913043478260869565");
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    Decimal r = pos_core::money::round(v, 2);
    benchmark::DoNotOptimize(r);
  }
}

void BM_TextRoundTrip(benchmark::State& state) {
  const Decimal v = dec("-12345.6789");
  for (auto _ : state) {
    std::string t = v.to_string();
    auto back = Decimal::from_text(t);
    benchmark::DoNotOptimize(back);
  }
}

// One line: rate = price rounded; amount = qty x rate rounded; net = amount /
// (1 + 15/100) rounded; tax entry = net x 15 / 100; added tax 5% rounded.
void BM_SaleLine(benchmark::State& state) {
  const Decimal included = 15, added = 5, one = 1, hundred = 100;
  std::size_t i = 0;
  for (auto _ : state) {
    const Decimal& price = kPrices[i & 3];
    const Decimal& qty = kQtys[(i >> 2) & 3];
    const Decimal rate = pos_core::money::round(price, 2);
    const Decimal amount = pos_core::money::round(qty * rate, 2);
    const Decimal net = pos_core::money::round(amount / (one + included / hundred), 2);
    const Decimal tax_included = net * included / hundred;
    const Decimal tax_added = pos_core::money::round(net * added / hundred, 2);
    const Decimal tax_amount = (amount - net) + tax_added;
    benchmark::DoNotOptimize(tax_included);
    benchmark::DoNotOptimize(tax_amount);
    ++i;
  }
}

}  // namespace

BENCHMARK(BM_Baseline_Int128MulDiv);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_MultiplyWide);
BENCHMARK(BM_DivideInexact);
BENCHMARK(BM_DivideExact);
BENCHMARK(BM_RoundHalfEven);
BENCHMARK(BM_TextRoundTrip);
BENCHMARK(BM_SaleLine);
BENCHMARK_MAIN();
