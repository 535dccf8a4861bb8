/*
 * Wires the order commands to the order service. Reading one order and firing have handlers of
 * their own that share record_reply, and listing builds its array itself. The other changes differ
 * only in payload schema and service function, so change_call and change make their schemas and
 * handlers from those two.
 */
#include "tavelo_restaurant_lib/commands/order_commands.hpp"

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace schema = pos_core::json::schema;
namespace service = restaurant_core::service;
namespace validate = restaurant_core::engine::validate;
using restaurant_core::RestResult;
using restaurant_core::record::OrderRecord;

namespace {

// A record's answer: its text, or the refusal.
template <class T>
Outcome record_reply(RestResult<T> answer) {
  // The refusal returns first, so the record below is there whenever it is written out.
  if (!answer) return refuse(std::move(answer).error());
  return json::to_text(*answer);
}

using Change = RestResult<OrderRecord> (*)(const service::Restaurant&, json::Value);

// A change of one order: its payload, answered with the order after it.
schema::Call change_call(schema::Schema payload) {
  // The schema describes what is inside "payload", so the order's fields go one level down and not
  // beside it.
  return {.args = schema::object({schema::field("payload", std::move(payload))}), .answer = schema::of<OrderRecord>()};
}

// Builds the handler around a plain function pointer, captured by value, so it stays good after
// this function returns.
Handler change(Change run) {
  return [run](const Managed& m, const Args& a) -> Outcome {
    auto payload = a.required<json::Value>("payload");
    if (!payload) return std::unexpected(std::move(payload).error());
    // The payload belongs to this call alone and is moved on, not copied.
    return record_reply(run(*m.state()->restaurant, std::move(*payload)));
  };
}

}  // namespace

void wire_order_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  d.wire("get_order", {.args = object({field("localId", text())}), .answer = of<OrderRecord>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    return record_reply(service::get_order(*m.state()->restaurant, *id));
  });
  d.wire("list_orders",
         {.args = object({field("scope", text())}),
          .answer = list(of<OrderRecord>())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto scope = a.required<std::string>("scope");
    if (!scope) return std::unexpected(std::move(scope).error());
    auto orders = service::list_orders(*m.state()->restaurant, *scope);
    if (!orders) return refuse(std::move(orders).error());
    // The answer is an array of records, which record_reply is not used for; no orders in the
    // scope gives [].
    json::Value list = json::Value::array();
    for (const auto& order : *orders) list.push(json::to_value(order));
    return json::to_string(list);
  });
  // For a new change of this kind, the function has to match Change: the restaurant and a JSON
  // payload in, the order out.
  d.wire("order_create", change_call(validate::create_schema()), change(&service::order_create));
  d.wire("order_update", change_call(validate::update_schema()), change(&service::order_update));
  d.wire("order_close", change_call(validate::close_schema()), change(&service::order_close));
  d.wire("order_transfer", change_call(validate::transfer_schema()), change(&service::order_transfer));
  d.wire("order_void", change_call(validate::void_schema()), change(&service::order_void));
  // Written out in full because it answers a FireResult and not the order, so order_fire does not
  // fit Change; the steps are the same.
  d.wire("order_fire",
         {.args = object({field("payload", validate::fire_schema())}), .answer = of<service::FireResult>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto payload = a.required<json::Value>("payload");
    if (!payload) return std::unexpected(std::move(payload).error());
    return record_reply(service::order_fire(*m.state()->restaurant, std::move(*payload)));
  });
}

}  // namespace tavelo_restaurant_lib::commands
