/*
 * Decides whether a till may act without its hub, in two stages: first the device, then the orders
 * it touches. The narrower entry points all end in `own_orders_only`, which starts with
 * `may_work_alone`, so no order is judged for a device that is itself refused. Numbering a payload
 * and recognising a letter conflict are separate helpers that make no such check.
 */
#include "restaurant_core/service/live/own_orders.hpp"

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::types::TillRole;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::live"};

}  // namespace

// `kAlone` ends in "Ask at ", so each branch must continue with a place. A known owner is
// therefore named twice, once as owner and once as the place to ask.
std::string offline_not_own(const std::optional<std::string>& owner_name) {
  constexpr std::string_view kAlone =
      ". The outlet hub is not reachable: until it is back this device works only on the orders it opened. Ask at ";
  if (owner_name) return "This order belongs to " + *owner_name + std::string(kAlone) + *owner_name + ", or open a new order here";
  return "This order was opened on another device" + std::string(kAlone) + "that device, or open a new order here";
}

RestResult<void> may_work_alone(const Restaurant& restaurant) {
  if (restaurant.role() != TillRole::Terminal) return {};
  auto status = restaurant.app().app_status();
  if (!status) return error::fail(RestError(status.error()));
  // The hub refusing this device's credentials is its removal.
  if (status->branch.hub && status->branch.hub->refused)
    return error::fail(RestError(ErrorCode::Permission, std::string(kRemoved)));
  const auto access = TRY(restaurant.hub_access());
  if (access && access->confirmed) {
    const auto kind = devices::access_for(access->confirmed_type
                                              ? std::optional<std::string_view>(*access->confirmed_type)
                                              : std::nullopt);
    // A confirmed record without a type passes on the first test, whatever `access_for` makes of
    // the missing type. With a type, only full or waiter access passes, so "kds" falls through to
    // the refusal.
    if (!access->confirmed_type || kind == devices::DeviceAccess::Full || kind == devices::DeviceAccess::Waiter)
      return {};
  }
  kLog.warn("hub down and this device is not known to be confirmed: refused");
  return error::fail(RestError(ErrorCode::Permission, std::string(kNotConfirmed)));
}

// The first foreign order refuses the whole operation: with O-1 owned here and O-2 elsewhere, a
// bill over both fails on O-2.
RestResult<void> own_orders_only(const Restaurant& restaurant, std::string_view op,
                                 const std::vector<std::string>& order_ids) {
  // Must stay ahead of the "create" shortcut, otherwise a removed or unconfirmed device could
  // still open orders.
  TRY(may_work_alone(restaurant));
  // A new order is this till's own.
  if (op == "create") return {};
  for (const std::string& id : order_ids) {
    auto order = restaurant.get_order_local(id);
    if (!order) continue;
    const auto owner = TRY(pos_core::app::document_owner(
        restaurant.app(), order->device ? std::optional<std::string_view>(*order->device) : std::nullopt));
    if (owner.kind == pos_core::app::DocOwner::Kind::ThisTill) continue;
    kLog.info("another device's order refused: hub down",
              {logging::text("order", id), logging::text("op", op),
               logging::text("owner", owner.name ? std::string_view(*owner.name) : std::string_view("none"))});
    return error::fail(RestError(ErrorCode::Offline, offline_not_own(owner.name)));
  }
  return {};
}

RestResult<void> own_orders_only_offline(const Restaurant& restaurant, std::string_view order_local_id) {
  return own_orders_only(restaurant, "bill", {std::string(order_local_id)});
}

RestResult<void> own_order_while_cut_off(const Restaurant& restaurant, std::string_view order_local_id) {
  // While the hub answers, ownership is not looked at and the device check is skipped too.
  if (!restaurant.cut_off_now()) return {};
  return own_orders_only_offline(restaurant, order_local_id);
}

// `payload` is this function's own copy: `number_at_table` edits it in place and it is then moved
// into the result. The context is loaded on the same connection that the numbering uses.
RestResult<json::Value> cut_off_letter(const Restaurant& restaurant, std::string_view op, json::Value payload) {
  return restaurant.db([&](pos_core::db::Connection& conn) -> RestResult<json::Value> {
    const auto ctx = TRY(env::Ctx::load(conn, std::nullopt, restaurant.clock()));
    orders::number_at_table(conn, ctx, op, payload);
    return std::move(payload);
  });
}

bool letter_taken(const RestError& error) {
  // A substring search, since the hub puts the table and letter in front, as in "T1 A is taken:
  // ...". `kLetterTaken` has to stay in step with the hub's wording.
  return error.kind == ErrorCode::Conflict && error.message.find(kLetterTaken) != std::string::npos;
}

}  // namespace restaurant_core::service::live
