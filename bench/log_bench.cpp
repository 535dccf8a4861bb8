// One log line on the caller's thread, with the writer thread running.
//
// BM_LogLine: each iteration emits one info line with two fields through
// the facade into the daily file writer (formatting on this thread, the
// hand-over to the writer's queue; the writer writes the file meanwhile).
// BM_FormatOnly: the same line formatted into a string and dropped, the
// baseline of the formatting alone. Counters: "dropped" lines the full queue
// refused during the run. Target: the median of BM_LogLine under 2 us.
#include <benchmark/benchmark.h>

#include "pos_core/logging/file_writer.hpp"
#include "pos_core/logging/log.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

using namespace pos_core;

constexpr logging::Target kLog{"pos_core::bench"};

void BM_LogLine(benchmark::State& state) {
  tavelo_testing::TempDir dir;
  const clock::SystemClock clock;
  auto writer = logging::FileWriter::open(dir.path(), clock);
  if (!writer) {
    state.SkipWithError("log file");
    return;
  }
  logging::Sink* before = logging::set_sink(writer.get());
  logging::set_level(logging::Level::Info);
  std::int64_t i = 0;
  for (auto _ : state) {
    kLog.info("applied pulled page", {logging::text("entity", "item"), logging::num("records", ++i)});
  }
  logging::set_sink(before);
  logging::set_level(logging::Level::Off);
  writer->flush(std::chrono::seconds(30));
  state.counters["dropped"] = static_cast<double>(writer->dropped());
}
BENCHMARK(BM_LogLine)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);

void BM_FormatOnly(benchmark::State& state) {
  const clock::SystemClock clock;
  std::int64_t i = 0;
  for (auto _ : state) {
    auto line = logging::format_line(clock.now(), logging::Level::Info, "pos_core::bench", "applied pulled page",
                                     {logging::text("entity", "item"), logging::num("records", ++i)});
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatOnly)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
