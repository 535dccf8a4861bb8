/*
 * Reads a yes/no mark from a profile row's loose members, and supplies the schema for a shift's
 * amount list.
 */
#include "pos_core/types/views.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"

namespace pos_core::types::pos_profile_summary {

std::optional<bool> flag(const std::map<std::string, json::Value>& extra) {
  auto it = extra.find("restaurant_mode");
  if (it == extra.end()) return std::nullopt;
  const json::Value& v = it->second;
  switch (v.kind()) {
    case json::Kind::Bool: return v.as_bool();
    case json::Kind::U64:
    case json::Kind::I64:
    // Any non-zero number means yes: 2 gives true, 0.0 gives false.
    case json::Kind::Double: return v.number_as_double() != 0.0;
    case json::Kind::String: {
      // Case matters after trimming: " true " is yes, but "TRUE" gives no answer.
      std::string_view t = text::trim(v.as_string());
      if (t == "true" || t == "1") return true;
      if (t == "false" || t == "0") return false;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace pos_core::types::pos_profile_summary

namespace pos_core::json::detail {

schema::Schema amounts_schema() { return schema::list(schema::of<types::ShiftAmount>()); }

}  // namespace pos_core::json::detail
