/*
 * Writes the result of finding a site as JSON, with a schema for the same shape. Writer and schema
 * list the same keys in the same order, so a key added to one must be added to the other.
 */
#include "restaurant_core/views/connect.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;

namespace schema = pos_core::json::schema;

schema::Schema connect_result_schema() {
  return schema::named("ConnectResult", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema profile = object({field("name", text()), field("company", text()), field("currency", text()),
                             field("restaurantMode", boolean()), field("restaurantModeKnown", boolean())});
    return object({field("user", text()), field("serverVersion", text()), field("siteName", nullable(text())),
                   field("profiles", list(profile))});
  });
}

json::Value to_json(const ConnectResult& r) {
  json::Value o = json::Value::object();
  o.push_member("user", r.user);
  o.push_member("serverVersion", r.server_version);
  o.push_member("siteName", text_or_null(r.site_name));
  json::Value profiles = json::Value::array();
  for (const auto& p : r.profiles) {
    json::Value e = json::Value::object();
    e.push_member("name", p.name);
    e.push_member("company", p.company);
    e.push_member("currency", p.currency);
    e.push_member("restaurantMode", p.restaurant_mode);
    // Tells a reported mode from the default: a choice left at its defaults goes out with
    // restaurantMode true and restaurantModeKnown false.
    e.push_member("restaurantModeKnown", p.restaurant_mode_known);
    profiles.push(std::move(e));
  }
  // With no profiles this is an empty array, not null, as the schema's list asks.
  o.push_member("profiles", std::move(profiles));
  return o;
}

}  // namespace restaurant_core::views
