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
// `next_wait`: the sync interval (at least 1 s; 30 s when the settings
// cannot be read); after a cycle that ended Idle, the next due outbox retry
// when sooner (at least 1 s away); never before the not-before time.
#pragma once

#include <chrono>

#include "pos_core/sync/context.hpp"
#include "pos_core/sync/shared.hpp"

namespace pos_core::sync {

inline constexpr std::chrono::seconds kFallbackWait{30};

SyncStatus sync_cycle(const SyncCtx& ctx);
void run_cycle(const SyncCtx& ctx);
std::chrono::nanoseconds next_wait(const SyncCtx& ctx);

}  // namespace pos_core::sync
