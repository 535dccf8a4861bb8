// The shell: from start to the first answered command, and one command
// through the dispatcher.
//
// BM_StartToFirstCommand: the headless core started with an empty home
// folder (no database yet, so every migration runs), timed from the spawn
// to the answer of its first command (update_status, which runs on the
// task pool) over the loopback port. BM_SpawnBaseline: /bin/true started
// and waited for, the cost of a process start alone. Target: the median of
// BM_StartToFirstCommand under 300 ms.
//
// BM_DispatcherRoundTrip: one command (log_folder) handed to the dispatcher
// and its reply received on this thread, through the task pool; counters
// give the latencies' min, median, p99 and max in microseconds.
// BM_PortRoundTrip: the same command through the headless core's port (a
// new loopback connection each time).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "pos_core/app/task_pool.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_testing/headless_core.hpp"

namespace {

namespace commands = tavelo_restaurant_lib::commands;
using Clock = std::chrono::steady_clock;

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One timed run per repetition, reported as min, median, mean and max.
void timed_runs(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(15)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", min_of)
      ->ComputeStatistics("max", max_of)
      ->ReportAggregatesOnly(true);
}

void BM_StartToFirstCommand(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    auto core = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, {});
    if (!core) {
      state.SkipWithError(core.error().c_str());
      return;
    }
    auto answer = core->call("update_status");
    const auto end = Clock::now();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.PauseTiming();
    core->stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstCommand)->Apply(timed_runs);

void BM_SpawnBaseline(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = 0;
    char prog[] = "/bin/true";
    char* argv[] = {prog, nullptr};
    char* envp[] = {nullptr};
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, envp) != 0) {
      state.SkipWithError("spawn");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_SpawnBaseline)->Apply(timed_runs);

void set_latency_counters(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * (us.size() - 1)))]; };
  state.counters["min_us"] = us.front();
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
}

void BM_DispatcherRoundTrip(benchmark::State& state) {
  auto pool = std::make_shared<pos_core::app::TaskPool>(8);
  auto managed = std::make_shared<commands::Managed>(tavelo_restaurant_lib::Mode::Pos, "0.11.2");
  managed->manage_log_dir("/var/tmp/tavelo-bench/logs");
  commands::Dispatcher dispatcher(managed, [pool](std::string name, std::move_only_function<void()> task) {
    return pool->post(std::move(name), std::move(task));
  });
  commands::wire_shell_commands(dispatcher);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<double> us;
  us.reserve(200'000);
  for (auto _ : state) {
    bool done = false;
    const auto start = Clock::now();
    dispatcher.invoke("log_folder", pos_core::json::Value::object(), [&](commands::Reply) {
      std::lock_guard lock(mu);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  set_latency_counters(state, std::move(us));
}
BENCHMARK(BM_DispatcherRoundTrip)->Repetitions(3)->MinTime(0.5);

void BM_PortRoundTrip(benchmark::State& state) {
  auto core = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, {});
  if (!core) {
    state.SkipWithError(core.error().c_str());
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = core->call("log_folder");
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  set_latency_counters(state, std::move(us));
}
BENCHMARK(BM_PortRoundTrip)->Repetitions(3)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
