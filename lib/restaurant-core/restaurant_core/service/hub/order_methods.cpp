#include "restaurant_core/service/hub/order_methods.hpp"

#include <string>
#include <vector>

#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service::hub_orders {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using ::restaurant_core::hub::hub_error;

namespace {

json::Value records(const std::vector<record::OrderRecord>& orders) {
  json::Value list = json::Value::array();
  for (const record::OrderRecord& order : orders) list.push(json::to_value(order));
  return list;
}

// The ids asked for: the first key's array, or the second's only when the
// first is absent; texts only, no more than the cap.
std::vector<std::string> asked_ids(const json::Value& args) {
  std::vector<std::string> ids;
  if (!args.is_object()) return ids;
  const json::Value* list = args.find("local_ids");
  if (!list) list = args.find("localIds");
  if (!list || !list->is_array()) return ids;
  for (const json::Value& v : list->as_array()) {
    if (ids.size() >= kMaxOrderIds) break;
    if (const std::string* id = v.if_string()) ids.push_back(*id);
  }
  return ids;
}

}  // namespace

ext::HubResult<json::Value> list_orders(const Restaurant& restaurant, const json::Value& args) {
  const json::Value* scope = args.is_object() ? args.find("scope") : nullptr;
  const std::string* text = scope ? scope->if_string() : nullptr;
  auto orders = restaurant.list_orders_local(text ? std::string_view(*text) : std::string_view("active"));
  if (!orders) return std::unexpected(hub_error(std::move(orders).error()));
  return records(*orders);
}

ext::HubResult<json::Value> get_order(const Restaurant& restaurant, const json::Value& args) {
  auto id = ::restaurant_core::hub::str_arg(args, "local_id", "localId");
  if (!id) return std::unexpected(std::move(id).error());
  auto order = restaurant.get_order_local(*id);
  if (!order) return std::unexpected(hub_error(std::move(order).error()));
  return json::to_value(*order);
}

ext::HubResult<json::Value> get_orders(const Restaurant& restaurant, const json::Value& args) {
  std::vector<record::OrderRecord> found;
  for (const std::string& id : asked_ids(args))
    if (auto order = restaurant.get_order_local(id)) found.push_back(std::move(*order));
  return records(found);
}

}  // namespace restaurant_core::service::hub_orders
