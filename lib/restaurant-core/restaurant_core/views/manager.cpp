/*
 * Turns a manager approval and the session's manager access into JSON, each with a schema beside
 * it. The access writer calls the approval writer for its manager, and the access schema embeds
 * the approval schema, so a change to the approval's shape reaches both answers.
 */
#include "restaurant_core/views/manager.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;

namespace schema = pos_core::json::schema;

schema::Schema manager_approval_schema() {
  return schema::named("ManagerApproval", [] {
    return schema::object({schema::field("user", schema::text()), schema::field("fullName", schema::text())});
  });
}

schema::Schema manager_access_schema() {
  return schema::named("ManagerAccess", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("granted", boolean()), field("manager", nullable(manager_approval_schema())),
                   field("approverRoles", list(text()))});
  });
}

json::Value to_json(const ManagerApproval& a) {
  json::Value o = json::Value::object();
  o.push_member("user", a.user);
  o.push_member("fullName", a.full_name);
  return o;
}

json::Value to_json(const ManagerAccess& a) {
  json::Value o = json::Value::object();
  o.push_member("granted", a.granted);
  // Null when there is no approval, which the schema allows; granted is written on its own and is
  // not derived from this.
  o.push_member("manager", a.manager ? to_json(*a.manager) : json::Value());
  o.push_member("approverRoles", texts(a.approver_roles));
  return o;
}

}  // namespace restaurant_core::views
