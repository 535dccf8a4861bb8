// One sync cycle: the unit of work the sync worker runs each time it wakes.
//
// In this order: phase PullingReference and the bootstrap refresh with its key
// exchange (a replaced transport serves the rest of the cycle); the server's
// capabilities until they are stored once; phase Pushing and the push phase;
// a paired till's follow-up with its outlet hub; phase PullingChanges and the
// pull; the session re-check (also after a pull that stopped); the e-invoice
// status unless the server lacks it; and the completion mark — in one status
// change the last sync time, no error (or, while a pulled entity's page is
// refused, the text naming it), not stalled and phase Idle (the credential
// flag is left as it is), with the supervisor's last success.
//
// A step that cannot do its work has already recorded why in the sync status
// when the cycle ends; the cycle answers only whether it stopped early.
// Called by the worker under the cycle lock and the push lease; never twice at
// once.
#pragma once

#include <memory>
#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

bool cycle_body(const SyncCtx& ctx, std::shared_ptr<const erp::ErpTransport> transport, std::string_view device_id);

}  // namespace pos_core::sync
