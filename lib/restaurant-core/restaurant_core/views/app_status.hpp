// The till's status view the interface reads to choose its screen: whether
// the till is configured, which device and outlet it is, the staff session,
// the link status and the versions.
//
// JSON (`to_json`), keys in this order: "configured", "device" (null
// without a device; else "deviceId", "deviceShort", "deviceName",
// "serverUrl", "siteName", "user"), "outlet" (null unless configured with a
// profile), "session", "hub", "appVersion", "defaultServerUrl". Absent
// texts are written as null.
//
// Plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "pos_core/json/value.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

struct DeviceStatus {
  std::string device_id;
  std::string device_short;
  std::string device_name;
  std::string server_url;
  std::optional<std::string> site_name;
  std::string user;
  bool operator==(const DeviceStatus&) const = default;
};

struct AppStatus {
  bool configured = false;
  std::optional<DeviceStatus> device;
  std::optional<std::string> outlet;
  SessionView session;
  HubStatus hub;
  std::string app_version;
  std::optional<std::string> default_server_url;
  bool operator==(const AppStatus&) const = default;
};

pos_core::json::Value to_json(const DeviceStatus& device);
pos_core::json::Value to_json(const AppStatus& status);
// What those write.
pos_core::json::schema::Schema device_status_schema();
pos_core::json::schema::Schema app_status_schema();

}  // namespace restaurant_core::views
