// Open charge checks: the charges of settled bills that did not reach an
// order, counted for the link status.
//
// `open_count` counts the rows of `rest_charge_check` in state 'gap'.
// Failures: Internal "database error: " + text.
//
// A free function over the caller's connection; one thread at a time.
#pragma once

#include <cstdint>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::charges {

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn);

}  // namespace restaurant_core::charges
