// One customer per mobile number: the comparable national form of a
// telephone number and the look-up of another customer with the same one.
//
// `national_number(digits, country_digits)`: a leading "00" dropped; then
// the country digits when what is left begins with them and is more than
// six digits longer than they are; then every leading "0". With country
// code 966, 0501234567, +966501234567 and 00966501234567 all give
// 501234567.
//
// `same_mobile_in`: none when the new number has fewer than 6 or more than
// 20 digits; else the view of the first customer, not disabled, not the
// walk-in customer, with a mobile of at least 6 digits whose national
// number is the new one's; customers the server knows first, then by
// lower-case name and local id. Database failures are Internal
// "database error: ".
//
// `national_number` is pure; `same_mobile_in` runs on the caller's
// connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/views.hpp"

namespace restaurant_core::credit {

std::string national_number(std::string_view digits, std::string_view country_digits);

pos_core::Result<std::optional<pos_core::types::CustomerView>> same_mobile_in(
    pos_core::db::Connection& conn, std::string_view mobile, std::string_view country_digits,
    std::optional<std::string_view> walk_in);

}  // namespace restaurant_core::credit
