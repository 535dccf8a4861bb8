/*
 * Sends the due outbox events to the server and records its answers, either as one phase of a sync
 * cycle or alone through push_now. A pass leases due rows in a committed transaction, splits them
 * by origin device, sends one "sync.push_batch" per device and records each answer before the next
 * batch goes out. If a call fails, its batch and those not yet sent go back to retry and the phase
 * stops. push_phase expects the sync lease to be held, so take_push_lease comes before it and
 * release_push_lease after it.
 */
#include "pos_core/sync/push.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "pos_core/erp/wire/push.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/push_results.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

using repo::outbox::LeasedEvent;

// The events one request carries: a batch names a single device, so events of different origins
// cannot share one.
struct Group {
  std::string device_id;
  std::vector<LeasedEvent> events;
};

// Keeps the order of the leased rows inside each group and orders the groups by first appearance:
// A1, B1, A2 become A{A1, A2} and B{B1}. An event without an origin counts as this till's own.
std::vector<Group> group_by_device(std::vector<LeasedEvent> events, std::string_view own_device) {
  std::vector<Group> groups;
  for (auto& e : events) {
    const std::string key = e.origin_device_id ? *e.origin_device_id : std::string(own_device);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.device_id == key; });
    if (it == groups.end()) {
      groups.push_back(Group{key, {}});
      // push_back may move the vector's storage and leaves the old end iterator invalid, so the
      // new group is looked up again.
      it = std::prev(groups.end());
    }
    it->events.push_back(std::move(e));
  }
  return groups;
}

json::Value batch_params(const Group& g) {
  std::vector<erp::wire::PushEvent> list;
  list.reserve(g.events.size());
  for (const auto& e : g.events) {
    erp::wire::PushEvent p;
    p.event_id = e.event_id;
    p.aggregate_type = e.aggregate_type;
    p.operation = e.operation;
    p.local_id = e.aggregate_local_id;
    // An event from another device goes out under the number that device gave it: stored here as
    // 31 with origin number 7, it is sent as 7. The local number is used unless both origin fields
    // are set.
    p.sequence_no = e.origin_device_id && e.origin_sequence_no ? *e.origin_sequence_no : e.sequence_no;
    p.payload_hash = e.payload_hash;
    p.payload = erp::wire::PushEvent::payload_from_text(e.payload_json);
    list.push_back(std::move(p));
  }
  json::Value params = json::Value::object();
  params.push_member("device_id", g.device_id);
  params.push_member("events", erp::wire::events_value(list));
  return params;
}

// A failed call and an answer that cannot be read come back as the same error type, so push_phase
// reschedules the events in both cases.
erp::ErpResult<std::vector<erp::wire::PushResult>> send(const erp::ErpTransport& transport, const Group& g) {
  auto answer = transport.call("sync.push_batch", batch_params(g));
  if (!answer) return std::unexpected(std::move(answer).error());
  auto results = erp::push_results(std::move(*answer));
  if (!results) return std::unexpected(std::move(results).error());
  return erp::push_batch(*results);
}

// The status an event keeps of a failed call: the answer's own for refused
// credentials, server errors and rejections, 429 for a rate limit, none for
// the rest. A demanded key exchange is no answer of the push itself, so its
// 403 is not kept.
std::optional<std::uint16_t> kept_status(const erp::ErpError& error) {
  if (error.kind == erp::ErpError::RekeyRequired) return std::nullopt;
  return error.http_status();
}

// Puts the events of a failed call back to retry; a failure is ignored (the
// rows stay leased until their lease expires).
void reschedule(app::PosApp& app, const std::vector<const LeasedEvent*>& events, const erp::ErpError& error,
                clock::Instant now) {
  const repo::outbox::EventFailure failure{std::string(push_error_code(error.kind)),
                                           text::clip(error.display(), erp::kMaxErrorTextChars), kept_status(error)};
  const auto& jitter = app.deps().jitter;
  (void)app.with_db([&](db::Connection& conn) -> Result<void> {
    // One transaction for the whole list, so either all of the events are put back or none.
    auto tx = TRY(db::Tx::begin(conn));
    for (const LeasedEvent* e : events) {
      // Refused credentials are no fault of the event, so it is due again at once, without
      // backoff.
      if (error.kind == erp::ErpError::Unauthorized) {
        TRY(repo::outbox::mark_retry(conn, e->event_id, now, 0, failure, now));
        continue;
      }
      // The +1 counts the attempt that just failed, so an event with attempt_count 0 waits by
      // retry_base(1).
      auto delay = jitter(retry_base(e->attempt_count + 1));
      // A wait the server asked for is a lower bound: a delay of 5 s becomes 30 s when 30 s were
      // asked, while one of 60 s stays.
      if (auto asked = requested_wait(error)) delay = std::max(delay, std::chrono::milliseconds(*asked));
      TRY(repo::outbox::mark_retry(conn, e->event_id, add(now, delay), 1, failure, now));
    }
    return tx.commit();
  });
}

}  // namespace

std::string_view push_error_code(erp::ErpError::Kind kind) {
  using erp::ErpError;
  switch (kind) {
    case ErpError::Unreachable:
      return "offline";
    case ErpError::Timeout:
      return "timeout";
    case ErpError::Unauthorized:
      return "auth";
    case ErpError::RateLimited:
      return "rate_limited";
    case ErpError::Server:
      return "server";
    case ErpError::Rejected:
      return "frappe";
    case ErpError::NotFound:
      return "not_found";
    case ErpError::BadResponse:
      return "decode";
    case ErpError::RekeyRequired:
      return "rekey_required";
  }
  // Reached only by a value outside the listed kinds. The switch has no default label, so a
  // compiler can warn when a new kind is left out.
  return "server";
}

// Answers true when it stopped early (cancelled, a database failure or a failed call), and false
// when nothing more is due or all passes are used up.
bool push_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id) {
  app::PosApp& app = ctx.app;
  const std::string owner = app.sync().run_id();
  // Holds every event leased in this run, so that one whose recorded result makes it due again at
  // once waits for a later run.
  std::set<std::string, std::less<>> leased_ids;
  for (int pass = 0; pass < kPushPasses; ++pass) {
    if (ctx.cancelled()) return true;
    const clock::Instant now = ctx.now();
    auto taken = app.with_db([&](db::Connection& conn) -> Result<std::vector<LeasedEvent>> {
      auto tx = TRY(db::Tx::begin(conn));
      auto rows = TRY(repo::outbox::lease_due_except(conn, owner, now, add(now, kLeaseTime), kPushBatch, leased_ids));
      // Committed before anything is sent, so no transaction stays open during a network call.
      TRY(tx.commit());
      return rows;
    });
    if (!taken) {
      app.stop(types::SyncPhase::Backoff, taken.error().message);
      return true;
    }
    if (taken->empty()) return false;
    // The ids must be taken here, because group_by_device below moves the events away.
    for (const auto& e : *taken) leased_ids.insert(e.event_id);
    app.refresh_counts();

    auto groups = group_by_device(std::move(*taken), device_id);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      auto results = send(transport, groups[g]);
      // Read again after the call, which may have taken long, so retry delays count from the
      // answer.
      const clock::Instant answered = ctx.now();
      if (!results) {
        std::vector<const LeasedEvent*> back;
        // Starts at the failed group: with three groups and a failure at g = 1, groups 1 and 2 go
        // back, while group 0 already has its results recorded.
        for (std::size_t later = g; later < groups.size(); ++later)
          for (const auto& e : groups[later].events) back.push_back(&e);
        reschedule(app, back, results.error(), answered);
        app.on_transport_error(results.error());
        return true;
      }
      app.sync().set_online(true);
      auto recorded = app.with_db([&](db::Connection& conn) {
        return apply_push_results(conn, app.registry(), groups[g].events, *results, answered, app.deps().jitter,
                                  ctx.hooks.branch.get());
      });
      if (!recorded) {
        app.stop(types::SyncPhase::Backoff, recorded.error().message);
        return true;
      }
      app.sync().update_times([&](SyncTimes& t) { t.progress = answered; });
    }
    app.refresh_counts();
  }
  return false;
}

Result<bool> take_push_lease(app::PosApp& app, clock::Instant now) {
  const std::string& owner = app.sync().run_id();
  return app.with_db([&](db::Connection& conn) -> Result<bool> {
    const bool taken = TRY(repo::outbox::acquire_sync_lease(conn, owner, now, add(now, kLeaseTime)));
    // Expired rows are reclaimed only by the holder of the sync lease, which makes events left
    // over from an interrupted run due again.
    if (taken) TRY(repo::outbox::reclaim_expired(conn, now));
    return taken;
  });
}

// A failure is ignored, because the lease was taken with an end time and runs out by itself.
void release_push_lease(app::PosApp& app) {
  const std::string& owner = app.sync().run_id();
  (void)app.with_db([&](db::Connection& conn) { return repo::outbox::release_sync_lease(conn, owner); });
}

// NotPushed covers each unmet precondition and also a stop that did not end Offline; Pushed
// includes a run with nothing due. The cycle lock is held throughout, so no other holder of it
// runs a cycle meanwhile.
PushOutcome push_now(const SyncCtx& ctx) {
  app::PosApp& app = ctx.app;
  std::lock_guard cycle(app.sync().cycle_lock());
  PushOutcome outcome = PushOutcome::NotPushed;
  // Wrapped in a lambda so that its early returns still reach the count refresh and the publishing
  // below.
  [&] {
    auto device = app.with_db([](db::Connection& c) { return repo::device::load(c); });
    if (!device || !*device || !(*device)->view()) return;
    auto transport = app.transport();
    if (!transport) return;
    const clock::Instant now = ctx.now();
    if (auto nb = app.sync().not_before(); nb && now < *nb) return;
    auto lease = take_push_lease(app, now);
    if (!lease || !*lease) return;
    // Must be read before push_phase, which changes the online state as soon as the server
    // answers.
    const bool was_offline = app.sync().snapshot().phase == types::SyncPhase::Offline;
    const bool stopped = push_phase(ctx, *transport, (*device)->device_id);
    release_push_lease(app);
    if (!stopped) {
      outcome = PushOutcome::Pushed;
      if (was_offline && app.is_online()) app.set_phase(types::SyncPhase::Idle);
    } else if (app.sync().snapshot().phase == types::SyncPhase::Offline) {
      outcome = PushOutcome::Offline;
    }
  }();
  app.refresh_counts();
  if (ctx.hooks.publish_branch) ctx.hooks.publish_branch();
  return outcome;
}

}  // namespace pos_core::sync
