/*
 * Describes and reads the approval object; the schema and the reader state the same two string
 * keys separately, so a change to one must be made in the other.
 */
#include "restaurant_core/service/expenses/approval.hpp"

#include "pos_core/json/schema.hpp"

namespace restaurant_core::service::expenses {

pos_core::json::schema::Schema approval_schema() {
  return pos_core::json::schema::named("ExpenseApproval", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("approver", text()), field("pin", text())});
  });
}

// The approver is checked first, so an empty object is refused for "approver". Empty strings pass,
// as only the type is looked at.
std::expected<ExpenseApproval, std::string> read_approval(const pos_core::json::Value& value) {
  if (!value.is_object()) return std::unexpected(std::string("the approval must be an object"));
  const pos_core::json::Value* approver = value.find("approver");
  const pos_core::json::Value* pin = value.find("pin");
  if (!approver || !approver->is_string()) return std::unexpected(std::string("the approval needs \"approver\""));
  if (!pin || !pin->is_string()) return std::unexpected(std::string("the approval needs \"pin\""));
  return ExpenseApproval{approver->as_string(), pin->as_string()};
}

}  // namespace restaurant_core::service::expenses
