// The manager's approval an expense change carries: the approving manager's
// user id and PIN as typed, read from the command's JSON. `read_approval`
// checks only the shape (an object with both keys as strings); the PIN is
// verified by the command. Plain values; safe from any thread.
#pragma once

#include <expected>
#include <string>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::service::expenses {

struct ExpenseApproval {
  std::string approver;
  std::string pin;

  bool operator==(const ExpenseApproval&) const = default;
};

std::expected<ExpenseApproval, std::string> read_approval(const pos_core::json::Value& value);
// The shape `read_approval` takes.
pos_core::json::schema::Schema approval_schema();

}  // namespace restaurant_core::service::expenses
