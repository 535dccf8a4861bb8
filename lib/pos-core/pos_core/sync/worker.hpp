// The sync worker's steps around one cycle, and how long it sleeps.
//
// `sync_cycle` is one locked run: it takes the status's cycle lock, marks the
// cycle started, runs `run_cycle`, marks it ended, refreshes the counts and
// the branch status, and gives the status. `run_cycle` is the checks around
// one `cycle_body`: a device row that cannot be read stops with Backoff; a
// till that is not set up (no complete registration or no transport) is
// Idle; a not-before time still ahead is Backoff (one that passed is
// cleared); the push lease must be this run's (held elsewhere: the cycle is
// skipped without a change). After a stopped cycle that left a paired till
// offline, a moved hub is looked for and, when found, the cycle runs once
// more. The lease is given back at the end.
//
// When another run holds the push lease the cycle is skipped with Backoff
// and kPushLeaseHeld (never Idle while it waits).
//
// `next_wait`: the sync interval (at least 1 s; 30 s when the settings
// cannot be read); after a cycle that ended Idle, no wait at all while
// events are still due (a backlog larger than one push run), else the time
// until the next ready event falls due when sooner (at least 1 s away; an
// event held behind another of its document or its dependency does not
// count); after a cycle stopped by a server certificate the till does not
// trust, at least kUntrustedCertificateWait (a wake-up still ends it, so a
// person who mended the certificate can sync at once); never before the
// not-before time.
#pragma once

#include <chrono>
#include <string_view>

#include "pos_core/sync/context.hpp"
#include "pos_core/sync/shared.hpp"

namespace pos_core::sync {

inline constexpr std::chrono::seconds kFallbackWait{30};
// The least wait after a cycle refused by the server's certificate.
inline constexpr std::chrono::seconds kUntrustedCertificateWait{300};
// The wait after an Idle cycle that left events due: the least wait
// between cycles, so a backlog drains at once without pausing for the
// interval.
inline constexpr std::chrono::nanoseconds kBacklogWait{std::chrono::seconds(1)};
inline constexpr std::string_view kPushLeaseHeld = "Another sync run is sending this till's changes; waiting for it";

SyncStatus sync_cycle(const SyncCtx& ctx);
void run_cycle(const SyncCtx& ctx);
std::chrono::nanoseconds next_wait(const SyncCtx& ctx);

}  // namespace pos_core::sync
