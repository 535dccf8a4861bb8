// A customer's open bills on account as the account screen shows them.
//
// `open_bills`: the session gate first; the key (server name or local id)
// cleaned as "Customer", at most 140 characters; NotFound "Customer not
// found"; the device and profile refusals pass on. The server is asked
// ("credit.get_open_invoices", the limit held to 1..1000) only when the
// outlet has a "credit" section with the feature "credit_settle_invoices",
// the customer has a server name and the server may be reached. A fresh
// answer replaces the customer's cached list (under both keys) before the
// view is built; an answer the hub marks offline is never stored and is
// used only when it is newer than the cache. A failed, null or unreadable
// answer leaves the cache; it is logged at info ("open bills not fetched:
// ...") unless it is one of the quiet failures of retail::leaves_estimate.
// The bills are service::open_bills::work over the chosen list; what is
// owed is never below zero.
//
// Thread safety: as the application's own operations (any thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/credit_view.hpp"

namespace pos_core::app {

Result<types::OpenBillsView> open_bills(PosApp& app, std::string_view customer_key, std::uint32_t limit);

}  // namespace pos_core::app
