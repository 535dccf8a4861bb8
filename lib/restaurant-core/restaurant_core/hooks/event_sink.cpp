/*
 * Builds the event payload, listing the ids in the order given, duplicates included; no ids give
 * an empty array.
 */
#include "restaurant_core/hooks/event_sink.hpp"

namespace restaurant_core::hooks {

pos_core::json::Value orders_changed_data(const std::vector<std::string>& ids) {
  pos_core::json::Value list = pos_core::json::Value::array();
  for (const auto& id : ids) list.push(id);
  pos_core::json::Value data = pos_core::json::Value::object();
  data.push_member("localIds", std::move(list));
  return data;
}

}  // namespace restaurant_core::hooks
