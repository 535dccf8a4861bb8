// The answers of manager access: who approved (`ManagerApproval`, JSON
// {"user", "fullName"}) and whether the session may act as a manager
// (`ManagerAccess`, JSON {"granted", "manager", "approverRoles"}, the
// manager null when none).
//
// Plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::views {

struct ManagerApproval {
  std::string user;
  std::string full_name;
  bool operator==(const ManagerApproval&) const = default;
};

struct ManagerAccess {
  bool granted = false;
  std::optional<ManagerApproval> manager;
  std::vector<std::string> approver_roles;
  bool operator==(const ManagerAccess&) const = default;
};

pos_core::json::Value to_json(const ManagerApproval& approval);
pos_core::json::Value to_json(const ManagerAccess& access);
pos_core::json::schema::Schema manager_approval_schema();
pos_core::json::schema::Schema manager_access_schema();

}  // namespace restaurant_core::views
