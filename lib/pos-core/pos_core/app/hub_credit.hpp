// House-account look-ups a paired till makes on the outlet hub: what a
// customer owes on the branch's documents that are still on their way to the
// server, and the customer's open invoices with the branch's pending bills.
//
// `hub_credit_unsynced(app, till, params)` ("hub.credit_unsynced"): the
// customer is "erp_name" (server name) and/or "customer_local_id", trimmed
// texts; with neither: validation "a customer is required". The answer is
// {"unsynced": money text at the hub's currency precision} of
// repo::credit::branch_unsynced_owed for the caller's device (its own
// documents never count). "since_secs_ago", a whole JSON number of seconds
// within the signed 64-bit range (a negative one counts as 0), also counts
// synced documents updated after now less that many seconds; any other value,
// or one reaching before the earliest time the clock can stamp, means no
// since-time.
//
// `hub_open_invoices(app, till, params)` ("credit.get_open_invoices"):
// without a server connection unavailable kHubNotConnected. Otherwise the
// till's arguments go to the server without "customer_local_id" and with
// "device_id" the caller's own. The server's answer comes back with the
// branch's pending bills of other tills appended to its "invoices" (oldest
// first, "pending" true, no server name), leaving out a bill the server
// already lists by local id or server name and one that owes nothing. When
// the call fails, the hub's cached open invoices of the customer ("customer",
// else "customer_local_id") are answered as an offline OpenInvoicesAnswer
// (cached rows only, "pending" for those without a server name); with
// nothing cached, the server failure as hub::service::erp_error gives it.
// A missing POS profile or a database failure fails either method
// (HubError::from), also after the server answered.
//
// Thread safety: any thread; each database step is one PosApp::with_db, and
// no lock is held across the server call.
#pragma once

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

hub::service::HubReply hub_credit_unsynced(PosApp& app, const hub::service::TerminalCtx& till,
                                           const json::Value& params);
hub::service::HubReply hub_open_invoices(PosApp& app, const hub::service::TerminalCtx& till,
                                         const json::Value& params);

}  // namespace pos_core::app
