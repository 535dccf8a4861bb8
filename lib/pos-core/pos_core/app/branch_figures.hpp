// The figures a till learns only through the outlet hub, kept where its own
// rules read them.
//
// `refresh_branch_credit(app, customer_local_id)`: on a paired till, what
// the hub says the other tills sold on the customer's House Account that
// the server has not counted yet ("hub.credit_unsynced", with the age of
// this till's cached server figures, so that the hub also counts what the
// server synced since), kept in `branch_credit` under the server name, else
// the local id (trimmed), with the time of asking. On the hub or a till on
// its own nothing is done; an unknown customer is NotFound "Customer not
// found"; a hub known to be away, or not reached, leaves the stored figure
// as it was; an answer whose "unsynced" is not a money text is Server
// "unexpected master response"; the hub's refusals and database failures
// are returned. Called by credit_status and, for a part put on a
// customer's account, by PosApp::sell before the sale, each logging a
// failure at info ("branch credit not refreshed: ...") and going on.
//
// `reemit_branch_stock(app, invoice)`: on the outlet hub, after its own sale
// or return committed, the stock and batches of the invoice's items (each
// once, in byte order) put into the relay log again in a transaction of
// their own, less everything the outlet sold and has not synced, so that
// paired tills get the new figures with their next pull. Elsewhere nothing
// is written. A failure is logged at warn ("branch stock not updated:
// ...") and never reaches the caller, whose document is already stored.
// PosApp::sell and PosApp::submit_return_inner call it after their commit,
// before the sync worker is woken.
//
// Thread safety: any thread; no lock is held across the call to the hub.
#pragma once

#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/invoice.hpp"

namespace pos_core::app {

Result<void> refresh_branch_credit(PosApp& app, std::string_view customer_local_id);
void reemit_branch_stock(PosApp& app, const types::InvoiceView& invoice);

}  // namespace pos_core::app
