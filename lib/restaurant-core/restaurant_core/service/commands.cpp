/*
 * Offers the order and device commands as free functions over a Restaurant, which does the actual
 * work. The commands that change an order first resolve the actor and return its error before
 * anything else runs. Creating and updating share one path that prices new lines before recording
 * the event; the others pass their arguments straight on.
 */
#include "restaurant_core/service/commands.hpp"

#include "restaurant_core/service/queue.hpp"

namespace restaurant_core::service {

namespace {

// New lines enter the order at their channel's price.
RestResult<record::OrderRecord> change(const Restaurant& r, std::string_view operation, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  // The lines are priced for the order as it stands when they are added.
  const OrderTurns::Turn turn = r.order_turn(orders_named(payload));
  // The payload is moved away here, so orders_named has to read it beforehand. The turn is a named
  // local so that it lives until the return, spanning both the pricing and the event; a temporary
  // would end before either.
  auto priced = TRY(r.price_new_lines(operation, std::move(payload)));
  return first(TRY(r.order_event(std::move(actor), operation, std::move(priced))));
}

}  // namespace

RestResult<record::OrderRecord> order_create(const Restaurant& r, pos_core::json::Value payload) {
  return change(r, "create", std::move(payload));
}

RestResult<record::OrderRecord> order_update(const Restaurant& r, pos_core::json::Value payload) {
  return change(r, "update", std::move(payload));
}

// Closing adds no lines, so it skips the pricing path and takes no turn here.
RestResult<record::OrderRecord> order_close(const Restaurant& r, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  return r.order_close(std::move(payload), std::move(actor));
}

RestResult<record::OrderRecord> order_transfer(const Restaurant& r, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  return r.order_transfer(std::move(payload), std::move(actor));
}

RestResult<record::OrderRecord> order_void(const Restaurant& r, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  return r.order_void(std::move(payload), std::move(actor));
}

RestResult<FireResult> order_fire(const Restaurant& r, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  return r.order_fire(std::move(payload), std::move(actor));
}

// Reading needs no actor.
RestResult<record::OrderRecord> get_order(const Restaurant& r, std::string_view local_id) {
  return r.get_order(local_id);
}

RestResult<std::vector<record::OrderRecord>> list_orders(const Restaurant& r, std::string_view scope) {
  return r.list_orders(scope);
}

RestResult<views::AppStatus> app_status(const Restaurant& r) { return r.app_status(); }

RestResult<views::AppStatus> reset_device(const Restaurant& r) { return r.reset_device(); }

}  // namespace restaurant_core::service
