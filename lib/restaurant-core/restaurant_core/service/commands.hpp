// The order and till-status commands of the interface, as C++ functions
// over the service (the dispatcher decodes their JSON arguments and writes
// their answers: the records through pos_core::json, the status views with
// `views::to_json`).
//
//   order_create(payload)    the acting user (`Restaurant::actor`), the new
//                            lines priced for their channel
//                            (`Restaurant::price_new_lines`), then the
//                            "create" order path; answers the order
//   order_update(payload)    the same with "update"
//   order_close(payload)     the same with "close"
//   order_transfer(payload)  the same with "transfer" (a move to a table or
//                            waiter, or a merge: the first order of the
//                            change)
//   order_void(payload)      the same with "void", with the hub grant of a
//                            paired till and the day report's void record
//   order_fire(payload)      the acting user, then the fire; answers the
//                            `FireResult`
//   get_order(localId)       the order as this till holds it (no gate: reads
//                            work while the till is locked)
//   list_orders(scope)       the orders of a scope (no gate)
//   app_status()             the till's status view (no gate)
//   reset_device()           takes a stand-alone till back to set-up;
//                            answers the status view after it
//
// Apart from the prices of new lines, the payload is handed on unchanged. A refusal of any step is answered
// unchanged; a change refused before the order path leaves nothing behind.
// Called from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/views/app_status.hpp"

namespace restaurant_core::service {

RestResult<record::OrderRecord> order_create(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_update(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_close(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_transfer(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> order_void(const Restaurant& r, pos_core::json::Value payload);
RestResult<FireResult> order_fire(const Restaurant& r, pos_core::json::Value payload);
RestResult<record::OrderRecord> get_order(const Restaurant& r, std::string_view local_id);
RestResult<std::vector<record::OrderRecord>> list_orders(const Restaurant& r, std::string_view scope);
RestResult<views::AppStatus> app_status(const Restaurant& r);
RestResult<views::AppStatus> reset_device(const Restaurant& r);

}  // namespace restaurant_core::service
