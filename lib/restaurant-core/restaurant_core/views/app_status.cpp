/*
 * Writes the till's status as JSON and describes the same shape as a schema. The status writer
 * nests the device, session and hub writers, and its schema nests theirs in the same way. A writer
 * and its schema must change together, in key names, in order and in which values may be null.
 */
#include "restaurant_core/views/app_status.hpp"

#include "pos_core/json/schema.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;
namespace schema = pos_core::json::schema;

schema::Schema device_status_schema() {
  return schema::named("DeviceView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("deviceId", text()), field("deviceShort", text()), field("deviceName", text()),
                   field("serverUrl", text()), field("siteName", nullable(text())), field("user", text())});
  });
}

schema::Schema app_status_schema() {
  return schema::named("AppStatus", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // Only device, outlet and defaultServerUrl may be null at this level; the other keys have a
    // value in every answer.
    return object({field("configured", boolean()), field("device", nullable(device_status_schema())),
                   field("outlet", nullable(text())), field("session", session_view_schema()),
                   field("hub", hub_status_schema()), field("appVersion", text()),
                   field("defaultServerUrl", nullable(text()))});
  });
}

json::Value to_json(const DeviceStatus& d) {
  json::Value o = json::Value::object();
  o.push_member("deviceId", d.device_id);
  o.push_member("deviceShort", d.device_short);
  o.push_member("deviceName", d.device_name);
  o.push_member("serverUrl", d.server_url);
  // A missing site name is written as null, so the key is present either way.
  o.push_member("siteName", text_or_null(d.site_name));
  o.push_member("user", d.user);
  return o;
}

json::Value to_json(const AppStatus& s) {
  json::Value o = json::Value::object();
  o.push_member("configured", s.configured);
  // The empty json::Value is null; without a device the nested keys are not written at all.
  o.push_member("device", s.device ? to_json(*s.device) : json::Value());
  o.push_member("outlet", text_or_null(s.outlet));
  o.push_member("session", to_json(s.session));
  o.push_member("hub", to_json(s.hub));
  o.push_member("appVersion", s.app_version);
  o.push_member("defaultServerUrl", text_or_null(s.default_server_url));
  return o;
}

}  // namespace restaurant_core::views
