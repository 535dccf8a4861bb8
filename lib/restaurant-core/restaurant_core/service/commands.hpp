// The order commands of the interface, as C++ functions over the service
// (the dispatcher decodes their JSON arguments and writes their answers).
//
//   order_create(payload)  the acting user (`Restaurant::actor`), then the
//                          "create" order path; answers the order
//   order_update(payload)  the same with "update"
//   order_close(payload)   the same with "close"
//   get_order(localId)     the order as this till holds it (no gate: reads
//                          work while the till is locked)
//   list_orders(scope)     the orders of a scope (no gate)
//
// A refusal of any step is answered unchanged; a change refused before the
// order path leaves nothing behind. Called from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/record.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

RestResult<record::OrderRecord> order_create(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_update(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_close(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> get_order(const Restaurant& r, std::string_view local_id);
RestResult<std::vector<record::OrderRecord>> list_orders(const Restaurant& r, std::string_view scope);

}  // namespace restaurant_core::service
