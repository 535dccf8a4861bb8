#include "restaurant_core/views/manager.hpp"

#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;

json::Value to_json(const ManagerApproval& a) {
  json::Value o = json::Value::object();
  o.push_member("user", a.user);
  o.push_member("fullName", a.full_name);
  return o;
}

json::Value to_json(const ManagerAccess& a) {
  json::Value o = json::Value::object();
  o.push_member("granted", a.granted);
  o.push_member("manager", a.manager ? to_json(*a.manager) : json::Value());
  o.push_member("approverRoles", texts(a.approver_roles));
  return o;
}

}  // namespace restaurant_core::views
