// The sync supervisor and its worker: two background threads that keep the
// till synchronised.
//
// `SyncLoop` starts the supervisor thread, which records its start in the
// status's times and starts the worker thread. The worker runs `sync_cycle`
// again and again and between runs sleeps for `next_wait`, or until the
// status's wake-up fires (`PosApp::sync_now`, newly queued events); a wake-up
// given while it was busy ends the next sleep at once.
//
// The supervisor wakes when the worker thread ended (an escaped exception:
// "sync loop panicked; restarting it", else "sync loop ended; restarting
// it", both errors; a new worker starts at once) and every tick (30 s,
// counted afresh after each step). At a tick it computes the worker's health
// (`health_at`) and updates the status: Hung or Stalled set `stalled` (not
// while the till is known offline) and, without another error, the last
// error "No successful sync for more than 5 minutes"; Ok clears `stalled`.
// A Hung or Stalled worker is restarted — "sync loop restarted by the
// watchdog" (warning, fields health and last_error), cancelled through its
// stop token and joined — unless any restart happened within the last
// 300 s. Every restart counts in `restarts` and marks `restarted` and
// `cycle_ended`; the server's not-before time outlives it (the new worker
// still waits for it). A wait the server asked for is not a stall: while
// the not-before time lies ahead the idle and stale limits count from it.
//
// Time comes from the application's clock; sleeping goes through a
// `LoopTimer` (the real one waits on the wake-up; tests end waits by hand).
// Destroying the loop stops both threads and joins them; a worker inside a
// server call ends when the call returns (every call has a time-out).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/wakeup.hpp"
#include "pos_core/sync/hooks.hpp"
#include "pos_core/sync/shared.hpp"

namespace pos_core::sync {

inline constexpr std::chrono::seconds kSupervisorTick{30};
inline constexpr std::int64_t kRunLimitSeconds = 600;
inline constexpr std::int64_t kMinIdleLimitSeconds = 600;
inline constexpr std::int64_t kStaleLimitSeconds = 300;
inline constexpr std::int64_t kRestartSpacingSeconds = 300;

// What a tick's health depends on.
struct HealthFacts {
  clock::Instant now{};
  bool has_transport = false;
  std::optional<bool> online_known;
  std::int64_t idle_limit_seconds = kMinIdleLimitSeconds;
  SyncTimes times;
  // The server's not-before time: a wait it asked for is no stall, so the
  // idle and stale limits count from its end.
  std::optional<clock::Instant> not_before;
};

// The idle limit for a sync interval: max(600, 2 x max(interval, 1)) s.
std::int64_t idle_limit_for(std::uint32_t sync_interval_seconds);
SyncHealth health_at(const HealthFacts& facts);
// One supervisor tick: reads the facts (the settings only when the database
// is free at once), notes offline sightings, computes the health and updates
// the status.
SyncHealth supervisor_tick(app::PosApp& app);
// Whether a worker of this health is restarted now.
bool watchdog_restarts(SyncHealth health, const SyncTimes& times, clock::Instant now);

enum class LoopName { Supervisor, Worker };

class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  // Waits for `wake` for at most `duration`: true when woken, false when the
  // time passed or a stop was requested.
  virtual bool wait(LoopName loop, app::Wakeup& wake, std::chrono::nanoseconds duration,
                    std::stop_token stop) const = 0;
};

// Waits on the wake-up itself.
class RealLoopTimer final : public LoopTimer {
 public:
  bool wait(LoopName loop, app::Wakeup& wake, std::chrono::nanoseconds duration,
            std::stop_token stop) const override;
};

class SyncLoop {
 public:
  struct Options {
    std::chrono::nanoseconds tick = kSupervisorTick;
    std::shared_ptr<const LoopTimer> timer;  // none: the real one
  };

  SyncLoop(std::shared_ptr<app::PosApp> app, SyncHooks hooks, Options options);
  SyncLoop(std::shared_ptr<app::PosApp> app, SyncHooks hooks) : SyncLoop(std::move(app), std::move(hooks), {}) {}
  ~SyncLoop();
  SyncLoop(const SyncLoop&) = delete;
  SyncLoop& operator=(const SyncLoop&) = delete;

  // The health the supervisor computed at its last tick.
  SyncHealth last_health() const { return last_health_.load(); }

 private:
  struct WorkerEnd {
    std::atomic<bool> ended{false};
    std::atomic<bool> panicked{false};
  };

  void supervise(std::stop_token stop);
  void start_worker();
  void cancel_worker();
  void restart();
  void work(std::stop_token stop, const std::shared_ptr<WorkerEnd>& end);

  std::shared_ptr<app::PosApp> app_;
  SyncHooks hooks_;
  Options options_;
  app::Wakeup worker_ended_;
  std::shared_ptr<WorkerEnd> end_;
  std::jthread worker_;
  std::atomic<SyncHealth> last_health_{SyncHealth::Ok};
  std::jthread supervisor_;  // last: started when everything else exists
};

}  // namespace pos_core::sync
