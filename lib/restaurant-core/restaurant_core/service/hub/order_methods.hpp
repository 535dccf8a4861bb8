// The read-only order methods of the restaurant's hub family, answered from
// the outlet hub's own store (never a refresh from elsewhere): the order
// lists and single orders that paired tills and screens read.
//
// `list_orders`: "scope" when it is a text, else "active"; the orders of
// `Restaurant::list_orders_local` for it ("recent" adds every order modified
// in the last 24 hours, "kitchen" keeps only those a kitchen still shows).
// `get_order`: the order named by "local_id" (or "localId" only when
// "local_id" is absent; anything but a text fails "localId is required");
// a missing order is 404 "Order ID not found".
// `get_orders`: the text elements of the array "local_ids" (or "localIds"
// only when "local_ids" is absent), other elements skipped, at most the
// first `kMaxOrderIds` of them looked up, one after the other; an id that
// cannot be read is left out without an error. No array means no ids.
// Orders are answered as their `OrderRecord` JSON (a list in the order read).
// The lists are the records kept written by each order's version
// (`Restaurant::written_list`, `Restaurant::written_orders`), sent as they
// stand, so a list read again costs only what changed since.
//
// Thread safety: each read takes the service's database step; called from
// any thread.
#pragma once

#include <cstddef>

#include "pos_core/extension/hub.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::service {

class Restaurant;

namespace hub_orders {

inline constexpr std::size_t kMaxOrderIds = 200;

pos_core::extension::hub::HubResult<pos_core::json::WrittenArray> list_orders(const Restaurant& restaurant,
                                                                              const pos_core::json::Value& args);
pos_core::extension::hub::HubResult<pos_core::json::Value> get_order(const Restaurant& restaurant,
                                                                     const pos_core::json::Value& args);
pos_core::extension::hub::HubResult<pos_core::json::WrittenArray> get_orders(const Restaurant& restaurant,
                                                                             const pos_core::json::Value& args);

}  // namespace hub_orders
}  // namespace restaurant_core::service
