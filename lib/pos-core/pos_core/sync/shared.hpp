// The in-memory sync status every part of the till reads, and the observer
// that hears of its changes.
//
// `SyncShared` holds the published `SyncStatus` (last sync, last error,
// queued and refused counts, online flag, credential and stall flags, the
// worker's phase) and whether the server last answered (`online_known`:
// none until the first answer or failure since start). `update(change)` is
// the one way to change the status: the change runs under the status lock
// and, when the result differs from what was there, the observer's
// `on_status` gets a copy after the lock is released (so it may read the
// status itself). `run_id` ("till-" + a random UUID) names this run of the
// process in outbox leases.
//
// `cycle_lock()` is held for one whole sync cycle and by a till reset, so
// neither runs beside the other; it is taken before the database lock, never
// inside `with_db`. `wake()` is the sync worker's wake-up signal. `forget_server()` returns the status to its state at start after a
// till reset: online unknown, phase Idle, not online, no last error, not
// stalled (last sync time, counts and the refused-key mark stay), published
// when that changed.
//
// `full_jitter(delay)` is the production jitter: a uniformly random whole
// number of milliseconds in [0, delay).
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pos_core/app/wakeup.hpp"
#include "pos_core/types/session_view.hpp"
#include "pos_core/types/states.hpp"
#include "pos_core/types/status.hpp"

namespace pos_core::sync {

struct SyncStatus {
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_error;
  std::int64_t pending = 0;
  std::int64_t blocked = 0;
  bool online = false;
  bool auth_required = false;
  bool stalled = false;
  types::SyncPhase phase = types::SyncPhase::Idle;
  bool operator==(const SyncStatus&) const = default;
};

// How the core tells the application of changes. Implementations are shared
// and called from any thread; they must not block.
class SyncObserver {
 public:
  virtual ~SyncObserver() = default;
  virtual void on_status(const SyncStatus& status) const = 0;
  virtual void on_session(const types::SessionView& view) const = 0;
  virtual void on_branch(const types::BranchStatus& branch) const = 0;
};

class SyncShared {
 public:
  explicit SyncShared(std::shared_ptr<const SyncObserver> observer);

  const std::string& run_id() const { return run_id_; }
  SyncStatus snapshot() const;
  // Applies `change` to the status; publishes when the status changed.
  void update(const std::function<void(SyncStatus&)>& change);
  // Records whether the last request reached the server; the status's
  // `online` follows (going offline also clears `stalled`).
  void set_online(bool online);
  std::optional<bool> online_known() const;
  void forget_server();

  std::mutex& cycle_lock() { return cycle_mu_; }
  app::Wakeup& wake() { return wake_; }

 private:
  std::string run_id_;
  std::shared_ptr<const SyncObserver> observer_;
  mutable std::mutex status_mu_;
  SyncStatus status_;
  mutable std::mutex online_mu_;
  std::optional<bool> online_known_;
  std::mutex cycle_mu_;
  app::Wakeup wake_;
};

std::chrono::milliseconds full_jitter(std::chrono::milliseconds delay);

}  // namespace pos_core::sync
