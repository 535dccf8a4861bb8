/*
 * Turns the enabled cashier rows into staff views: the approver roles are worked out once from the
 * outlet's settings, then each row goes through `staff_view` in the order the query gave.
 */
#include "restaurant_core/views/staff.hpp"

#include "pos_core/base/pin.hpp"
#include "pos_core/repo/cashier.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::views {

RestResult<std::vector<StaffView>> staff(pos_core::db::Connection& conn) {
  auto rows = pos_core::repo::cashier::list_enabled(conn);
  if (!rows) return error::fail(RestError(rows.error()));
  const auto settings = TRY(store::restaurant_settings(conn));
  // When no settings are stored, a null value is passed instead, so the list is still built.
  const auto approvers = env::void_approver_roles(settings ? *settings : pos_core::json::Value());
  std::vector<StaffView> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    const bool has_pin = row.enabled && pos_core::staff::pin::is_valid_hash(row.pin_hash);
    // The map holds just this row's roles, the only entry `staff_view` looks up.
    out.push_back(staff_view(row.user, row.full_name, has_pin, {{row.user, row.roles}}, approvers));
  }
  return out;
}

}  // namespace restaurant_core::views
