// The answer of site finding at first sign-in: the user the till's new key
// belongs to, the server's version text, the site's name and the POS
// profiles the user may register the till on.
//
// JSON (`to_json`): {"user", "serverVersion", "siteName", "profiles"}; each
// profile {"name", "company", "currency", "restaurantMode",
// "restaurantModeKnown"}, the mode true when the site did not report it.
//
// Plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::views {

struct ProfileChoice {
  std::string name;
  std::string company;
  std::string currency;
  bool restaurant_mode = true;
  bool restaurant_mode_known = false;
  bool operator==(const ProfileChoice&) const = default;
};

struct ConnectResult {
  std::string user;
  std::string server_version;
  std::optional<std::string> site_name;
  std::vector<ProfileChoice> profiles;
  bool operator==(const ConnectResult&) const = default;
};

pos_core::json::Value to_json(const ConnectResult& result);
pos_core::json::schema::Schema connect_result_schema();

}  // namespace restaurant_core::views
