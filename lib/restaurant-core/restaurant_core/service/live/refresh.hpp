// A paired till reading the outlet hub's copies of orders back on demand:
// the orders the hub's event feed names, before a till shows or lists
// orders, before a bill. Every read goes through `call_hub` and ends in
// `keep`; on a till that is not paired nothing is called.
//
// - `hub_records(restaurant, calls, ids)`: the hub's records of these orders
//   ("get_orders" with {"local_ids"}, all ids in one call; the hub answers at
//   most the first 200). None when not paired, for an empty list, when the
//   hub was not reached, refused (DEBUG "hub orders: " + text) or answered
//   something that is not a list of orders (WARN "hub orders unreadable: " +
//   the reader's message).
// - `refresh_from_hub(restaurant, calls, ids)`: those records kept as this
//   till's copies; a failure to keep them is logged at WARN "hub orders not
//   kept: " + text.
// - `refresh_list_from_hub(restaurant, calls, scope)`: the hub's order list
//   for the scope ("list_orders" with {"scope"}) kept; then every live order
//   of this till that the hub's list does not hold is read once more by id,
//   so a copy the hub has moved on (closed, merged, voided) is brought up to
//   date.
//
// `HubRead` is how a read reaches the hub: the method's answer, none when
// the hub was not reached, or the hub's refusal. `reads_over(restaurant,
// calls)` reads through `call_hub`; the restaurant's own reads go through
// its hub link (`Restaurant::call_hub`). `hub_records` takes either.
//
// Any thread; no lock is held while the hub is called.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/live/route.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kGetOrders = "get_orders";
inline constexpr std::string_view kListOrders = "list_orders";

using HubRead =
    std::function<RestResult<std::optional<pos_core::json::Value>>(std::string_view, const pos_core::json::Value&)>;
HubRead reads_over(const Restaurant& restaurant, const HubCalls& calls);

std::optional<std::vector<record::OrderRecord>> hub_records(const Restaurant& restaurant, const HubCalls& calls,
                                                            const std::vector<std::string>& ids);
std::optional<std::vector<record::OrderRecord>> hub_records(const Restaurant& restaurant, const HubRead& read,
                                                            const std::vector<std::string>& ids);
void refresh_from_hub(const Restaurant& restaurant, const HubCalls& calls, const std::vector<std::string>& ids);
void refresh_list_from_hub(const Restaurant& restaurant, const HubCalls& calls, std::string_view scope);

}  // namespace restaurant_core::service::live
