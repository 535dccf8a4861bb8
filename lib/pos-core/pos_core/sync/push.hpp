// Sending the outbox: the push phase, the single-row push lease and the
// immediate push.
//
// `push_phase` runs at most 40 passes. Each pass leases (in one write
// transaction, to the sync status's run id for 120 s) up to 20 due events
// that were not leased earlier in the same run, in sequence order, groups
// them by originating device (this till's id for own events; groups ordered
// by their first event) and sends each group as one "sync.push_batch" call
// {"device_id", "events"}. An answered call is recorded with
// `apply_push_results` and advances the status's progress time. A failed call
// (or an answer whose results are not an array of readable results:
// "decode") puts the group's and every later group's events back to retry —
// due now without counting an attempt for refused credentials ("auth"),
// otherwise after the attempt's jittered delay (for a rate limit at least its
// Retry-After, at most 300 s), keeping the failure's code, text and HTTP
// status (none for a demanded key exchange) — records the failure in the
// status and ends the run. Returns true when the run stopped on a failure (the status tells
// which), false when nothing more was due or the pass limit was reached.
//
// The push lease (`take_push_lease`, `release_push_lease`) is the one row of
// `sync_lease`: taken for 120 s when free, expired or already this run's,
// and on taking it every outbox lease that expired goes back to retry.
// `push_now` is the immediate push of a paired till: under the cycle lock and
// the push lease, one push phase, then the counts and the branch status.
//
// Runs on the caller's thread; every database step is one PosApp::with_db.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr std::chrono::seconds kLeaseTime{120};
inline constexpr std::size_t kPushBatch = 20;
inline constexpr int kPushPasses = 40;

// The outbox error code of a failed push call.
std::string_view push_error_code(erp::ErpError::Kind kind);

bool push_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id);

// Whether the push lease was taken for the run id at `now`.
Result<bool> take_push_lease(app::PosApp& app, clock::Instant now);
// Gives the push lease back when this run holds it; failures are ignored.
void release_push_lease(app::PosApp& app);

enum class PushOutcome { Pushed, Offline, NotPushed };
PushOutcome push_now(const SyncCtx& ctx);

}  // namespace pos_core::sync
