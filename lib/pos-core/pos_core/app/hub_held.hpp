// The outlet's held (parked) bills on the hub: a bill held on one till is
// resumed on any other, once.
//
// `hub_held(app, till, method, params)` answers "hub.held.list" (every held
// bill, newest first), "hub.held.hold" ("bill": a `HeldBill`, its time,
// line count and till name set by the hub; "auto_label" true for a "Hold N"
// label), "hub.held.resume" and "hub.held.delete" ("local_id": the bill,
// removed and answered whole). The hold checks, in order: the bill reads
// ("Invalid held bill: <reader's text>"), its cart has a line ("Cart is
// empty"), its id is 1-64 ASCII letters, digits and "-" ("Invalid held bill
// id"), its cart's JSON is at most 262,144 bytes ("Cart is too large to
// hold"), the label (60) and customer name (140) are clean text; then, in
// one immediate transaction, fewer than 50 are held ("Up to 50 bills can be
// held; resume or delete one first"), the id is not held yet ("This bill is
// already held"), the bill is stored under the calling till and the audit
// "bill_held" recorded. A resume or delete of an id not held is not found
// "Held bill not found"; each is audited ("held_bill_resumed",
// "held_bill_deleted"). Every refusal stores nothing.
//
// Thread safety: any thread; each call is one database step.
#pragma once

#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

inline constexpr std::size_t kMaxHeldBills = 50;

bool is_held_method(std::string_view method);
hub::service::HubReply hub_held(PosApp& app, const hub::service::TerminalCtx& till, std::string_view method,
                                const json::Value& params);

}  // namespace pos_core::app
