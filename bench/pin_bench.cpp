// One cashier's PIN check at the calibrated iteration count, measured against
// a bare PBKDF2 derivation of the same count in the same run.
//
// BM_PinCheckCalibrated: one iteration is PosApp::check_pin of the right PIN
// for a cashier whose stored hash is sealed at the calibrated count (the
// first check upgrades the server's hash before timing starts). Counters:
// "rounds" the calibrated count, "check_ms" one check, "bare_ms" one bare
// derivation, "ratio" check over bare, "mutex_held_max_ms" the longest time
// one database step of the checks held the connection's mutex (PBKDF2 runs
// outside it; PosApp::take_longest_db_hold). Targets: a check of 50 to
// 250 ms; the mutex held under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/pin.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_app.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_PinCheckCalibrated(benchmark::State& state) {
  tavelo_testing::AppFixture f;
  f.extensions().pin_hashing = staff::pin::PinHashing::calibrated();
  tavelo_testing::add_cashier(f.conn(), {"sara", "Sara", "482913", {}});
  auto started = f.start();
  if (!started) {
    state.SkipWithError("application");
    return;
  }
  auto app = *started;
  const std::uint32_t rounds = staff::pin::PinRounds::rounds();
  // The first right PIN moves the server's hash to the calibrated count.
  if (!app->check_pin("sara", "482913", app::kUnlockFailed)) {
    state.SkipWithError("first check");
    return;
  }
  auto stored = f.conn().query_text("SELECT pin_hash FROM cashier WHERE user = 'sara'");
  auto parsed = stored && *stored ? staff::pin::StoredPin::parse(**stored) : std::nullopt;
  if (!parsed || parsed->hash.rounds != rounds) {
    state.SkipWithError("hash not upgraded");
    return;
  }

  Clock::duration check_time{}, bare_time{};
  (void)app->take_longest_db_hold();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = app->check_pin("sara", "482913", app::kUnlockFailed);
    const auto t1 = Clock::now();
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(parsed->hash.derive("482913", 32));
    const auto t2 = Clock::now();
    check_time += t1 - t0;
    bare_time += t2 - t1;
  }
  const auto held = app->take_longest_db_hold();
  const double n = static_cast<double>(state.iterations());
  state.counters["rounds"] = rounds;
  state.counters["check_ms"] = ms(check_time) / n;
  state.counters["bare_ms"] = ms(bare_time) / n;
  state.counters["ratio"] = ms(check_time) / ms(bare_time);
  state.counters["mutex_held_max_ms"] = ms(held);
}
BENCHMARK(BM_PinCheckCalibrated)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
