// The outlet's staff as the lock screen and the outlet snapshot list them:
// the enabled cashiers by full name (letter case ignored), then user, each
// as a `StaffView` of its own roles (a manager when one of them is an
// approver role of the outlet's settings), with a PIN when its stored hash
// is a well-formed one.
//
// A free function over the caller's connection; failures are database
// errors.
#pragma once

#include <vector>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

RestResult<std::vector<StaffView>> staff(pos_core::db::Connection& conn);

}  // namespace restaurant_core::views
