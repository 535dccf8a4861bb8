// A paired till's follow-up with its outlet hub after the push.
//
// `after_push` does nothing on a stand-alone till or on the outlet hub. On a
// paired till (role terminal) it sends the heartbeat {"pending": queued plus
// blocked} through the hub link (a successful answer marks the hub reached,
// records the contact and keeps the branch's device directory), then asks
// the hub, 50 at a time, for the final state of the documents the till
// still shows at_hub (or in error or blocked although one of their events is
// done and not dismissed) and brings them to the state the hub reports, one
// transaction per request.
// A follow-up call that finds no connection, times out or is refused for the
// credentials goes to PosApp::on_transport_error and ends the cycle; other
// call failures are logged at info ("heartbeat not accepted: ...",
// "document status not available: ..."; the latter drops the rest of the
// follow-up); a failed role read, id read or status apply ends the cycle
// with Backoff. Without a hub link the paired till makes no follow-up.
//
// `terminal_followup_ids` and `apply_hub_statuses` are its database steps.
#pragma once

#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr std::size_t kFollowupIds = 200;
inline constexpr std::size_t kFollowupChunk = 50;
inline constexpr std::string_view kHouseAccountRefused = "The server refused the House Account";

// Answers whether the cycle must stop.
bool after_push(const SyncCtx& ctx);

// The local ids to ask the hub about, oldest update first, at most 200.
Result<std::vector<std::string>> terminal_followup_ids(db::Connection& conn, const extension::Registry& registry);

// Applies the hub's statuses in one transaction.
Result<void> apply_hub_statuses(db::Connection& conn, const extension::Registry& registry,
                                const std::vector<erp::wire::HubDocStatus>& statuses, clock::Instant now);

}  // namespace pos_core::sync
