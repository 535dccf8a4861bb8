// The device block of the application status shown to the interface: which
// till this is, where it is connected and as whom. Plain value.
#pragma once

#include <optional>
#include <string>

namespace pos_core::types {

struct DeviceView {
  std::string device_id;
  std::string device_short;
  std::optional<std::string> device_name;
  std::string server_url;
  std::optional<std::string> user;
  std::optional<std::string> site_name;  // filled by the application core from the set-up workspace
  bool operator==(const DeviceView&) const = default;
};

}  // namespace pos_core::types
