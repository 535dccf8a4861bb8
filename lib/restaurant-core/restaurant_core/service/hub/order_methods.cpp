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

ext::HubResult<json::WrittenArray> list_orders(const Restaurant& restaurant, const json::Value& args) {
  const json::Value* scope = args.is_object() ? args.find("scope") : nullptr;
  const std::string* text = scope ? scope->if_string() : nullptr;
  auto orders = restaurant.written_list(text ? std::string_view(*text) : std::string_view("active"));
  if (!orders) return std::unexpected(hub_error(std::move(orders).error()));
  return std::move(*orders);
}

ext::HubResult<json::Value> get_order(const Restaurant& restaurant, const json::Value& args) {
  auto id = ::restaurant_core::hub::str_arg(args, "local_id", "localId");
  if (!id) return std::unexpected(std::move(id).error());
  auto order = restaurant.get_order_local(*id);
  if (!order) return std::unexpected(hub_error(std::move(order).error()));
  return json::to_value(*order);
}

ext::HubResult<json::WrittenArray> get_orders(const Restaurant& restaurant, const json::Value& args) {
  // An order that cannot be read is left out; a store that cannot be read
  // at all answers no orders, as each of them would have been left out.
  auto found = restaurant.written_orders(asked_ids(args));
  if (!found) return json::WrittenArray{};
  return std::move(*found);
}

}  // namespace restaurant_core::service::hub_orders
