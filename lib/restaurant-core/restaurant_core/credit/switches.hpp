// The restaurant's House Account switches and the check that a customer may
// be put on House Account.
//
// The switches read the stored bootstrap: the "features" flags
// "restaurant_credit", "till_new_customer" and "credit_terms", each on only
// together with the core's selling on account ("credit"."enabled",
// pos_core::service::credit). A flag is read by repo::profile::flag_on.
//
// `check_customer`, the first failing step deciding:
// - a customer the server knows under the outlet's walk-in customer's name:
//   Validation "House Account needs a named customer";
// - a disabled customer: Validation "<name> is disabled";
// - with "credit"."customer_flag" on, a customer whose credit flag (the one
//   given, else the row's) is not true: CustomerNotEnabled "<name> is not
//   enabled for House Account".
//
// Pure functions of what is handed in; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::credit {

using pos_core::repo::profile::Profile;

// Feature "restaurant_credit" and selling on account.
bool credit_on(const Profile& profile);
// credit_on and feature "till_new_customer".
bool new_customer_on(const Profile& profile);
// credit_on and feature "credit_terms".
bool credit_terms_on(const Profile& profile);

RestResult<void> check_customer(const Profile& profile, const pos_core::repo::customer::CustomerRow& customer,
                                std::optional<bool> credit_flag = std::nullopt);

inline constexpr std::string_view kCreditOff = "House Account is not switched on for this outlet";
inline constexpr std::string_view kNewCustomerOff =
    "New customer is not available at this outlet: update tavelo_restaurant on ERPNext";
inline constexpr std::string_view kTermsOff = "Enabling a House Account is not available at this outlet";
inline constexpr std::string_view kNamedCustomer = "House Account needs a named customer";

}  // namespace restaurant_core::credit
