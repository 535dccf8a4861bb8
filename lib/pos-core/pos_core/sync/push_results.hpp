// Recording the server's answer to one pushed batch, and the retry schedule.
//
// `apply_push_results` matches the answer's results to the batch's leased
// events (a result with an "event_id" goes to that event of the batch and is
// ignored when none has it; one without goes to the event at its position;
// the first result for an event wins) and records every event in batch
// order inside one write transaction, each under a savepoint of its own:
//   "ok"/"duplicate" with a name  done with the name; identity map; the
//                                 handler's on_synced (relayed events: the
//                                 branch store's mark_forwarded first)
//   ... without a name, "at_hub"  done; the document shows at_hub
//   ... without a name            retry "missing_name"
//   no result                     retry "missing_result"
//   "error" without details       retry "internal"
//   "error", retryable            retry with the server's code
//   "error", final                refused (done, error kept) or held back
//                                 (blocked), as the refusal rules say
//   any other status ("OK" too)   retry "unknown_status"
// An event whose recording fails is rolled back to its savepoint and held
// back with "local_apply"; the others are still recorded. Only a failure of
// the transaction itself (or of holding an event back) fails the call, and
// then nothing of the batch is recorded.
//
// Server texts (codes and messages) are clipped to erp::kMaxErrorTextChars
// characters before they are stored.
//
// `schedule_retry` puts one event back with the delay of its attempt (2, 5,
// 15, 45, 120 s, then 900 s) passed through the jitter function.
// `set_doc_state` mirrors an event's state into its document: the aggregate
// handler for an own event, the branch store for a relayed one.
//
// Free functions over the caller's connection; `apply_push_results` owns its
// transaction, the other two run in the caller's. The jitter function must be
// safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/hooks.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::sync {

using Jitter = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;

// The codes that make an error without "retryable" final.
inline constexpr std::string_view kFinalCodes[] = {"validation",           "permission",
                                                   "total_mismatch",       "device_not_registered",
                                                   "protocol_unsupported", "payload_conflict"};

// The base delay before attempt `attempt` (1 for the first retry).
std::chrono::milliseconds retry_base(std::int64_t attempt);

// The results matched to `events`, one slot per event (none: no result).
std::vector<const erp::wire::PushResult*> match_results(const std::vector<repo::outbox::LeasedEvent>& events,
                                                        const std::vector<erp::wire::PushResult>& results);

// What an aggregate handler learns of a document the server accepted (a
// grand total is needed for the totals to count).
extension::SyncedDoc synced_doc(std::string name, const std::optional<std::string>& modified,
                                const std::optional<erp::wire::PushTotals>& totals,
                                const std::optional<std::string>& fawtara_status, std::optional<json::Value> result,
                                bool followup);

Result<void> apply_push_results(db::Connection& conn, const extension::Registry& registry,
                                const std::vector<repo::outbox::LeasedEvent>& events,
                                const std::vector<erp::wire::PushResult>& results, clock::Instant now,
                                const Jitter& jitter, const BranchStore* branch);

Result<void> schedule_retry(db::Connection& conn, const extension::Registry& registry,
                            const repo::outbox::LeasedEvent& event, std::string_view code, std::string_view text,
                            clock::Instant now, const Jitter& jitter, const BranchStore* branch);

Result<void> set_doc_state(db::Connection& conn, const extension::Registry& registry,
                           const repo::outbox::LeasedEvent& event, types::DocSyncState state,
                           std::optional<std::string_view> text, clock::Instant now, const BranchStore* branch);

}  // namespace pos_core::sync
