#include "restaurant_core/service/orders/owners.hpp"

#include <algorithm>
#include <array>

#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service::owners {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::clock::Instant;
using pos_core::db::Connection;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::owners"};

constexpr std::array<std::string_view, 6> kChargeOps = {"add", "remove", "qty", "modifiers", "split", "price"};

std::optional<std::string> trimmed_text(const json::Value& payload, std::string_view key) {
  return values::trimmed_text(values::member(payload, key));
}

}  // namespace

bool changes_charges(std::string_view operation, const json::Value& payload) {
  if (operation == "void") return true;
  if (operation == "update") {
    const json::Value* ops = payload.is_object() ? payload.find("ops") : nullptr;
    if (!ops || !ops->is_array()) return false;
    return std::ranges::any_of(ops->as_array(), [](const json::Value& op) {
      if (!op.is_object()) return false;
      const json::Value* name = op.find("op");
      if (!name || !name->is_string()) return false;
      const std::string& n = name->as_string();
      return std::ranges::find(kChargeOps, n) != kChargeOps.end() || (n == "header" && op.find("order_type"));
    });
  }
  if (operation == "transfer") return hold_bill::merge_target(payload).has_value();
  return false;
}

std::vector<std::string> orders_of(const json::Value& payload) {
  std::vector<std::string> out;
  if (auto id = trimmed_text(payload, "local_id")) out.push_back(std::move(*id));
  if (auto into = trimmed_text(payload, "merge_into")) out.push_back(std::move(*into));
  return out;
}

std::string owner_refusal(std::string_view name) {
  const std::string n(name);
  return n + " opened this order and is not connected to the outlet hub: it may be billing the order on its own. "
             "Add, void, move or take payment for it on " +
         n + ", or open a new order here (a manager removes " + n + " under Settings > Outlet hub if it is gone)";
}

std::string hold_refusal(const hold_bill::Held& held) {
  if (held.unsent)
    return held.device_name +
           " has changes to this order that have not reached the outlet hub yet. Try again in a moment, or a manager "
           "overrides with a PIN and a reason";
  return held.device_name + " is offline and may have added items to this order. Bill, settle or close it once " +
         held.device_name + " is back and its changes are in, or a manager overrides with a PIN and a reason";
}

RestResult<std::optional<std::string>> offline_owner(Connection& conn, std::string_view order_local_id,
                                                     const std::optional<std::string>& device, Instant now) {
  const auto order = TRY(store::load_order(conn, order_local_id));
  if (!order || !order->state.device) return std::optional<std::string>{};
  const std::string& owner = *order->state.device;
  if (device && *device == owner) return std::optional<std::string>{};
  const auto terminal = TRY(paired::active_terminal_for_device(conn, owner));
  if (!terminal || terminal->confirmed_type != paired::kTillType) return std::optional<std::string>{};
  if (paired::device_online(*terminal, now)) return std::optional<std::string>{};
  return std::optional<std::string>(terminal->name);
}

RestResult<Verdict> check_hold(Connection& conn, std::string_view order_local_id,
                               const std::optional<std::string>& device, Instant now, hold_bill::HoldState& state) {
  const auto held = TRY(hold_bill::hold_of(conn, order_local_id, device, now, state));
  if (!held) return Verdict{};
  std::string billing;
  if (device) {
    billing = *device;
  } else if (auto own = TRY(pos_core::repo::device::load(conn))) {
    billing = own->device_id;
  }
  if (state.granted(order_local_id, billing, now)) {
    kLog.info("held order billed with a manager's override",
              {logging::text("order", order_local_id), logging::text("device", billing)});
    return Verdict{};
  }
  return Verdict(hold_refusal(*held));
}

RestResult<Verdict> check_event(Connection& conn, std::string_view operation, const json::Value& payload,
                                const std::optional<std::string>& device, Instant now, hold_bill::HoldState& state) {
  if (changes_charges(operation, payload)) {
    for (const std::string& id : orders_of(payload)) {
      if (auto owner = TRY(offline_owner(conn, id, device, now))) {
        kLog.warn("change refused: the till that opened the order is not connected to the hub",
                  {logging::text("order", id), logging::text("till", *owner), logging::text("op", operation)});
        return Verdict(owner_refusal(*owner));
      }
    }
  }
  if (hold_bill::bills_or_closes(operation, payload)) {
    if (auto id = trimmed_text(payload, "local_id")) {
      if (auto refused = TRY(check_hold(conn, *id, device, now, state))) {
        kLog.warn("refused: " + *refused, {logging::text("order", *id), logging::text("op", operation)});
        return refused;
      }
    }
  }
  return Verdict{};
}

}  // namespace restaurant_core::service::owners
