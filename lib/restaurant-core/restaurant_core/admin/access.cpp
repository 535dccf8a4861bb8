/*
 * Turns an AdminAccess into the JSON that the screens read, declares the schema of that JSON and
 * derives the staff page's address from the gateway's. The schema and `to_json` spell out the same
 * six keys separately, so a change to one has to be made in the other too.
 */
#include "restaurant_core/admin/access.hpp"

#include "pos_core/base/url.hpp"
#include "pos_core/json/schema.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;

pos_core::json::schema::Schema admin_access_schema() {
  return pos_core::json::schema::named("AdminAccess", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("granted", boolean()), field("manager", nullable(views::manager_approval_schema())),
                   field("pinKept", boolean()), field("online", boolean()), field("available", boolean()),
                   field("staffPage", text())});
  });
}

json::Value to_json(const AdminAccess& a) {
  json::Value o = json::Value::object();
  o.push_member("granted", a.granted);
  // No manager is written as null and the key stays, which is why the schema has this field as
  // nullable.
  o.push_member("manager", a.manager ? views::to_json(*a.manager) : json::Value());
  o.push_member("pinKept", a.pin_kept);
  o.push_member("online", a.online);
  o.push_member("available", a.available);
  o.push_member("staffPage", a.staff_page);
  return o;
}

std::string staff_page(std::string_view gateway) {
  constexpr std::string_view kPath = "/restaurants/staff";
  auto url = pos_core::url::parse_url(gateway);
  if (!url) return std::string(kPath);
  std::string origin = url->scheme + "://" + url->host;
  // An absent port equals neither number, so the next line tests for it separately. The scheme
  // counts too: 443 is dropped after https but kept after http.
  const bool default_port = (url->scheme == "https" && url->port == 443) || (url->scheme == "http" && url->port == 80);
  if (url->port && !default_port) origin += ":" + std::to_string(*url->port);
  return origin + std::string(kPath);
}

}  // namespace restaurant_core::admin
