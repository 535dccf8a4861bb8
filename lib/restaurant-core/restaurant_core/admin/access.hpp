// Who may edit the outlet now, as the outlet editor's screens are told.
//
// `AdminAccess` is the answer of `admin_access` and `admin_unlock`, JSON
// {"granted", "manager", "pinKept", "online", "available", "staffPage"}:
// granted while a manager's grant is valid or a manager is signed in, the
// authorising manager (null when not granted), whether a grant holds the
// manager's PIN for the server calls, whether the server was reached, always
// available, and the staff page of the sign-in gateway.
//
// `staff_page(gateway)`: the gateway address's origin (scheme, "://", host,
// and ":" + port only for a port other than the scheme's default; empty
// when the address does not parse) followed by "/restaurants/staff".
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/views/manager.hpp"

namespace restaurant_core::admin {

struct AdminAccess {
  bool granted = false;
  std::optional<views::ManagerApproval> manager;
  bool pin_kept = false;
  bool online = false;
  bool available = true;
  std::string staff_page;
  bool operator==(const AdminAccess&) const = default;
};

pos_core::json::Value to_json(const AdminAccess& access);
pos_core::json::schema::Schema admin_access_schema();

std::string staff_page(std::string_view gateway);

}  // namespace restaurant_core::admin
