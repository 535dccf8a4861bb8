/*
 * Runs a sync cycle behind its checks and works out the sleep that follows it. The two halves meet
 * in the state behind app.sync(): run_cycle leaves a phase, a last error and perhaps a not-before
 * time there, and next_wait reads them back, so it belongs after the cycle it is meant to follow.
 * Failures are passed on through that state and not as return values.
 */
#include "pos_core/sync/worker.hpp"

#include <algorithm>

#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/sync/cycle.hpp"
#include "pos_core/sync/push.hpp"

namespace pos_core::sync {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// A time without a zone is taken over unchanged as an instant; text that fits neither form gives
// nullopt, and next_wait then keeps the interval.
std::optional<clock::Instant> due_time(const std::string& text) {
  if (auto t = clock::parse_iso(text)) return t;
  if (auto naive = clock::parse_server_time(text))
    return clock::Instant(naive->time_since_epoch());
  return std::nullopt;
}

}  // namespace

SyncStatus sync_cycle(const SyncCtx& ctx) {
  app::PosApp& app = ctx.app;
  std::lock_guard lock(app.sync().cycle_lock());
  const clock::Instant started = ctx.now();
  app.sync().update_times([&](SyncTimes& t) { t.cycle_started = started; });
  run_cycle(ctx);
  const clock::Instant ended = ctx.now();
  // An early return from run_cycle still counts as an ended cycle, so a till that is merely
  // waiting does not look idle for too long.
  app.sync().update_times([&](SyncTimes& t) {
    t.cycle_started.reset();
    t.cycle_ended = ended;
  });
  // Comes before the snapshot, so that the returned status carries the new counts.
  app.refresh_counts();
  if (ctx.hooks.publish_branch) ctx.hooks.publish_branch();
  return app.sync().snapshot();
}

void run_cycle(const SyncCtx& ctx) {
  app::PosApp& app = ctx.app;
  const clock::Instant now = ctx.now();
  auto device = app.with_db([](db::Connection& c) { return repo::device::load(c); });
  if (!device) {
    app.stop(types::SyncPhase::Backoff, device.error().message);
    return;
  }
  const bool registered = *device && (*device)->view();
  auto transport = app.transport();
  if (!registered || !transport) {
    app.set_phase(types::SyncPhase::Idle);
    return;
  }
  if (auto nb = app.sync().not_before()) {
    // At exactly the not-before time the cycle may run.
    if (now < *nb) {
      app.set_phase(types::SyncPhase::Backoff);
      return;
    }
    app.sync().set_not_before(std::nullopt);
  }
  auto lease = take_push_lease(app, now);
  if (!lease) {
    app.stop(types::SyncPhase::Backoff, lease.error().message);
    return;
  }
  if (!*lease) {
    // Another run (of another process on this folder) is pushing; this one
    // waits for it, and says so rather than looking idle.
    app.stop(types::SyncPhase::Backoff, kPushLeaseHeld);
    return;
  }
  const std::string device_id = (*device)->device_id;
  const bool stopped = cycle_body(ctx, transport, device_id);
  // relocate() stands last, so the search starts only when all the other conditions hold.
  if (stopped && (*device)->role == types::TillRole::Terminal &&
      app.sync().snapshot().phase == types::SyncPhase::Offline && ctx.hooks.hub && !ctx.cancelled() &&
      ctx.hooks.hub->relocate()) {
    // The transport is fetched anew, since the local one is still that from before the move; the
    // second result is not looked at, so there is one retry at most.
    if (auto moved = app.transport()) cycle_body(ctx, moved, device_id);
  }
  release_push_lease(app);
}

nanoseconds next_wait(const SyncCtx& ctx) {
  app::PosApp& app = ctx.app;
  nanoseconds wait = kFallbackWait;
  if (auto settings = app.with_db([](db::Connection& c) { return repo::settings::get(c); }))
    wait = seconds(std::max<std::int64_t>(settings->sync_interval_seconds, 1));
  const clock::Instant now = ctx.now();
  // After any other phase due events do not shorten the wait, so a failing server is tried at the
  // interval.
  if (app.sync().snapshot().phase == types::SyncPhase::Idle) {
    // Events still due after a cycle that ended normally (the push stopped
    // at its pass limit, or events fell due meanwhile): the next cycle
    // starts after the least wait, so a backlog drains without pausing for
    // the interval.
    auto due = app.with_db([&](db::Connection& c) { return repo::outbox::any_due(c, now); });
    if (due && *due) {
      wait = kBacklogWait;
    } else if (auto next = app.with_db([](db::Connection& c) { return repo::outbox::next_attempt(c); });
               next && *next) {
      // An empty time means due now; it becomes 0 s and then the least wait of 1 s.
      const std::optional<clock::Instant> at = (*next)->empty() ? std::optional(now) : due_time(**next);
      if (at) {
        nanoseconds d = *at > now ? nanoseconds(*at - now) : nanoseconds(0);
        if (d <= seconds(1)) d = seconds(1);
        wait = std::min(wait, d);
      }
    }
  }
  if (const auto s = app.sync().snapshot();
      s.phase == types::SyncPhase::NeedsAttention && s.last_error == kUntrustedCertificate)
    wait = std::max(wait, nanoseconds(kUntrustedCertificateWait));
  // Applied last, so nothing shortens it: an interval of 60 s with 200 s to go gives 200 s, and a
  // passed time gives 0 and changes nothing.
  if (auto nb = app.sync().not_before()) {
    const nanoseconds until = *nb > now ? nanoseconds(*nb - now) : nanoseconds(0);
    wait = std::max(wait, until);
  }
  return wait;
}

}  // namespace pos_core::sync
