// Firing an order's lines to the kitchen on this till, and printing the new
// tickets after the fire has committed. See restaurant.hpp.
#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/fire_plan.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

// What the fire's transaction hands out.
struct Fired {
  record::OrderRecord order;
  // Ids of the tickets made by this fire alone; the order's record can also carry tickets from
  // earlier fires.
  std::vector<std::string> new_kots;
  PrintCtx print;
};

void collect(std::vector<std::string>& into, const std::vector<std::string>& ids) {
  into.insert(into.end(), ids.begin(), ids.end());
}

// The order as the last applied event left it.
std::optional<record::OrderRecord> order_in(orders::Applied& applied, std::string_view local_id) {
  // Moves the record out of `applied`, so it can be asked for once per order and result.
  for (auto& o : applied.orders)
    if (o.local_id == local_id) return std::move(o);
  return std::nullopt;
}

}  // namespace

RestResult<FireResult> Restaurant::order_fire(json::Value payload, std::optional<std::string> actor) const {
  if (role() == TillRole::Terminal) {
    // The payload is passed without a move because an empty answer falls through to fire_local,
    // which still needs it. An error from the hub ends the fire here.
    auto routed = TRY(hub_->order_fire(actor, payload));
    if (routed) {
      changed({routed->order}, false);
      return std::move(*routed);
    }
  }
  return fire_local(std::move(actor), FireRequest{std::move(payload)});
}

RestResult<FireResult> Restaurant::fire_local(std::optional<std::string> actor, FireInput input) const {
  // Read once before the transaction, so that all events of one fire are marked alike.
  const bool cut_off = cut_off_now();
  auto fired = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<Fired> {
    Connection& conn = events.conn();
    auto ctx = TRY(env::Ctx::load(conn, actor, clock()));
    TRY(require_restaurant(ctx));

    std::string local_id;
    std::vector<json::Value> planned;
    std::vector<std::string> new_kots;
    std::vector<std::string> maybe_printed;
    std::optional<record::OrderRecord> order;
    // A plain request is planned here from the stored order. The other form brings an event
    // already prepared for the hub plus the events that follow it.
    if (auto* request = std::get_if<FireRequest>(&input)) {
      const json::Value* id = request->payload.is_object() ? request->payload.find("local_id") : nullptr;
      if (!id || !id->is_string()) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
      local_id = id->as_string();
      auto row = TRY(store::load_order(conn, local_id));
      if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + local_id + " not found"));
      planned = TRY(orders::plan_fire(conn, ctx, row->state, request->payload));
    } else {
      auto& rest = std::get<PlannedFire>(input);
      local_id = rest.local_id;
      // The prepared event is queued before the rest, keeping the order in which they were
      // planned.
      auto applied = TRY(queue_prepared(events, ctx, rest.prepared_payload, rest.prepared));
      collect(new_kots, applied.new_kots);
      // If the hub may hold this event, its tickets may already be on paper. They are noted apart
      // from new_kots so that only they are marked as reprints below, not those of the later
      // events.
      if (rest.may_have_reached_hub) collect(maybe_printed, applied.new_kots);
      if (auto o = order_in(applied, local_id)) order = std::move(o);
      planned = std::move(rest.after);
    }
    for (json::Value& event : planned) {
      // The mark has to be set before the event is moved into the queue.
      if (cut_off) mark_offline(event);
      auto applied = TRY(queue_event(events, ctx, "fire", std::move(event)));
      collect(new_kots, applied.new_kots);
      // Each event replaces the record of the one before, so the last one applied gives the order
      // that is returned and printed.
      if (auto o = order_in(applied, local_id)) order = std::move(o);
    }
    if (!order) return error::fail(RestError(ErrorCode::NotFound, "Order " + local_id + " not found"));
    // The print context is read here, where it sees the tickets just made;
    // printing waits for the commit.
    auto print = TRY(print_ctx(conn, ctx, clock(), *order));
    // The tickets of an event the outlet hub may have printed already.
    print.reprints.insert(maybe_printed.begin(), maybe_printed.end());
    return Fired{std::move(*order), std::move(new_kots), std::move(print)};
  }));

  // Committed; the connection is free again.
  changed({fired.order});
  FireResult result;
  // Walks the order's own tickets, so the result keeps their order and leaves out those of earlier
  // fires.
  for (const auto& kot : fired.order.kots)
    if (std::find(fired.new_kots.begin(), fired.new_kots.end(), kot.local_id) != fired.new_kots.end())
      result.kots.push_back(kot);
  // In any other mode nothing is printed here and the new tickets are only returned in the result.
  if (fired.print.options.kot_mode == printing::KotMode::Auto) {
    auto printed = print_new_kots(fired.order, result.kots, fired.print, actor);
    result.order = std::move(printed.order);
    result.printed = std::move(printed.printed);
  } else {
    result.order = std::move(fired.order);
  }
  result.already_printed = false;
  return result;
}

}  // namespace restaurant_core::service
