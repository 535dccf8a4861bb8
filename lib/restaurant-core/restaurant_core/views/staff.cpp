#include "restaurant_core/views/staff.hpp"

#include "pos_core/base/pin.hpp"
#include "pos_core/repo/cashier.hpp"

namespace restaurant_core::views {

RestResult<std::vector<StaffView>> staff(pos_core::db::Connection& conn) {
  auto rows = pos_core::repo::cashier::list_enabled(conn);
  if (!rows) return error::fail(RestError(rows.error()));
  std::vector<StaffView> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    const bool has_pin = row.enabled && pos_core::staff::pin::is_valid_hash(row.pin_hash);
    out.push_back(staff_view(row.user, row.full_name, has_pin, {{row.user, row.roles}}));
  }
  return out;
}

}  // namespace restaurant_core::views
