// Firing an order's lines to the kitchen on this till, and printing the new
// tickets after the fire has committed. See restaurant.hpp.
#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/fire_plan.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

// What printing needs of the outlet: its stations, whether stations with a
// kitchen display print paper too (unless the setting is false) and the
// kitchen-ticket mode.
RestResult<printing::KotPrintSettings> print_settings(Connection& conn, const env::Ctx& ctx) {
  printing::KotPrintSettings s;
  s.stations = ctx.station_records;
  const json::Value* with_kds = ctx.settings.is_object() ? ctx.settings.find("kot_print_with_kds") : nullptr;
  // Only an explicit boolean false turns this off. A missing setting, a null or a number such as 0
  // leaves it true.
  s.kot_print_with_kds = !(with_kds && with_kds->is_bool() && !with_kds->as_bool());
  // Kept as text because `fire_local` compares it with "auto" to decide whether to print.
  s.kot_mode = std::string(json::enum_text(TRY(printing::load_print_options(conn)).kot_mode));
  return s;
}

// What the fire's transaction hands out.
struct Fired {
  // The order is a snapshot from the last event that returned it, and `new_kots` holds ids only.
  // The print settings are read inside the transaction too, so printing can start afterwards
  // without reading them again.
  record::OrderRecord order;
  std::vector<std::string> new_kots;
  printing::KotPrintSettings print;
};

void collect(std::vector<std::string>& into, const std::vector<std::string>& ids) {
  into.insert(into.end(), ids.begin(), ids.end());
}

// The order as the last applied event left it.
std::optional<record::OrderRecord> order_in(orders::Applied& applied, std::string_view local_id) {
  // Moves the match out of `applied`, so ask for an order only once per result. Gives nothing when
  // the event returned no order with this id.
  for (auto& o : applied.orders)
    if (o.local_id == local_id) return std::move(o);
  return std::nullopt;
}

// One good slip is enough: a ticket with two slips of which one failed still counts as printed,
// since paper did reach the kitchen.
bool printed_anything(const printing::PrintedKot& p) {
  return p.ok || std::any_of(p.slips.begin(), p.slips.end(), [](const printing::PrintedSlip& s) { return s.ok; });
}

}  // namespace

RestResult<FireResult> Restaurant::order_fire(json::Value payload, std::optional<std::string> actor) const {
  if (role() == TillRole::Terminal) {
    // Neither argument is moved into the hub call, because the local fire below needs both if the
    // hub gives an empty answer. An error from the hub is returned and does not fall back to a
    // local fire.
    auto routed = TRY(hub_->order_fire(actor, payload));
    if (routed) {
      changed({routed->order});
      return std::move(*routed);
    }
  }
  return fire_local(std::move(actor), FireRequest{std::move(payload)});
}

// Works in two phases: one `enqueue` call queues all the events, then the change is announced and
// the tickets are printed. An error inside the first phase ends the fire before anything is
// announced or printed.
RestResult<FireResult> Restaurant::fire_local(std::optional<std::string> actor, FireInput input) const {
  // Read once before the transaction, so that all planned events of one fire carry the same mark
  // even if the connection changes meanwhile.
  const bool cut_off = cut_off_now();
  auto fired = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<Fired> {
    Connection& conn = events.conn();
    auto ctx = TRY(env::Ctx::load(conn, actor, clock()));
    TRY(require_restaurant(ctx));

    std::string local_id;
    std::vector<json::Value> planned;
    std::vector<std::string> new_kots;
    std::optional<record::OrderRecord> order;
    if (auto* request = std::get_if<FireRequest>(&input)) {
      const json::Value* id = request->payload.is_object() ? request->payload.find("local_id") : nullptr;
      if (!id || !id->is_string()) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
      local_id = id->as_string();
      auto row = TRY(store::load_order(conn, local_id));
      if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + local_id + " not found"));
      // The plan is made from the stored state, read on the same connection that queues the
      // events.
      planned = TRY(orders::plan_fire(conn, ctx, row->state, request->payload));
    } else {
      auto& rest = std::get<PlannedFire>(input);
      local_id = rest.local_id;
      // The prepared event must be queued first, as the events in `after` follow it. Its tickets
      // and order are collected here, so the fire still has a result when `after` is empty.
      auto applied = TRY(queue_prepared(events, ctx, rest.prepared_payload, rest.prepared));
      collect(new_kots, applied.new_kots);
      if (auto o = order_in(applied, local_id)) order = std::move(o);
      planned = std::move(rest.after);
    }
    for (json::Value& event : planned) {
      if (cut_off) mark_offline(event);
      auto applied = TRY(queue_event(events, ctx, "fire", std::move(event)));
      collect(new_kots, applied.new_kots);
      // Each later snapshot replaces the one before. An event that does not return this order
      // leaves the previous snapshot in place.
      if (auto o = order_in(applied, local_id)) order = std::move(o);
    }
    // Reached when no event returned the order, for example when the plan for a `FireRequest` came
    // out empty.
    if (!order) return error::fail(RestError(ErrorCode::NotFound, "Order " + local_id + " not found"));
    return Fired{std::move(*order), std::move(new_kots), TRY(print_settings(conn, ctx))};
  }));

  // Committed; the connection is free again.
  changed({fired.order});
  FireResult result;
  // Walks the order's tickets, not the collected ids, so the result keeps the order's sequence and
  // leaves out earlier fires. With tickets A, B, C and new ids C, B the result is B, C, and a
  // repeated id adds nothing.
  for (const auto& kot : fired.order.kots)
    if (std::find(fired.new_kots.begin(), fired.new_kots.end(), kot.local_id) != fired.new_kots.end())
      result.kots.push_back(kot);
  if (fired.print.kot_mode == "auto") {
    auto [marked, printed] = TRY(print_new_kots(fired.order, result.kots, fired.print));
    // `marked` is empty when nothing was printed or the update did not return the order; the
    // snapshot from the fire is used then.
    result.order = marked ? std::move(*marked) : std::move(fired.order);
    result.printed = std::move(printed);
  } else {
    result.order = std::move(fired.order);
  }
  result.already_printed = false;
  return result;
}

RestResult<std::pair<std::optional<record::OrderRecord>, std::vector<printing::PrintedKot>>>
Restaurant::print_new_kots(const record::OrderRecord& order, const std::vector<record::KotRecord>& tickets,
                           const printing::KotPrintSettings& settings) const {
  // Paper comes first and the record second: the marks are built from what the printer reports,
  // then go out together as one update event with one op per printed ticket.
  std::vector<printing::PrintedKot> printed = printer_->print_kots(order, tickets, settings);
  json::Value ops = json::Value::array();
  for (const auto& p : printed) {
    // A ticket with no good slip gets no op, so this update does not mark it. It stays in
    // `printed`, where the caller can see the failure.
    if (!printed_anything(p)) continue;
    json::Value op = json::Value::object();
    op.push_member("op", "kot_printed");
    op.push_member("kot", p.kot);
    ops.push(std::move(op));
  }
  // Nothing to mark, so no event is queued. Two tickets on a dead printer give no ops, an empty
  // order and both print results.
  if (ops.as_array().empty()) return std::pair{std::optional<record::OrderRecord>{}, std::move(printed)};
  json::Value payload = json::Value::object();
  payload.push_member("local_id", order.local_id);
  payload.push_member("ops", std::move(ops));
  auto applied = TRY(apply_local(std::nullopt, "update", std::move(payload)));
  std::optional<record::OrderRecord> marked = order_in(applied, order.local_id);
  return std::pair{std::move(marked), std::move(printed)};
}

}  // namespace restaurant_core::service
