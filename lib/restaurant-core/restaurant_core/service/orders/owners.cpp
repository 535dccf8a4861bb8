/*
 * Decides whether a change to an order may go ahead, and words the refusal when it may not. An
 * order event enters through check_event, which can end in a question for a till instead of a
 * verdict. The caller then leaves the database step, asks unless ask_again says no, and hands the
 * answer, or none, to after_asking. The HoldState carries overrides and what tills last said
 * between these steps, so each of them needs the same one.
 */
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

// Ops that change charges whatever else they hold. "header" is not among them because it counts
// only with an order_type, which is tested apart. An op missing from this list passes the owner
// rule unchecked.
constexpr std::array<std::string_view, 6> kChargeOps = {"add", "remove", "qty", "modifiers", "split", "price"};

std::optional<std::string> trimmed_text(const json::Value& payload, std::string_view key) {
  return values::trimmed_text(values::member(payload, key));
}

}  // namespace

// One matching op is enough: an update with a "header" without order_type and a "qty" counts
// because of the "qty", while the "header" alone does not.
bool changes_charges(std::string_view operation, const json::Value& payload) {
  if (operation == "void") return true;
  if (operation == "update") {
    // Malformed input counts as no change of charges: a missing or non-array "ops" gives false,
    // and an entry without a text "op" is skipped.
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
  // A transfer counts only when it merges into another order.
  if (operation == "transfer") return hold_bill::merge_target(payload).has_value();
  return false;
}

// The result may be empty, and the owner rule then has nothing to refuse. An id given in both
// fields is listed, and so checked, twice.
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

std::string unsent_refusal(std::string_view device_name) {
  return std::string(device_name) +
         " has changes to this order that have not reached the outlet hub yet. Try again in a moment";
}

std::string hold_refusal(const hold_bill::Held& held) {
  if (held.unsent) return unsent_refusal(held.device_name) + ", or a manager overrides with a PIN and a reason";
  return held.device_name + " is offline and may have added items to this order. Bill, settle or close it once " +
         held.device_name + " is back and its changes are in, or a manager overrides with a PIN and a reason";
}

std::string silent_refusal(const hold_bill::Held& held) {
  // A missing, blank or "0" amount is worded as nothing, while "12.50" becomes "12.50 for it".
  const std::string taken = held.taken && !pos_core::text::is_blank(*held.taken) && *held.taken != "0"
                                ? *held.taken + " for it"
                                : std::string("nothing for it");
  return held.device_name + " does not answer the outlet hub and may have taken money for this order: it had taken " +
         taken + " when last heard. Take the bill on " + held.device_name +
         " once it is back, or a manager overrides with a PIN and a reason";
}

std::string taking_refusal(std::string_view till, std::string_view taken) {
  const std::string t(till);
  // Parsed only to choose the wording; the amount is shown as the till wrote it. Text that is no
  // number, zero or a negative amount gives the sentence without it.
  const auto amount = pos_core::Decimal::from_text(taken);
  if (!amount || !amount->is_positive())
    return t + " is taking money for this order on its own: take the bill on " + t;
  return t + " is taking money for this order on its own (" + std::string(taken) +
         " taken there that has not reached the outlet hub): take the bill on " + t;
}

RestResult<std::optional<std::string>> offline_owner(Connection& conn, std::string_view order_local_id,
                                                     const std::optional<std::string>& device, Instant now) {
  const auto order = TRY(store::load_order(conn, order_local_id));
  // None means "no objection", not that the order exists: an unknown order and one without a
  // recorded device end here too.
  if (!order || !order->state.device) return std::optional<std::string>{};
  const std::string& owner = *order->state.device;
  // With no device given this test is skipped, so the change is judged like that of any device
  // other than the owner.
  if (device && *device == owner) return std::optional<std::string>{};
  const auto terminal = TRY(paired::active_terminal_for_device(conn, owner));
  if (!terminal || terminal->confirmed_type != paired::kTillType) return std::optional<std::string>{};
  if (paired::device_online(*terminal, now)) return std::optional<std::string>{};
  return std::optional<std::string>(terminal->name);
}

RestResult<Checked> check_hold(Connection& conn, std::string_view order_local_id,
                               const std::optional<std::string>& device, Instant now, hold_bill::HoldState& state,
                               bool ask_tills) {
  const auto held = TRY(hold_bill::hold_of(conn, order_local_id, device, now, state, ask_tills));
  if (!held) return Checked{};
  std::string billing;
  if (device) {
    billing = *device;
  } else if (auto own = TRY(pos_core::repo::device::load(conn))) {
    billing = own->device_id;
  }
  // Whether the till takes money for the order is its own to answer, now.
  if (held->ask) return Checked{Verdict{}, Ask{*held, std::string(order_local_id), std::move(billing)}};
  // Reached only by holds without a question. For a till's hold the override waits until
  // after_asking, so that it cannot get ahead of the till's own answer.
  if (state.granted(order_local_id, billing, now)) {
    kLog.info("held order billed with a manager's override",
              {logging::text("order", order_local_id), logging::text("device", billing)});
    return Checked{};
  }
  return Checked{Verdict(hold_refusal(*held)), std::nullopt};
}

// False sends the caller straight to after_asking without an answer. No recorded silence: ask.
// Silence shorter than kSilentFor: do not ask. Longer silence: ask again, unless an override
// stands.
bool ask_again(const Ask& ask, hold_bill::HoldState& state, Instant now) {
  const auto since = state.unanswered_since(ask.held.device_id, ask.order_local_id);
  if (!since) return true;
  if (now - *since < till_answers::kSilentFor) return false;
  return !state.granted(ask.order_local_id, ask.billing, now);
}

// The answer outranks the override, which is looked up only when there is no answer.
Verdict after_asking(const Ask& ask, const std::optional<till_answers::Answer>& answer, hold_bill::HoldState& state,
                     Instant now) {
  if (answer) {
    // Recorded before the decision, so the amount is kept when the billing is refused as well.
    state.heard(ask.held.device_id, ask.order_local_id, answer->taken, now);
    if (answer->taking) {
      kLog.warn("billing refused: the till that opened the order is taking money for it on its copy",
                {logging::text("order", ask.order_local_id), logging::text("till", ask.held.device_name),
                 logging::text("taken", answer->taken)});
      return Verdict(taking_refusal(ask.held.device_name, answer->taken));
    }
    return Verdict{};
  }
  if (state.granted(ask.order_local_id, ask.billing, now)) {
    kLog.warn("order of a till that did not answer billed with a manager's override",
              {logging::text("order", ask.order_local_id), logging::text("till", ask.held.device_name),
               logging::text("device", ask.billing)});
    return Verdict{};
  }
  return Verdict(silent_refusal(ask.held));
}

RestResult<Checked> check_event(Connection& conn, std::string_view operation, const json::Value& payload,
                                const std::optional<std::string>& device, Instant now, hold_bill::HoldState& state,
                                bool ask_tills) {
  if (changes_charges(operation, payload)) {
    // The first order with a cut-off owner refuses the whole event. In a merge of A into B, B's
    // till being away is enough, even if A's is connected.
    for (const std::string& id : orders_of(payload)) {
      if (auto owner = TRY(offline_owner(conn, id, device, now))) {
        kLog.warn("change refused: the till that opened the order is not connected to the hub",
                  {logging::text("order", id), logging::text("till", *owner), logging::text("op", operation)});
        return Checked{Verdict(owner_refusal(*owner)), std::nullopt};
      }
    }
  }
  // Not an else branch: an event that passed the owner rule, such as a void, can still fall under
  // the hold rule.
  if (hold_bill::bills_or_closes(operation, payload)) {
    if (auto id = trimmed_text(payload, "local_id")) {
      auto checked = TRY(check_hold(conn, *id, device, now, state, ask_tills));
      if (checked.refused)
        kLog.warn("refused: " + *checked.refused, {logging::text("order", *id), logging::text("op", operation)});
      // Handed on whole, because it may carry an `ask` and not a refusal.
      return checked;
    }
  }
  return Checked{};
}

}  // namespace restaurant_core::service::owners
