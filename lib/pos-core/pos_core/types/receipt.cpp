/*
 * Builds the schema attached to a receipt view's allocation: any JSON value, or null.
 */
#include "pos_core/types/receipt.hpp"

#include "pos_core/json/schema.hpp"

namespace pos_core::json::detail {

schema::Schema allocation_schema() {
  return schema::nullable(schema::any("the server's allocation of the receipt to the customer's bills, as it came"));
}

}  // namespace pos_core::json::detail
