#include "restaurant_core/service/commands.hpp"

#include "restaurant_core/service/queue.hpp"

namespace restaurant_core::service {

namespace {

RestResult<record::OrderRecord> change(const Restaurant& r, std::string_view operation, pos_core::json::Value payload) {
  auto actor = TRY(r.actor());
  return first(TRY(r.order_event(std::move(actor), operation, std::move(payload))));
}

}  // namespace

RestResult<record::OrderRecord> order_create(const Restaurant& r, pos_core::json::Value payload) {
  return change(r, "create", std::move(payload));
}

RestResult<record::OrderRecord> order_update(const Restaurant& r, pos_core::json::Value payload) {
  return change(r, "update", std::move(payload));
}

RestResult<record::OrderRecord> order_close(const Restaurant& r, pos_core::json::Value payload) {
  return change(r, "close", std::move(payload));
}

RestResult<record::OrderRecord> get_order(const Restaurant& r, std::string_view local_id) {
  return r.get_order(local_id);
}

RestResult<std::vector<record::OrderRecord>> list_orders(const Restaurant& r, std::string_view scope) {
  return r.list_orders(scope);
}

}  // namespace restaurant_core::service
