/*
 * Runs the sync worker thread and a supervisor thread that judges and replaces it. A tick gathers
 * HealthFacts, health_at turns them into a verdict, supervisor_tick publishes it, and
 * watchdog_restarts decides whether to act. `worker_` and `end_` belong to the supervisor thread
 * until the destructor has joined it, so they need no lock; the two threads meet in WorkerEnd, the
 * worker_ended_ signal and SyncShared.
 */
#include "pos_core/sync/supervisor.hpp"

#include <algorithm>

#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/sync/context.hpp"
#include "pos_core/sync/worker.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

// None when no time is present; older_than then gives false, so missing times do not count against
// the worker.
std::optional<clock::Instant> latest(std::initializer_list<std::optional<clock::Instant>> times) {
  std::optional<clock::Instant> out;
  for (const auto& t : times)
    if (t && (!out || *t > *out)) out = t;
  return out;
}

}  // namespace

// The interval is widened to 64 bits before doubling, so no 32-bit value overflows. 30 s gives
// 600, 900 s gives 1800.
std::int64_t idle_limit_for(std::uint32_t sync_interval_seconds) {
  return std::max<std::int64_t>(kMinIdleLimitSeconds, 2 * std::max<std::int64_t>(sync_interval_seconds, 1));
}

SyncHealth health_at(const HealthFacts& f) {
  if (!f.has_transport) return SyncHealth::Ok;
  const SyncTimes& t = f.times;
  if (t.cycle_started) {
    // Progress renews the limit: a cycle begun at 10:00 that last progressed at 10:08 counts as
    // 420 s old at 10:15, so it is not hung.
    if (older_than(f.now, latest({t.cycle_started, t.progress}), kRunLimitSeconds)) return SyncHealth::Hung;
  } else if (older_than(f.now, latest({t.cycle_ended ? t.cycle_ended : t.started, f.not_before}),
                        f.idle_limit_seconds)) {
    return SyncHealth::Hung;
  }
  // An unknown state passes this test too; a known false skips it. With the last success at 10:00
  // and offline last seen at 10:04, the worker stalls after 10:09, not 10:05.
  if (f.online_known != false &&
      older_than(f.now,
                 latest({t.last_success ? t.last_success : t.started, t.offline_seen, t.progress, f.not_before}),
                 kStaleLimitSeconds))
    return SyncHealth::Stalled;
  return SyncHealth::Ok;
}

SyncHealth supervisor_tick(app::PosApp& app) {
  SyncShared& shared = app.sync();
  HealthFacts f;
  f.now = app.clock().now();
  f.has_transport = app.transport() != nullptr;
  f.online_known = shared.online_known();
  f.not_before = shared.not_before();
  if (auto settings = app.try_with_db([](db::Connection& c) { return repo::settings::get(c); });
      settings && *settings)
    f.idle_limit_seconds = idle_limit_for((*settings)->sync_interval_seconds);
  const bool known_offline = f.online_known == false;
  // The flag is left alone while offline and taken once afterwards, so an outage that fell between
  // two ticks still renews offline_seen.
  const bool went_offline = !known_offline && shared.went_offline().exchange(false);
  shared.update_times([&](SyncTimes& t) {
    if (!t.started) t.started = f.now;
    if (known_offline || went_offline) t.offline_seen = f.now;
    f.times = t;
  });
  const SyncHealth health = health_at(f);
  shared.update([&](SyncStatus& s) {
    if (health == SyncHealth::Ok) {
      s.stalled = false;
      return;
    }
    if (!known_offline) s.stalled = true;
    if (s.stalled && !s.last_error) s.last_error = std::string(kStaleSync);
  });
  return health;
}

bool watchdog_restarts(SyncHealth health, const SyncTimes& times, clock::Instant now) {
  if (health == SyncHealth::Ok) return false;
  return !times.restarted || older_than(now, times.restarted, kRestartSpacingSeconds);
}

bool RealLoopTimer::wait(LoopName, app::Wakeup& wake, std::chrono::nanoseconds duration,
                         std::stop_token stop) const {
  return wake.wait_for(duration, std::move(stop));
}

SyncLoop::SyncLoop(std::shared_ptr<app::PosApp> app, SyncHooks hooks, Options options)
    : app_(std::move(app)), hooks_(std::move(hooks)), options_(std::move(options)) {
  if (!options_.timer) options_.timer = std::make_shared<const RealLoopTimer>();
  supervisor_ = std::jthread([this](std::stop_token stop) { supervise(std::move(stop)); });
}

// The supervisor goes first: it starts workers, so a new one could appear after the cancel if it
// still ran.
SyncLoop::~SyncLoop() {
  supervisor_.request_stop();
  if (supervisor_.joinable()) supervisor_.join();
  cancel_worker();
}

// Each worker gets its own WorkerEnd, so flags left by an old one cannot be read as the new one's.
void SyncLoop::start_worker() {
  auto end = std::make_shared<WorkerEnd>();
  end_ = end;
  worker_ = std::jthread([this, end](std::stop_token stop) { work(std::move(stop), end); });
}

void SyncLoop::cancel_worker() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  worker_.join();
  // The cancelled worker's end signal is not news.
  (void)worker_ended_.wait_for(std::chrono::nanoseconds(0), {});
}

// Clearing cycle_started keeps health_at from timing the new worker by the old cycle, and
// cycle_ended gives it a fresh idle limit. last_success stays, so Stalled may persist; the restart
// spacing then holds off the next restart.
void SyncLoop::restart() {
  const clock::Instant now = app_->clock().now();
  app_->sync().restarts().fetch_add(1);
  app_->sync().update_times([&](SyncTimes& t) {
    t.restarted = now;
    t.cycle_started.reset();
    t.cycle_ended = now;
  });
  start_worker();
}

void SyncLoop::supervise(std::stop_token stop) {
  const clock::Instant now = app_->clock().now();
  app_->sync().update_times([&](SyncTimes& t) { t.started = now; });
  start_worker();
  while (!stop.stop_requested()) {
    options_.timer->wait(LoopName::Supervisor, worker_ended_, options_.tick, stop);
    if (stop.stop_requested()) break;
    if (end_->ended.load()) {
      kLog.error(end_->panicked.load() ? "sync loop panicked; restarting it" : "sync loop ended; restarting it");
      if (worker_.joinable()) worker_.join();
      restart();
      continue;
    }
    const SyncHealth health = supervisor_tick(*app_);
    last_health_.store(health);
    if (!watchdog_restarts(health, app_->sync().times(), app_->clock().now())) continue;
    const auto last_error = app_->sync().snapshot().last_error;
    kLog.warn("sync loop restarted by the watchdog",
              {logging::display("health", name(health)), logging::text("last_error", last_error.value_or(""))});
    cancel_worker();
    restart();
  }
}

void SyncLoop::work(std::stop_token stop, const std::shared_ptr<WorkerEnd>& end) {
  const SyncCtx ctx{*app_, hooks_, stop};
  try {
    while (!stop.stop_requested()) {
      sync_cycle(ctx);
      if (stop.stop_requested()) break;
      const auto wait = next_wait(ctx);
      options_.timer->wait(LoopName::Worker, app_->sync().wake(), wait, stop);
    }
  } catch (...) {
    // An exception leaving a thread function would end the process. `panicked` is set before
    // `ended`, which the supervisor reads first, and `ended` before the signal, so the woken
    // supervisor finds both.
    logging::panic_of("sync worker", std::current_exception());
    end->panicked.store(true);
  }
  end->ended.store(true);
  worker_ended_.notify();
}

}  // namespace pos_core::sync
