// The store controls of a shift: the approvals used, line voids, bill
// clears and drawer openings without a sale that the till logged (audit rows
// of entity type "Store Control", written by `record_control`), totalled for
// one shift and written as the block the shift document carries.
//
// `store_controls(conn, shift, precision)` counts the rows whose detail
// names the shift: "line_voided" and "bill_cleared" add their "amount"
// (decimal text; missing or unreadable counts 0), "no_sale" and
// "approval_used" count; every other event is ignored. Amounts are money
// text at `precision`. Rows written while no shift was open name none and
// are never counted.
//
// `store_controls_payload` gives {"approvals", "bill_clears": {"amount",
// "count"}, "line_voids": {...}, "no_sales"} with the keys in byte order.
//
// Free functions on the caller's connection, inside its transaction if any;
// database failures are Internal "database error: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::service::approvals {

struct StoreControls {
  std::uint32_t line_voids = 0;
  std::string line_voids_amount;
  std::uint32_t bill_clears = 0;
  std::string bill_clears_amount;
  std::uint32_t no_sales = 0;
  std::uint32_t approvals = 0;
  bool operator==(const StoreControls&) const = default;
};

Result<StoreControls> store_controls(db::Connection& conn, std::string_view shift_local_id,
                                     std::uint32_t precision);

json::Value store_controls_payload(const StoreControls& controls);

}  // namespace pos_core::service::approvals
