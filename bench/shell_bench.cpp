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
//
// BM_OrderCreateThroughDispatcher: the till started in this process as the
// headless core starts it (an empty data folder, so every migration runs,
// and the background loops running), the outlet then seeded so that orders
// can be made; each iteration is one order_create (a new takeaway order of
// one line) handed to the dispatcher and its reply received, through the
// task pool, the order path's transaction and its change notice. The new
// event is marked done between iterations (untimed), so the queue stays
// short as on a till that is online. Counters
// as above. Baselines of the same run: BM_OrderCreateDirect, the same
// order_create called on the service from this thread (no dispatcher, no
// task hand-off, no JSON reply), and BM_DispatcherRoundTrip (the
// dispatcher's own cost). Target: p99 under 5 ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <cstdlib>
#include <memory>
#include <string>

#include "pos_core/app/task_pool.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_restaurant_lib/startup.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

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

// The till started once for the whole program and kept until it exits.
struct StartedTill {
  tavelo_testing::TempDir home;
  tavelo_restaurant_lib::Shell shell{tavelo_restaurant_lib::Mode::Pos};
  std::unique_ptr<tavelo_restaurant_lib::Running> running;
  std::string failure;

  StartedTill() {
    // No desktop keyring here: the secret store fails at once and the till
    // has no server transport, so nothing leaves the machine.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavelo-bench-bus", 1);
    tavelo_restaurant_lib::StartInputs in;
    in.env = [root = home.path()](std::string_view key) -> std::optional<std::string> {
      if (key == "HOME") return root.string();
      if (key == "XDG_DATA_HOME") return (root / "data").string();
      if (key == "XDG_STATE_HOME") return (root / "state").string();
      return std::nullopt;
    };
    in.resources = home.path() / "resources";  // none there: no fonts, no kitchen display route
    auto started = tavelo_restaurant_lib::start(shell, std::move(in));
    if (!started) {
      failure = started.error();
      return;
    }
    running = std::move(*started);
    auto seeded = running->state->pos->with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      const auto now = pos_core::clock::SystemClock().now();
      restaurant_testing::seed_outlet(conn, now, *pos_core::json::parse(R"({"enabled":1})"));
      return pos_core::repo::device::save_connection(conn, "https://127.0.0.1:9", "till@example.com", "15.2", false,
                                                     false, now);
    });
    if (!seeded) failure = seeded.error().message;
  }
};

// Made on first use; destroyed at exit before the logging it started (its
// loops stopped, its temporary folder removed).
StartedTill& started_till() {
  static StartedTill till;
  return till;
}

pos_core::json::Value create_args(int n) {
  return *pos_core::json::parse(R"({"payload":{"local_id":"B-)" + std::to_string(n) +
                                R"(","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER",)"
                                R"("qty":"1","rate":"5"}]}})");
}

int next_order = 0;

// The queued events as sent: an online till's queue stays short.
bool mark_sent(const StartedTill& till) {
  return till.running->state->pos
      ->with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
        TRY(c.execute("UPDATE sync_outbox SET state = 'done' WHERE state <> 'done'"));
        return {};
      })
      .has_value();
}

// mark_sent outside the timed part; false (the run skipped) when it fails.
bool mark_sent_untimed(benchmark::State& state, const StartedTill& till) {
  state.PauseTiming();
  if (!mark_sent(till)) {
    state.SkipWithError("marking the outbox sent");
    return false;
  }
  state.ResumeTiming();
  return true;
}

void BM_OrderCreateDirect(benchmark::State& state) {
  StartedTill* till = &started_till();
  if (!till->failure.empty()) {
    state.SkipWithError(till->failure.c_str());
    return;
  }
  const auto& restaurant = *till->running->state->restaurant;
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    state.PauseTiming();
    pos_core::json::Value payload = *create_args(++next_order).find("payload");
    state.ResumeTiming();
    const auto start = Clock::now();
    auto order = restaurant_core::service::order_create(restaurant, std::move(payload));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!order) {
      state.SkipWithError(order.error().message.c_str());
      return;
    }
    if (!mark_sent_untimed(state, *till)) return;
  }
  set_latency_counters(state, std::move(us));
}
BENCHMARK(BM_OrderCreateDirect)->Iterations(2000)->Repetitions(3);

void BM_OrderCreateThroughDispatcher(benchmark::State& state) {
  StartedTill* till = &started_till();
  if (!till->failure.empty()) {
    state.SkipWithError(till->failure.c_str());
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    state.PauseTiming();
    auto args = create_args(++next_order);
    state.ResumeTiming();
    std::optional<commands::Reply> got;
    const auto start = Clock::now();
    till->shell.dispatcher->invoke("order_create", std::move(args), [&](commands::Reply r) {
      std::lock_guard lock(mu);
      got = std::move(r);
      cv.notify_one();
    });
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return got.has_value(); });
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!got->ok) {
      state.SkipWithError(got->json.c_str());
      return;
    }
    if (!mark_sent_untimed(state, *till)) return;
  }
  set_latency_counters(state, std::move(us));
}
BENCHMARK(BM_OrderCreateThroughDispatcher)->Iterations(2000)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
