// The house-account operations of the application: a customer's standing
// and whether a customer may be given a House Account at this till.
//
// `credit_status`: what the customer (server name or local id, at most 140
// characters) owes and may still take. The session gate first; NotFound
// "Customer not found"; the device and profile refusals pass on. The server
// is asked ("credit.get_status") only when selling on account is on, the
// customer has a server name and the server may be reached; a fresh answer
// is cached in `customer_credit` before the view is built (a failure to
// cache fails the call) and marks the till online, an unreachable server
// marks it offline. A failed or null answer leaves the estimate from the
// cache, logged at info ("credit status not fetched: ...") unless it is one
// of the quiet failures of retail::leaves_estimate. Three database steps,
// the server asked between them without the lock.
//
// `facility_allowed`: the stored profile's new-customer facility switch
// (service::credit::new_customer_facility); Validation "House Account is
// not switched on at this outlet" when it is off or no profile is stored;
// a database failure passes on.
//
// Thread safety: as the application's own operations (any thread).
#pragma once

#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/credit_view.hpp"

namespace pos_core::app {

Result<types::CreditView> credit_status(PosApp& app, std::string_view customer_key);

Result<void> facility_allowed(PosApp& app);

}  // namespace pos_core::app
