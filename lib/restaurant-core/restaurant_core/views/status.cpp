/*
 * Builds the link status and the staff views from plain inputs and writes them as JSON, beside the
 * schemas that describe the same objects. `hub_status` fills its hub fields by the till's role and
 * turns trouble values into kind words; `staff_view` reduces a list of server roles to one staff
 * role. Each `to_json` and its schema are matched by hand, so a key added, renamed or moved in one
 * needs the same change in the other. Absent values are written as null, never left out.
 */
#include "restaurant_core/views/status.hpp"

#include <algorithm>

#include "pos_core/base/white_space.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/types/states.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;
using pos_core::types::TillRole;

namespace {

// The first match wins, so a holder of both the kitchen and the captain role is a captain. No role
// name means manager by itself: roles {"Restaurant Manager"} with approvers {"Head Waiter"} give
// "cashier".
std::string staff_role(const std::vector<std::string>& roles, const std::vector<std::string>& approver_roles) {
  auto has = [&](std::string_view r) { return std::find(roles.begin(), roles.end(), r) != roles.end(); };
  if (std::any_of(approver_roles.begin(), approver_roles.end(), has)) return "manager";
  if (has("Restaurant Captain")) return "captain";
  if (has("Restaurant Kitchen")) return "kitchen";
  return "cashier";
}

}  // namespace

// The words returned here and by `listen_kind` must stay in the `one_of` list of
// `hub_status_schema`.
std::string_view trouble_kind(pos_core::types::HubTrouble trouble) {
  switch (trouble) {
    case pos_core::types::HubTrouble::Unreachable:
      return "unreachable";
    case pos_core::types::HubTrouble::NoAnswer:
      return "no_answer";
    case pos_core::types::HubTrouble::Certificate:
      return "certificate";
  }
  // Reached only for a value outside the named cases. Leaving out `default` lets the compiler warn
  // when an enumerator is added.
  return "unreachable";
}

std::string_view listen_kind(const pos_core::types::ListenProblem& problem) {
  return problem.in_use ? "port_in_use" : "port_unavailable";
}

HubStatus hub_status(const pos_core::sync::SyncStatus& sync, const pos_core::types::BranchStatus& branch,
                     const entities::Shared& shared) {
  // Fields not set below keep their defaults. `hub_reachable` starts as true, which is what a
  // stand-alone till and the hub report.
  HubStatus s;
  s.role = std::string(pos_core::types::text(branch.role));
  // A paired till reads `branch.hub` and ignores `branch.service`. Without a hub link it reports
  // the hub as out of reach, with no address and not revoked.
  if (branch.role == TillRole::Terminal) {
    s.hub_reachable = branch.hub && branch.hub->online;
    if (branch.hub) s.hub_address = branch.hub->address;
    s.revoked = branch.hub && branch.hub->refused;
    // The trouble counts only while the hub is out of reach, so a value still present beside an
    // online link is not shown. Out of reach with no trouble recorded gives no problem either.
    if (!s.hub_reachable && branch.hub && branch.hub->trouble)
      s.hub_problem = HubProblem{std::string(trouble_kind(*branch.hub->trouble)), std::nullopt};
  } else if (branch.service) {
    s.devices_online = branch.service->devices_online;
    // `front()` on an empty vector is undefined, hence the check; with no address yet the field
    // stays null.
    if (!branch.service->addresses.empty()) s.hub_address = branch.service->addresses.front();
    // The role is tested again because this branch takes any till that is not a paired one and has
    // a service, not just the hub.
    if (branch.role == TillRole::Hub && branch.service->problem)
      s.hub_problem = HubProblem{std::string(listen_kind(*branch.service->problem)), branch.service->problem->port};
  }
  s.server_reachable = sync.online;
  s.pending = sync.pending;
  s.blocked = sync.blocked;
  s.last_synced_at = sync.last_synced_at;
  // When both texts are set only the last error is shown; the refused changes come through once
  // there is no such error.
  if (sync.last_error) {
    s.sync_error = shared.sites().hide(*sync.last_error);
  } else if (sync.refused) {
    s.sync_error = shared.sites().hide(*sync.refused);
  }
  // Counted in the shared state and not in `sync`, so the number is the one held at the time of
  // this call.
  s.charges = shared.open_charges();
  s.auth_required = sync.auth_required;
  s.stalled = sync.stalled;
  return s;
}

StaffView staff_view(const std::string& user, const std::string& full_name, bool has_pin, const StaffRoles& roles,
                     const std::vector<std::string>& approver_roles) {
  StaffView v;
  v.user = user;
  // Trimming serves only the test: a name that is not blank is kept with its outer spaces. For
  // user "u2", the name "   " becomes "u2".
  v.full_name = pos_core::white_space::trim(full_name).empty() ? user : full_name;
  // A user missing from the map is no error: the roles stay empty, which makes the member a
  // cashier.
  if (auto it = roles.find(user); it != roles.end()) v.roles = it->second;
  // Has to come after the roles are copied, since it reads them from the view.
  v.role = staff_role(v.roles, approver_roles);
  v.has_pin = has_pin;
  return v;
}

// Only an absent text becomes null; an empty one is written as "".
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const auto& t : list) a.push(t);
  return a;
}

json::Value to_json(const HubStatus& s) {
  json::Value o = json::Value::object();
  o.push_member("role", s.role);
  o.push_member("hubReachable", s.hub_reachable);
  o.push_member("serverReachable", s.server_reachable);
  o.push_member("hubAddress", text_or_null(s.hub_address));
  o.push_member("devicesOnline", s.devices_online);
  // `std::int64_t` is `long` on some platforms and `long long` on others; the cast gives the JSON
  // value the same type on all of them.
  o.push_member("pending", static_cast<long long>(s.pending));
  o.push_member("blocked", static_cast<long long>(s.blocked));
  o.push_member("lastSyncedAt", text_or_null(s.last_synced_at));
  o.push_member("revoked", s.revoked);
  o.push_member("charges", static_cast<long long>(s.charges));
  o.push_member("syncError", text_or_null(s.sync_error));
  o.push_member("authRequired", s.auth_required);
  o.push_member("stalled", s.stalled);
  if (s.hub_problem) {
    json::Value p = json::Value::object();
    p.push_member("kind", s.hub_problem->kind);
    // The key is written even when there is no port, as for a paired till's problem. Both arms
    // must have one type, so the number is wrapped in a value first.
    p.push_member("port", s.hub_problem->port ? json::Value(static_cast<long long>(*s.hub_problem->port)) : json::Value());
    o.push_member("hubProblem", std::move(p));
  } else {
    o.push_member("hubProblem", json::Value());
  }
  return o;
}

namespace schema = pos_core::json::schema;

schema::Schema hub_status_schema() {
  return schema::named("HubStatus", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // Keys stand in the order `to_json` writes them, and the nullable ones are those it can write
    // as null. The integer types follow the struct's fields, so widening one there means changing
    // it here.
    return object({field("role", of<TillRole>()), field("hubReachable", boolean()),
                   field("serverReachable", boolean()), field("hubAddress", nullable(text())),
                   field("devicesOnline", integer<std::uint32_t>()), field("pending", integer<std::int64_t>()),
                   field("blocked", integer<std::int64_t>()), field("lastSyncedAt", nullable(text())),
                   field("revoked", boolean()), field("charges", integer<std::int64_t>()),
                   field("syncError", nullable(text())), field("authRequired", boolean()),
                   field("stalled", boolean()),
                   field("hubProblem",
                         nullable(object({field("kind", one_of({"port_in_use", "port_unavailable", "unreachable",
                                                                "no_answer", "certificate"})),
                                          field("port", nullable(integer<std::uint16_t>()))})))});
  });
}

schema::Schema staff_view_schema() {
  return schema::named("StaffView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("user", text()), field("fullName", text()), field("fullNameAr", nullable(text())),
                   field("roles", list(text())), field("role", one_of({"manager", "captain", "kitchen", "cashier"})),
                   field("hasPin", boolean())});
  });
}

schema::Schema session_view_schema() {
  return schema::named("SessionView", [] {
    // Refers to the staff schema instead of repeating its fields, so a change to the staff view
    // carries over to the session.
    return schema::object({schema::field("locked", schema::boolean()),
                           schema::field("staff", schema::nullable(staff_view_schema()))});
  });
}

json::Value to_json(const StaffView& v) {
  json::Value o = json::Value::object();
  o.push_member("user", v.user);
  o.push_member("fullName", v.full_name);
  // `StaffView` has no field for this, so it is null for everyone; the schema still names the key.
  o.push_member("fullNameAr", json::Value());
  o.push_member("roles", texts(v.roles));
  o.push_member("role", v.role);
  o.push_member("hasPin", v.has_pin);
  return o;
}

json::Value to_json(const SessionView& s) {
  json::Value o = json::Value::object();
  o.push_member("locked", s.locked);
  // Null when the session holds no member of staff. `locked` is written separately and does not
  // depend on it.
  o.push_member("staff", s.staff ? to_json(*s.staff) : json::Value());
  return o;
}

}  // namespace restaurant_core::views
