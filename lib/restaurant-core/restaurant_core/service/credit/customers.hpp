// The customer lists of the House Account screens.
//
// `credit_customers`: the acting staff member (refused while the till is
// locked), the House Account gate (credit_profile), then the customers the
// search text finds: only those with a House Account when the outlet's
// "credit"."customer_flag" is on, else every customer.
// `credit_candidates`: the same with the credit-terms gate (terms_profile),
// listing the customers the server knows that have no House Account yet.
// Both refuse a text of more than 140 characters (counted before trimming)
// with Validation "Search text is too long", trim and lower-case it, and
// leave out the outlet's walk-in customer (credit::search_listed).
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/types/views.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class Restaurant;

RestResult<std::vector<pos_core::types::CustomerView>> credit_customers(const Restaurant& r, std::string_view query);
RestResult<std::vector<pos_core::types::CustomerView>> credit_candidates(const Restaurant& r, std::string_view query);

}  // namespace restaurant_core::service
