/*
 * Cuts a planned fire into single-ticket payloads and offers them to the hub in order, folding the
 * answers into one running result. Routing, the refresh, the unsent-change check and planning all
 * run before the first send, so a refusal from any of them leaves no ticket at the hub. The plan
 * must come after the refresh because it reads the copy the refresh may have changed. Once a send
 * brings no answer, the loop ends and the remaining payloads go to `fire_local`, whose result
 * joins what the hub already gave.
 */
#include "restaurant_core/service/live/fire.hpp"

#include "pos_core/logging/log.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/fire_plan.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/live/own_orders.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::repo::outbox::PreparedEvent;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::live"};

RestError earlier_first() { return RestError(ErrorCode::Conflict, std::string(kEarlierFirst)); }

// The fire planned from this till's copy of the order.
RestResult<std::vector<json::Value>> plan(const Restaurant& restaurant, const std::optional<std::string>& actor,
                                          const std::string& local_id, const json::Value& payload) {
  return restaurant.db([&](Connection& conn) -> RestResult<std::vector<json::Value>> {
    const auto ctx = TRY(env::Ctx::load(conn, actor, restaurant.clock()));
    TRY(require_restaurant(ctx));
    const auto state = TRY(orders::load_state(conn, local_id));
    return orders::plan_fire(conn, ctx, state, payload);
  });
}

}  // namespace

std::vector<json::Value> one_per_ticket(std::vector<json::Value> planned) {
  std::vector<json::Value> out;
  for (json::Value& p : planned) {
    const json::Value* kots = p.is_object() ? p.find("kots") : nullptr;
    // An empty or one-entry list passes through whole, as does a payload without "kots", so the
    // output never has fewer payloads than the input.
    if (!kots || !kots->is_array() || kots->as_array().size() < 2) {
      out.push_back(std::move(p));
      continue;
    }
    for (const json::Value& ticket : kots->as_array()) {
      json::Value one = json::Value::object();
      for (const auto& m : p.as_object()) {
        if (m.key != "kots") {
          // Members are copied, not moved, because the same payload is read again for its next
          // ticket.
          one.push_member(m.key, m.value);
          continue;
        }
        json::Value list = json::Value::array();
        list.push(ticket);
        one.push_member("kots", std::move(list));
      }
      out.push_back(std::move(one));
    }
  }
  return out;
}

RestResult<std::optional<FireResult>> via_hub_fire(const Restaurant& restaurant, const HubCalls& calls,
                                                   const std::optional<std::string>& actor,
                                                   const json::Value& payload) {
  using Out = std::optional<FireResult>;
  if (!paired(restaurant)) return Out{};
  const RouteChoice choice = TRY(route(restaurant, calls, "fire", payload));
  if (choice == RouteChoice::HubDown) return Out{};
  if (choice == RouteChoice::QueueBehind) return error::fail(earlier_first());
  const auto local_id = local_id_of(payload);
  if (!local_id) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));

  // The outcome is not looked at: when the hub does not answer this read, the fire goes on with
  // the copy the till already has.
  refresh_from_hub(restaurant, calls, {*local_id});
  const std::int64_t waiting =
      TRY(restaurant.db([&](Connection& conn) { return store::unsent_events(conn, *local_id); }));
  if (waiting > 0) return error::fail(earlier_first());

  std::vector<json::Value> planned = one_per_ticket(TRY(plan(restaurant, actor, *local_id, payload)));
  Out result;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    TillEvent event = TRY(till_event(restaurant, actor, "fire", planned[i]));
    PreparedEvent prepared = TRY(prepare(restaurant, event));
    const LiveSend sent = TRY(send_live(restaurant, calls, kOrderFire, prepared));
    if (sent.answer) {
      FireResult answer = TRY(read_fire_result(*sent.answer));
      // Keeping the answer inside the loop means the till's copy already shows this ticket if a
      // later payload has to be fired locally.
      TRY(keep(restaurant, {answer.order}));
      result = live::merge_fire(std::move(result), std::move(answer));
      continue;
    }

    // The hub was reached on neither attempt: the rest of the fire is done here.
    TRY(own_orders_only(restaurant, "fire", {*local_id}));
    kLog.info(std::string(kFiringHere), {pos_core::logging::text("order", *local_id)});
    // With three payloads and no answer at i = 1, `prepared` is the second one under the event id
    // already offered, and `after` holds only the third.
    PlannedFire rest{.local_id = *local_id,
                     .prepared = std::move(prepared),
                     .prepared_payload = std::move(event.payload),
                     .after = std::vector<json::Value>(std::make_move_iterator(planned.begin() + i + 1),
                                                       std::make_move_iterator(planned.end())),
                     .may_have_reached_hub = sent.may_have_arrived};
    FireResult here = TRY(restaurant.fire_local(actor, std::move(rest)));
    return Out(live::merge_fire(std::move(result), std::move(here)));
  }
  // Still none when the plan was empty, since the loop never ran.
  return result;
}

}  // namespace restaurant_core::service::live
