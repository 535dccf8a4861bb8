// The house-account switches of the POS core, read from the outlet's stored
// bootstrap: the "credit" block's "enabled", "new_customer_facility" and
// any other key asked by name (such as "customer_flag").
//
// A switch is on when its value is JSON true, a non-zero integer that fits a
// signed 64-bit integer, or a string whose trimmed text is exactly "true" or
// "1" (`repo::profile::flag_on`); off in every other case, and every switch
// is off when the block is absent, null or not an object.
//
// Pure functions of the Profile handed in; safe from any thread.
#pragma once

#include <string_view>

#include "pos_core/repo/profile.hpp"

namespace pos_core::service::credit {

// Selling on account: "credit"."enabled".
bool credit_enabled(const repo::profile::Profile& profile);
// "credit".<key>.
bool credit_switch(const repo::profile::Profile& profile, std::string_view key);
// A customer made at the till may be given a House Account there: selling
// on account and "credit"."new_customer_facility".
bool new_customer_facility(const repo::profile::Profile& profile);

inline constexpr std::string_view kCustomerFlag = "customer_flag";
// The refusal of PosApp::facility_allowed.
inline constexpr std::string_view kFacilityOff = "House Account is not switched on at this outlet";

}  // namespace pos_core::service::credit
