/*
 * Turns the hub's JSON answer into a `HubApplied` and then the orders' outcome, and writes it back
 * to JSON through the same `Record` field list.
 */
#include "restaurant_core/service/live/applied.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;

RestResult<HubApplied> read_applied(const json::Value& value) {
  auto read = json::read<HubApplied>(value);
  if (!read) return error::fail(error::serialization(read.error()));
  return std::move(*read);
}

// Takes the answer by value and moves its lists out, so a caller that passes an rvalue copies no
// order records.
orders::Applied applied_of(HubApplied answer) {
  orders::Applied out;
  out.orders = std::move(answer.orders);
  out.new_kots = std::move(answer.new_kots);
  out.cancelled_on_hub = std::move(answer.cancelled);
  out.duplicate = false;
  return out;
}

}  // namespace restaurant_core::service::live

namespace restaurant_core::hub {

HubResult<pos_core::json::Value> to_value(const service::live::HubApplied& answer) {
  return pos_core::json::to_value(answer);
}

}  // namespace restaurant_core::hub
