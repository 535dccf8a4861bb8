// The in-memory sync status every part of the till reads, and the observer
// that hears of its changes.
//
// `SyncShared` lives inside the application for the life of the process. It
// holds the published `SyncStatus` (last sync, last error, queued and refused
// counts, online flag, credential and stall flags, the worker's phase) and
// the private state of the sync supervisor and worker: whether the server
// last answered (`online_known`: none until the first answer or failure
// since start), the last contact, the server's not-before time, the last
// failed re-key attempt, the supervisor's `SyncTimes`, the worker's wake-up
// signal, the cycle lock and a few flags. `update(change)` is the one way to
// change the status: the change runs under the status lock and, when the
// result differs from what was there, the observer's `on_status` gets a copy
// after the lock is released (so it may read the status itself). `run_id`
// ("till-" + a random UUID) names this run of the process in outbox leases
// and the push lease.
//
// The status operations of a failed step: `stop(phase, message)` logs
// "sync stopped: <message>" (warning, field phase) and records the phase and
// the message; `on_transport_error(error, now)` maps an ERP failure to the
// online flag, the not-before time and a stopped phase. Neither fails.
//
// `reset()` is what a till reset clears (see below); the caller holds the
// cycle lock, so no cycle runs beside it.
//
// `full_jitter(base)` is the production jitter: a uniformly random whole
// number of milliseconds from 0 up to and including the base.
//
// Thread safety: every member may be called from any thread; each part sits
// behind its own mutex (held only to read or write it) or is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/app/wakeup.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/types/session_view.hpp"
#include "pos_core/types/states.hpp"
#include "pos_core/types/status.hpp"
#include "pos_core/types/sync_status.hpp"

namespace pos_core::sync {

using SyncStatus = types::SyncStatus;

// The supervisor's health of the worker, as its log line names it.
enum class SyncHealth { Ok, Stalled, Hung };
std::string_view name(SyncHealth health);

// The supervisor's health times (UTC), all absent at creation.
struct SyncTimes {
  std::optional<clock::Instant> started;
  std::optional<clock::Instant> last_success;
  std::optional<clock::Instant> cycle_started;
  std::optional<clock::Instant> cycle_ended;
  std::optional<clock::Instant> restarted;
  std::optional<clock::Instant> offline_seen;
  std::optional<clock::Instant> progress;
  bool operator==(const SyncTimes&) const = default;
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

// The stale warning the supervisor sets when no cycle succeeds.
inline constexpr std::string_view kStaleSync = "No successful sync for more than 5 minutes";
// The longest wait a rate-limit answer imposes.
inline constexpr std::chrono::seconds kMaxRateLimitWait{300};
// What a till shows when the server's certificate fails the check (a pin
// that does not match, an authority it does not know): a person must act.
inline constexpr std::string_view kUntrustedCertificate = "The server's certificate is not the one this till trusts";

// The wait the server asked for with a failed call: the Retry-After of a 429
// or a 503, at most kMaxRateLimitWait; none when it gave none.
std::optional<std::chrono::seconds> requested_wait(const erp::ErpError& error);

class SyncShared {
 public:
  explicit SyncShared(std::shared_ptr<const SyncObserver> observer);

  const std::string& run_id() const { return run_id_; }

  // ---- the published status ----
  SyncStatus snapshot() const;
  // Applies `change` to the status; publishes when the status changed.
  void update(const std::function<void(SyncStatus&)>& change);
  // The phase; Idle also clears `auth_required`.
  void set_phase(types::SyncPhase phase);
  // Logs "sync stopped: <message>" and records the stopped phase and the
  // message as the last error.
  void stop(types::SyncPhase phase, std::string_view message);
  // Records a failed server call at `now` (the table of the status rules:
  // offline for no connection, silent for a time-out, needs attention for refused
  // credentials and for a certificate that failed the check
  // (kUntrustedCertificate), back-off with a not-before time for a rate
  // limit and for a 503 with Retry-After, back-off for any other answer).
  void on_transport_error(const erp::ErpError& error, clock::Instant now);

  // ---- reachability ----
  // Records whether the last request reached the server; the status's
  // `online` follows (going offline also clears `stalled` and sets
  // `went_offline`; reaching it ends `silent`).
  void set_online(bool online);
  std::optional<bool> online_known() const;
  // A request ran out its time limit unanswered (a link gone silent, not a
  // refusal): offline as set_online(false), and `silent` until a request
  // reaches the server again. Callers that can do without the server do not
  // ask it while it is silent, so nobody waits for that limit twice.
  void set_silent();
  bool silent() const;
  // What the last request that found the server (or hub) out of reach saw:
  // a time-out (no answer), a certificate that failed the check, or nothing
  // at the address (`note_unreached`, for Unreachable and Timeout failures;
  // other failures change nothing). Forgotten once a request reaches it
  // (set_online(true)); none before the first such failure.
  void note_unreached(const erp::ErpError& error);
  std::optional<types::HubTrouble> trouble() const;
  // How many times the till went from reaching the server (or not knowing
  // yet) to not reaching it: a reader that kept the number sees whether the
  // server was out of reach meanwhile.
  std::uint64_t offline_spells() const;
  // The last successful contact is `at`; clears `refused_credentials` and
  // gives its previous value.
  bool touch_contact(clock::Instant at);
  // clock::iso of the last contact; none before the first.
  std::optional<std::string> last_contact() const;
  std::optional<clock::Instant> not_before() const;
  void set_not_before(std::optional<clock::Instant> at);
  std::optional<clock::Instant> last_rekey_attempt() const;
  void set_last_rekey_attempt(clock::Instant at);

  // ---- pulled entities whose page was refused ----
  // A page of `entity` could not be applied (`text` says why): the status's
  // last error names it at once, and every completed cycle keeps naming the
  // first such entity until a later page of it applies (`clear_pull_refused`).
  void note_pull_refused(std::string_view entity, std::string_view text);
  void clear_pull_refused(std::string_view entity);
  // The text of the first entity still refused; none when every entity's
  // last page applied.
  std::optional<std::string> pull_refusal() const;

  // ---- the supervisor's times ----
  SyncTimes times() const;
  void update_times(const std::function<void(SyncTimes&)>& change);

  // ---- signals and flags ----
  // The worker's wake-up: a wake given while nobody waits is kept for the
  // next wait; several collapse into one.
  app::Wakeup& wake() { return wake_; }
  void wake_worker() { wake_.notify(); }
  // Held for one sync cycle, by a till reset and by an immediate push.
  std::mutex& cycle_lock() { return cycle_lock_; }
  std::atomic<std::uint32_t>& restarts() { return restarts_; }
  std::atomic<bool>& caps_refreshed() { return caps_refreshed_; }
  std::atomic<bool>& fawtara_unsupported() { return fawtara_unsupported_; }
  std::atomic<bool>& refused_credentials() { return refused_credentials_; }
  std::atomic<bool>& went_offline() { return went_offline_; }

  // What a till reset clears: the four flags, the online, silent and trouble state, the last
  // contact, the not-before time, the refused pull entities and every
  // SyncTimes field; the status goes
  // to Idle, offline, without error and not stalled (the last sync, the
  // counts and the credential flag stay). The caller holds the cycle lock.
  void reset();

 private:
  std::string run_id_;
  std::shared_ptr<const SyncObserver> observer_;
  mutable std::mutex status_mu_;
  SyncStatus status_;
  mutable std::mutex online_mu_;
  std::optional<bool> online_known_;
  bool silent_ = false;
  std::optional<types::HubTrouble> trouble_;
  std::uint64_t offline_spells_ = 0;
  std::optional<clock::Instant> last_contact_;
  std::optional<clock::Instant> not_before_;
  std::optional<clock::Instant> last_rekey_attempt_;
  mutable std::mutex refused_mu_;
  std::vector<std::pair<std::string, std::string>> pull_refused_;  // entity, text; in the order refused
  mutable std::mutex times_mu_;
  SyncTimes times_;
  app::Wakeup wake_;
  std::mutex cycle_lock_;
  std::atomic<std::uint32_t> restarts_{0};
  std::atomic<bool> caps_refreshed_{false};
  std::atomic<bool> fawtara_unsupported_{false};
  std::atomic<bool> refused_credentials_{false};
  std::atomic<bool> went_offline_{false};
};

// time + duration; a duration too long for the instant's range (about 292
// years either way) counts as zero.
clock::Instant add(clock::Instant time, std::chrono::milliseconds duration);
// True when `time` is present, not later than `now`, and now - time is more
// than `seconds` (exactly that many is not more).
bool older_than(clock::Instant now, std::optional<clock::Instant> time, std::int64_t seconds);

std::chrono::milliseconds full_jitter(std::chrono::milliseconds base);

}  // namespace pos_core::sync
