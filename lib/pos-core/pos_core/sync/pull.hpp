// Pulling the server's changes of every pulled entity.
//
// `pull_phase` walks the registry's entities in order. For each it asks
// "sync.pull_changes" {"device_id", "entity", "cursor" (the stored cursor or
// null), "limit": 500, and "pin_seal": 1 when the till holds a PIN seal key}
// page after page, at most 400 times per entity and run, and goes on with the
// next page only while the page has more and names a next cursor that was
// not sent for the entity earlier in the run (a cursor that comes back to an
// earlier one ends the entity for this run with the warning "pull cursor
// came back to an earlier one; ...", fields entity and cursor). Before a page is applied a paired till adopts the
// PIN seal key the page carries (pin_seal.hpp). Each page is applied by
// `apply_page` — the entity's apply, on the outlet hub the copy for the paired
// tills, and the cursor, in one transaction — and then advances the status's
// progress time. A page whose entity's cursors were reset while it was on
// its way (`apply_page` answers none) is dropped (INFO "pulled page
// dropped: ...") and the entity asked again from its stored cursor, as if
// the run began there; when the application's transport is no longer the
// one the run uses, the phase stops instead and the next cycle pulls.
//
// Failures: an optional entity the server does not offer (a server error or
// rejection whose message holds "unknown entity" or "unsupported entity" in
// any letter case, or a rejection of exception "ValidationError") is logged
// ("server does not offer this entity: ...", field entity), its
// on_unsupported runs, and the pull goes on; any other call failure goes to
// PosApp::on_transport_error; a cursor that cannot be read or a failed
// on_unsupported stop the phase with Backoff. A page that cannot be applied
// ends only its own entity for this run: "Could not apply <entity> changes:
// <error>" is logged as a warning and noted in the sync status
// (SyncShared::note_pull_refused), which names it until a later page of the
// entity applies; the other entities are pulled on. The phase answers
// whether it stopped; it never fails otherwise.
//
// Runs on the caller's thread; every database step is one PosApp::with_db.
#pragma once

#include <cstddef>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr int kPullPageLimit = 500;
inline constexpr int kPullRequestsPerEntity = 400;

bool pull_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id);

// Whether a failed pull call says the server does not offer the entity.
bool entity_not_offered(const erp::ErpError& error);

// Applies one page of `entity` and saves its cursor in one transaction on
// `conn`; gives the number of records plus tombstones. `base` carries the
// PIN key (and the time); the profile is loaded here. Nothing of the page
// remains on failure. `asked` is the entity's pull mark the page was asked
// for under (repo::outbox::pull_mark): when the stored mark is another one
// by the time the transaction begins (the cursors were reset meanwhile), the
// page is not applied and the answer is none.
Result<std::optional<std::size_t>> apply_page(db::Connection& conn, const extension::Registry& registry,
                                              std::string_view entity, const erp::wire::PullPage& page,
                                              extension::PullCtx base, std::string_view run_id,
                                              const BranchStore* branch, const repo::outbox::PullMark& asked);

}  // namespace pos_core::sync
