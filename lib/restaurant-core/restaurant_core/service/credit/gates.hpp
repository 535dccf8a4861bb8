// The gates in front of every House Account operation of the restaurant,
// and the look-ups of a House Account customer.
//
// `credit_profile`: the stored outlet profile when the House Account is on
// for the outlet: NotConfigured "Set up this till with an outlet first"
// without a profile, CreditOff "House Account is not switched on for this
// outlet" while credit::credit_on is off. `terms_profile` adds the
// credit-terms switch (Validation "Enabling a House Account is not
// available at this outlet"), `new_customer_profile` the new-customer
// switch (NewCustomerOff "New customer is not available at this outlet:
// update tavelo_restaurant on ERPNext"). The profile is read afresh on every
// call; nothing is written.
//
// `credit_customer` finds a customer row by server name, else by local id
// (none without one). `bill_credit_customer` (a reader) answers the
// customer an order carries when credit::check_customer lets it go on House
// Account, else none: Validation "The bill is missing" for a blank id,
// NotFound "Order <id> not found".
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class Restaurant;

RestResult<pos_core::repo::profile::Profile> credit_profile(const Restaurant& r);
RestResult<pos_core::repo::profile::Profile> terms_profile(const Restaurant& r);
RestResult<pos_core::repo::profile::Profile> new_customer_profile(const Restaurant& r);

RestResult<std::optional<pos_core::repo::customer::CustomerRow>> credit_customer(const Restaurant& r,
                                                                                 std::string_view key);
// The same inside the caller's database access.
pos_core::Result<std::optional<pos_core::repo::customer::CustomerRow>> credit_customer_row(
    pos_core::db::Connection& conn, std::string_view key);
RestResult<std::optional<pos_core::types::CustomerView>> bill_credit_customer(const Restaurant& r,
                                                                              std::string_view order_local_id);

}  // namespace restaurant_core::service
