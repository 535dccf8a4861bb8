// Payment holds and bill-hold overrides of the restaurant service (see
// payments.hpp).
#include "restaurant_core/service/bill/payments.hpp"
#include "restaurant_core/store/mode_list.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/presence.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/service/live/own_orders.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"
#include "restaurant_core/views/staff.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::clock::Instant;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::payments"};
constexpr std::string_view kApproveVoids = "approve voids";
constexpr std::string_view kOrderEntity = "Tavelo Order";

RestResult<void> audited(Connection& conn, std::string_view event, std::string_view order, const json::Value& detail,
                         std::string_view actor, Instant now) {
  auto r = pos_core::repo::audit::record(conn, event, kOrderEntity, order, detail, actor, now);
  if (!r) return error::fail(RestError(r.error()));
  return {};
}

json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// The refusal of a release while another device that took shares of the
// bill counts connected, with when the hub counts it gone should it stay
// quiet: "<held_shares_stay>; the outlet hub counts <device> gone in <n> s
// if it is not heard from again".
std::string held_shares_stay_until(const store::HeldBy& took, std::int64_t gone_in) {
  return payments::held_shares_stay(took) + "; the outlet hub counts " + took.device_name + " gone in " +
         std::to_string(gone_in) + " s if it is not heard from again";
}

// The release of a hold whose accepted sale never arrived from a till no
// longer connected.
std::string accepted_sale_unreceived(const holds::Hold& hold, const holds::Acceptance& sale) {
  const std::string by = sale.modes.empty() ? std::string() : " by " + sale.modes;
  return hold.device_name + " may have taken " + sale.amount + by + " for " + sale.part_id +
         ": the outlet hub accepted that sale and it has not arrived. A manager ends it under Sync problems once they "
         "know what " + hold.device_name + " took";
}

}  // namespace

namespace payments {

std::string held_shares_stay(const store::HeldBy& took) {
  return took.device_name + " took " + took.amount.to_string() + " by " + store::modes_text(took.modes) +
         " on this bill and is still connected: take the rest of the bill on " + took.device_name;
}

std::string accepted_sale_stays(const holds::Hold& hold, const holds::Acceptance& sale) {
  const std::string by = sale.modes.empty() ? std::string() : " by " + sale.modes;
  return hold.device_name + " is taking " + sale.amount + by + " for " + sale.part_id +
         " and is still connected: its sale reaches this hub when it is stored there. Ask at " + hold.device_name;
}

std::string own_sale_stays(const holds::Acceptance& sale) {
  const std::string by = sale.modes.empty() ? std::string() : " by " + sale.modes;
  return sale.part_id + " is being paid on this till (" + sale.amount + by +
         ") and the outlet hub accepted that sale: it is released once the sale reaches the hub or this till "
         "withdraws it";
}

pos_core::json::schema::Schema payment_hold_schema() {
  return pos_core::json::schema::named("PaymentHold", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("orderLocalId", text()), field("partId", text()), field("until", nullable(text())),
                   field("hubUnreachable", boolean())});
  });
}

pos_core::json::schema::Schema order_owners_schema() {
  return pos_core::json::schema::named("OrderOwners", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema owner = object({field("localId", text()), field("table", nullable(text())),
                           field("deviceId", nullable(text())), field("name", nullable(text()))});
    return object({field("cutOff", boolean()), field("elsewhere", list(owner))});
  });
}

json::Value to_json(const PaymentHold& hold) {
  json::Value o = json::Value::object();
  o.push_member("orderLocalId", hold.order_local_id);
  o.push_member("partId", hold.part_id);
  o.push_member("until", text_or_null(hold.until));
  o.push_member("hubUnreachable", hold.hub_unreachable);
  return o;
}

json::Value to_json(const OrderOwners& owners) {
  json::Value list = json::Value::array();
  for (const OrderOwner& o : owners.elsewhere) {
    json::Value x = json::Value::object();
    x.push_member("localId", o.local_id);
    x.push_member("table", text_or_null(o.table));
    x.push_member("deviceId", text_or_null(o.device_id));
    x.push_member("name", text_or_null(o.name));
    list.push(std::move(x));
  }
  json::Value out = json::Value::object();
  out.push_member("cutOff", owners.cut_off);
  out.push_member("elsewhere", std::move(list));
  return out;
}

}  // namespace payments

// ---- part reservations --------------------------------------------------------------

namespace {

// A part is held only on an order still being billed: this device's store
// refuses one whose status says otherwise in the hub's words ("order O-1 is
// closed"), before anything else is asked of it. A paired till without a
// copy of the order leaves the order to the hub (`need_copy` false).
RestResult<void> billable_in(Connection& conn, const std::string& order, bool need_copy) {
  const auto row = TRY(store::load_order(conn, order));
  if (!row) {
    if (!need_copy) return {};
    return error::fail(RestError(ErrorCode::NotFound, "Order " + order + " not found"));
  }
  if (auto ended = holds::status_refusal(order, row->state.status)) return error::fail(error::conflict(*ended));
  return {};
}

RestResult<void> billable_here(const Restaurant& r, const std::string& order, bool need_copy) {
  return r.db([&](Connection& conn) { return billable_in(conn, order, need_copy); });
}

}  // namespace

RestResult<payments::PaymentHold> Restaurant::hold_part(const bill::BillRequest& request, std::string_view part_id,
                                                        bool started) const {
  const auto acting = TRY(actor());
  TRY(holds::check_part_id(part_id));
  const std::string& order = request.order_local_id;
  const bool equal = TRY(equal_split(request));
  payments::PaymentHold out{order, holds::hold_part(equal, part_id), std::nullopt, false};
  const TillRole till = role();
  TRY(billable_here(*this, order, till != TillRole::Terminal));
  // Nothing is held here, but only a part of a bill of this till's.
  if (till == TillRole::Standalone) return out;

  const auto [device_id, device_name] = TRY(device_ident());
  std::optional<std::string> cashier_name;
  if (acting) {
    const auto staff = TRY(db([](Connection& conn) { return views::staff(conn); }));
    auto it = std::ranges::find_if(staff, [&](const views::StaffView& s) { return s.user == *acting; });
    if (it != staff.end()) cashier_name = it->full_name;
  }
  const holds::HoldRequest hold_request{order,  out.part_id, device_id, device_name, acting, cashier_name,
                                        started, request.split};

  if (till == TillRole::Hub) {
    out.until = TRY(hub_reserve(hold_request)).expires_at;
    return out;
  }
  auto answer = TRY(hub_->call("bill_reserve", json::to_value(hold_request)));
  if (answer) {
    auto hold = json::read<holds::Hold>(*answer);
    if (!hold) return error::fail(error::serialization(hold.error()));
    TRY(db([&](Connection& conn) { return holds::save(conn, *hold); }));
    out.until = hold->expires_at;
    return out;
  }

  // The hub cannot be reached: only this till's own orders, against the
  // holds it last knew of, and none whose money the hub may be taking.
  TRY(own_orders_only_offline(order));
  const Instant now = clock().now();
  if (!shared_->copy_road().begin(order, now))
    return error::fail(error::conflict(std::string(till_answers::kHubTakes)));
  const holds::Hold kept = TRY(db([&](Connection& conn) -> RestResult<holds::Hold> {
    // The bill as the hub last sent it keeps its split and what it paid.
    if (auto refused = TRY(ledger::hold_refusal(conn, hold_request, now)))
      return error::fail(error::conflict(*refused + std::string(payments::kHubDownSuffix)));
    const auto known = TRY(holds::list(conn, order, now));
    auto own = std::ranges::find_if(known, [&](const holds::Hold& h) {
      return h.device_id == device_id && (h.part_id == out.part_id || holds::whole_bill(h.part_id));
    });
    auto other = std::ranges::find_if(known, [&](const holds::Hold& h) { return h.device_id != device_id; });
    if (own == known.end() && other != known.end())
      return error::fail(error::conflict(other->busy_message() + std::string(payments::kHubDownSuffix)));
    holds::Hold hold;
    if (own != known.end()) {
      hold = *own;
      if (started) hold.expires_at.reset();
    } else {
      hold = holds::Hold{order,
                         out.part_id,
                         device_id,
                         device_name,
                         acting,
                         cashier_name,
                         pos_core::clock::iso(now),
                         started ? std::nullopt : std::optional(pos_core::clock::iso(now + holds::kHoldLife)),
                         request.split};
    }
    TRY(holds::save(conn, hold));
    return hold;
  }));
  out.until = kept.expires_at;
  out.hub_unreachable = true;
  return out;
}

RestResult<payments::PaymentHold> Restaurant::reserve_bill_part(const bill::BillRequest& request,
                                                                std::string_view part_id,
                                                                std::string_view screen) const {
  TRY(holds::check_part_id(part_id));
  TRY(billable_here(*this, request.order_local_id, role() != TillRole::Terminal));
  TRY(bill_has_part(request, part_id));
  if (screen.empty()) return hold_part(request, part_id, false);
  // Between the screens of this till first, then between the devices.
  const std::string part = holds::hold_part(TRY(equal_split(request)), part_id);
  std::optional<std::string> who = TRY(actor());
  if (who) {
    const auto staff = TRY(db([](Connection& conn) { return views::staff(conn); }));
    auto it = std::ranges::find_if(staff, [&](const views::StaffView& s) { return s.user == *who; });
    if (it != staff.end()) who = it->full_name;
  }
  TRY(screen_holds_.reserve(request.order_local_id, part, screen, std::move(who), clock().now(),
                            json::Value(pos_core::json::Codec<bill::SplitRequest>::write(request.split))));
  auto held = hold_part(request, part_id, false);
  if (!held) screen_holds_.release(request.order_local_id, part, screen);
  // The other screens of this till read the bill again: the part is held.
  observer_->sink().orders_changed({request.order_local_id});
  return held;
}

std::vector<ScreenHolds::Other> Restaurant::other_screens(std::string_view order_local_id,
                                                          std::string_view screen) const {
  return screen_holds_.others(order_local_id, screen, clock().now());
}

RestResult<void> Restaurant::bill_has_part(const bill::BillRequest& request, std::string_view part_id) const {
  if (auto problem = bill::split_problem(request.split))
    return error::fail(RestError(ErrorCode::Validation, std::move(*problem)));
  const bool known = TRY(db([&](Connection& conn) -> RestResult<bool> {
    const bills::BillCtx ctx = TRY(bills::bill_ctx(conn, request, std::nullopt, clock()));
    const bill::SplitRequest& split = ctx.request.split;
    if (split.mode == bill::SplitMode::Equal) {
      const auto n = bill::share_number(part_id);
      return n && *n >= 1 && *n <= bill::equal_parts(split);
    }
    const bill::BuiltParts built =
        bill::build_parts(ctx.sources, split, ctx.precisions, ctx.progress ? &*ctx.progress : nullptr);
    // The parts the bill shows: every bill of an item split, the others
    // when they have lines.
    return std::ranges::any_of(built.parts, [&](const bill::BillPart& p) {
      return p.id == part_id && (split.mode == bill::SplitMode::Item || !p.lines.empty());
    });
  }));
  if (!known) return error::fail(RestError(ErrorCode::NotFound, "Bill part " + std::string(part_id) + " not found"));
  return {};
}

RestResult<void> Restaurant::release_bill_part(const bill::BillRequest& request, std::string_view part_id,
                                               std::string_view screen) const {
  TRY(actor());
  const std::string& order = request.order_local_id;
  const std::string part = holds::hold_part(TRY(equal_split(request)), part_id);
  screen_holds_.release(order, part, screen);
  if (!screen.empty()) observer_->sink().orders_changed({order});
  const TillRole till = role();
  if (till == TillRole::Standalone) return {};
  if (till == TillRole::Hub) {
    const auto [device_id, name] = TRY(device_ident());
    return hub_release(order, part, device_id, std::nullopt);
  }
  json::Value args = json::Value::object();
  args.push_member("local_id", order);
  args.push_member("part_id", part);
  TRY(hub_->call("bill_release", args));
  shared_->copy_road().end(order);
  const auto [device_id, name] = TRY(device_ident());
  const Instant now = clock().now();
  return db([&](Connection& conn) -> RestResult<void> {
    const auto hold = TRY(holds::get(conn, order, part, now));
    if (hold && hold->device_id == device_id && hold->expires_at)
      TRY(holds::release(conn, order, part, device_id));
    return {};
  });
}

RestResult<void> Restaurant::override_bill_hold(std::string_view order_local_id, std::string_view part_id,
                                                std::string_view approver, std::string_view pin,
                                                bool dry_run) const {
  const TillRole till = role();
  if (dry_run) {
    // Asked before any PIN: no manager checked, nothing written or sent.
    // The hub answers its release's refusals as they stand; on a paired
    // till the hub decides the release, so only the session is checked.
    TRY(actor());
    if (till != TillRole::Hub) return {};
    return hub_release(order_local_id, part_id, std::nullopt, std::string(approver), true);
  }
  if (till != TillRole::Terminal) {
    const auto manager = TRY(manager_pin_here_for(approver, pin, kApproveVoids));
    if (till == TillRole::Standalone) return {};
    return hub_release(order_local_id, part_id, std::nullopt, manager.user);
  }
  TRY(actor());
  const auto [user, roles] = TRY(manager_pin_input_for(approver, pin, kApproveVoids));
  const HubApproval approval = TRY(hub_approval(user, pin));
  // The token goes with this release; no later change may count on it.
  use_hub_grant(approval.user);
  json::Value args = json::Value::object();
  args.push_member("local_id", std::string(order_local_id));
  args.push_member("part_id", std::string(part_id));
  args.push_member("force", true);
  args.push_member("approver", approval.user);
  args.push_member("approval", approval.token);
  const auto answer = TRY(hub_->call("bill_release", args));
  if (!answer) return error::fail(RestError(ErrorCode::Offline, std::string(payments::kNotReleasedOffline)));
  return {};
}

RestResult<void> Restaurant::own_order_while_cut_off(std::string_view order_local_id) const {
  return live::own_order_while_cut_off(*this, order_local_id);
}

RestResult<void> Restaurant::own_orders_only_offline(std::string_view order_local_id) const {
  return live::own_orders_only_offline(*this, order_local_id);
}

// ---- the hub's store ----------------------------------------------------------------

RestResult<holds::Hold> Restaurant::hub_reserve(const holds::HoldRequest& request) const {
  const std::string& order = request.order_local_id;
  // A hold is taken between the order's changes, never inside one: a till
  // that reads the order after its hold reads every change the hub took.
  const OrderTurns::Turn turn = order_turn({order});
  // An order that is missing or no longer billed is refused as such, before
  // the till that opened it is asked about money it cannot be taking.
  TRY(billable_here(*this, order, true));
  if (auto refused = TRY(hub_owner_check_payment(order, request.device_id)))
    return error::fail(RestError(ErrorCode::Conflict, std::move(*refused)));
  const Instant now = clock().now();
  auto hold = TRY(db([&](Connection& conn) -> RestResult<holds::Hold> {
    TRY(billable_in(conn, order, true));
    // A part is its dishes: the bill keeps the split its holds name until
    // they are paid or released.
    return ledger::reserve(conn, request, now);
  }));
  bill_changed(order);
  return hold;
}

RestResult<void> Restaurant::hub_release(std::string_view order_local_id, std::string_view part_id,
                                         const std::optional<std::string>& device_id,
                                         const std::optional<std::string>& approver, bool dry_run) const {
  // A dry run only reads, in one database step, and waits for no turn.
  OrderTurns::Turn turn;
  if (!dry_run) turn = order_turn({std::string(order_local_id)});
  const Instant now = clock().now();
  const auto self = TRY(device_ident());
  const auto released = TRY(db([&](Connection& conn) -> RestResult<std::optional<holds::Hold>> {
    // A dry run reads the holds as they stand, pruning nothing.
    std::optional<holds::Hold> hold;
    if (dry_run) {
      for (holds::Hold& h : TRY(holds::standing(conn, order_local_id, now)))
        if (h.part_id == part_id) hold = std::move(h);
    } else {
      hold = TRY(holds::get(conn, order_local_id, part_id, now));
    }
    // Its own hold that no longer lapses: the part's sale the hub accepted
    // from it, else the equal shares it took.
    if (hold && device_id && !hold->expires_at && hold->device_id == *device_id) {
      if (const auto sale = TRY(holds::acceptance(conn, order_local_id, part_id)))
        return error::fail(error::conflict(payments::own_sale_stays(*sale)));
      return error::fail(error::conflict(payments::kOwnHoldStays));
    }
    // The shares the holding device took on the bill are money on that
    // device (its drawer, its card terminal): its hold is not taken from it
    // while it is connected, as the device list counts it.
    std::optional<store::HeldBy> took;
    if (hold && !hold->expires_at && approver)
      if (const auto progress = TRY(store::standing_bill(conn, order_local_id)))
        took = ledger::shares_of(*progress, hold->device_id, self.first, self.second);
    if (took && hold->device_id == self.first)
      return error::fail(error::conflict(payments::held_shares_stay(*took)));
    if (took) {
      const auto terminal = TRY(pos_core::repo::branch::active_terminal_for_device(conn, hold->device_id));
      if (terminal && pos_core::hub::presence::connected(terminal->last_seen_at, now))
        return error::fail(error::conflict(
            held_shares_stay_until(*took, pos_core::hub::presence::seconds_until_gone(terminal->last_seen_at, now))));
    }
    // A sale the hub accepted on the hold is money that till is taking:
    // the hold is not taken from it while it is connected, and once it is
    // not (gone, removed) the part is freed only by a manager's end of the
    // sale among the sync problems, in words that say what that till may
    // have taken, never by a release that says nothing of it.
    const auto accepted = hold && approver ? TRY(holds::acceptance(conn, order_local_id, part_id))
                                           : std::optional<holds::Acceptance>{};
    if (accepted && hold->device_id != self.first) {
      const auto terminal = TRY(pos_core::repo::branch::active_terminal_for_device(conn, hold->device_id));
      if (terminal && pos_core::hub::presence::connected(terminal->last_seen_at, now))
        return error::fail(error::conflict(payments::accepted_sale_stays(*hold, *accepted)));
      return error::fail(error::conflict(accepted_sale_unreceived(*hold, *accepted)));
    }
    // A dry run ends with the checks: nothing released, nothing audited.
    if (dry_run) return std::optional<holds::Hold>{};
    // The release and its audit row stand or fall together.
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    auto gone = TRY(holds::release(conn, order_local_id, part_id, device_id));
    if (gone && approver) {
      json::Value detail = json::Value::object();
      detail.push_member("part_id", std::string(part_id));
      detail.push_member("held_by", gone->device_name);
      detail.push_member("cashier", text_or_null(gone->cashier));
      detail.push_member("approved_by", *approver);
      if (took) detail.push_member("taken", took->amount.to_string());
      if (accepted) {
        // What that till may have taken: the sale the hub accepted and
        // never received.
        json::Value sale = json::Value::object();
        sale.push_member("sale_id", accepted->sale_id);
        sale.push_member("part_id", accepted->part_id);
        sale.push_member("amount", accepted->amount);
        sale.push_member("modes", accepted->modes);
        detail.push_member("accepted", std::move(sale));
      }
      TRY(audited(conn, "bill_hold_released", order_local_id, detail, *approver, now));
    }
    TRY(tx.commit());
    return gone;
  }));
  if (released) bill_changed(order_local_id);
  return {};
}

RestResult<json::Value> Restaurant::hub_bill_reserve(const payments::Caller& caller, const json::Value& args) const {
  auto request = json::read<holds::HoldRequest>(args);
  if (!request) return error::fail(RestError(ErrorCode::Validation, "bad reservation: " + request.error()));
  TRY(holds::check_part_id(request->part_id));
  // The hold is the calling till's, whatever device the request names.
  request->device_id = caller.device_id;
  request->device_name = caller.device_name;
  return json::to_value(TRY(hub_reserve(*request)));
}

RestResult<void> Restaurant::hub_bill_release(const payments::Caller& caller, const json::Value& args) const {
  const auto order = values::trimmed_text(values::member(args, "local_id"));
  const auto part = values::trimmed_text(values::member(args, "part_id"));
  if (!order || !part) return error::fail(RestError(ErrorCode::Validation, "local_id and part_id are required"));
  // Only the JSON value true forces a release.
  const json::Value* force = values::member(args, "force");
  if (force && force->is_bool() && force->as_bool()) {
    const auto approver = values::trimmed_text(values::member(args, "approver"));
    if (!approver)
      return error::fail(RestError(ErrorCode::Validation, "A manager releases another till's reservation"));
    // The approval this hub issued to the caller for that manager, once.
    const json::Value* token = values::member(args, "approval");
    const std::string_view text = token && token->is_string() ? std::string_view(token->as_string()) : "";
    if (text.empty() ||
        !TRY(hub_take_approval(caller.device_id, *approver, text, "bill_release:" + *order + "/" + *part))) {
      kLog.warn("forced release refused: no approval of the hub",
                {logging::text("by", caller.device_id), logging::text("approver", *approver)});
      return error::fail(RestError(ErrorCode::Permission, std::string(kHubDidNotCheck)));
    }
    return hub_release(*order, *part, std::nullopt, *approver);
  }
  return hub_release(*order, *part, caller.device_id, std::nullopt);
}

RestResult<std::vector<holds::Hold>> Restaurant::hub_holds(std::string_view order_local_id, bool prune) const {
  const Instant now = clock().now();
  return db([&](Connection& conn) {
    return prune ? holds::list(conn, order_local_id, now) : holds::standing(conn, order_local_id, now);
  });
}

RestResult<json::Value> Restaurant::hub_holds_of(const std::vector<std::string>& order_local_ids) const {
  const Instant now = clock().now();
  const std::size_t n = std::min(order_local_ids.size(), payments::kMaxHoldOrders);
  return db([&](Connection& conn) -> RestResult<json::Value> {
    json::Value out = json::Value::object();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& id = order_local_ids[i];
      json::Value list = holds::to_json(TRY(holds::list(conn, id, now)));
      if (json::Value* seen = out.find(id))
        *seen = std::move(list);
      else
        out.push_member(id, std::move(list));
    }
    return out;
  });
}

void Restaurant::keep_holds(std::string_view order_local_id, const std::vector<holds::Hold>& list) const {
  auto kept = db([&](Connection& conn) -> RestResult<void> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    TRY(holds::keep_copies(conn, order_local_id, list));
    TRY(tx.commit());
    return {};
  });
  if (!kept) kLog.warn("hub reservations not kept: " + kept.error().message);
}

void Restaurant::bill_changed(std::string_view order_local_id) const {
  const std::string id(order_local_id);
  observer_->sink().orders_changed({id});
  auto order = get_order_local(id);
  if (!order) return;
  publish_orders({id}, stations_of({*order}));
}

// ---- bill holds -----------------------------------------------------------------------

RestResult<void> Restaurant::hub_owner_check(const std::optional<std::string>& device, std::string_view operation,
                                             const json::Value& payload) const {
  if (role() != TillRole::Hub) return {};
  if (!owners::changes_charges(operation, payload) && !hold_bill::bills_or_closes(operation, payload)) return {};
  const Instant now = clock().now();
  // An order change takes no money: the hold of a till is decided as a
  // waiter device's (the money question is asked before a sale or share,
  // `hub_owner_check_payment`).
  auto checked = TRY(db([&](Connection& conn) {
    return owners::check_event(conn, operation, payload, device, now, shared_->holds(), false);
  }));
  if (checked.refused) return error::fail(RestError(ErrorCode::Conflict, std::move(*checked.refused)));
  return {};
}

RestResult<owners::Verdict> Restaurant::hub_owner_check_payment(std::string_view order_local_id,
                                                                const std::optional<std::string>& device) const {
  const Instant now = clock().now();
  auto checked = TRY(db([&](Connection& conn) -> RestResult<owners::Checked> {
    if (auto owner = TRY(owners::offline_owner(conn, order_local_id, device, now)))
      return owners::Checked{owners::Verdict(owners::owner_refusal(*owner)), std::nullopt};
    return owners::check_hold(conn, order_local_id, device, now, shared_->holds());
  }));
  // The till that opened the order is asked, between database steps, once
  // per payment: a till silent about it moments ago, or since a manager's
  // override, is not waited for again.
  if (checked.ask) {
    if (owners::ask_again(*checked.ask, shared_->holds(), now)) return ask_owner(*checked.ask);
    kLog.info("the till that opened the order was not asked again: it has not answered since it was last asked",
              {logging::text("order", order_local_id), logging::text("till", checked.ask->held.device_name)});
    return owners::after_asking(*checked.ask, std::nullopt, shared_->holds(), now);
  }
  return std::move(checked.refused);
}

RestResult<std::optional<hold_bill::HoldOverride>> Restaurant::override_order_hold(std::string_view order_local_id,
                                                                                   std::string_view approver,
                                                                                   std::string_view pin,
                                                                                   std::string_view reason,
                                                                                   bool dry_run) const {
  const TillRole till = role();
  if (dry_run) {
    // Asked before the reason and the PIN: no manager checked, nothing
    // granted, written or sent; the override's own rule is the hold, which
    // the grant reads again.
    if (till == TillRole::Standalone) return std::optional<hold_bill::HoldOverride>{};
    TRY(actor());
    if (till == TillRole::Hub) TRY(device_ident());
    return std::optional<hold_bill::HoldOverride>{};
  }
  const std::string cleaned = TRY(hold_bill::clean_reason(reason));
  if (till == TillRole::Standalone) return std::optional<hold_bill::HoldOverride>{};
  if (till == TillRole::Hub) {
    const auto manager = TRY(manager_pin_here_for(approver, pin, kApproveVoids));
    const auto [device_id, name] = TRY(device_ident());
    return hub_grant_override(order_local_id, device_id, manager.user, cleaned);
  }
  TRY(actor());
  const auto [user, roles] = TRY(manager_pin_input_for(approver, pin, kApproveVoids));
  const HubApproval approval = TRY(hub_approval(user, pin));
  use_hub_grant(approval.user);
  json::Value args = json::Value::object();
  args.push_member("local_id", std::string(order_local_id));
  args.push_member("approver", approval.user);
  args.push_member("approval", approval.token);
  args.push_member("reason", cleaned);
  const auto answer = TRY(hub_->call("hold_override", args));
  if (!answer) return error::fail(RestError(ErrorCode::Offline, std::string(payments::kPinNeedsHub)));
  auto granted = hold_bill::read_override(*answer);
  if (!granted) return error::fail(error::serialization(granted.error()));
  if (!*granted) return std::optional<hold_bill::HoldOverride>{};
  const auto [device_id, name] = TRY(device_ident());
  shared_->holds().grant(order_local_id, device_id, **granted, clock().now());
  kLog.info("manager overrode a held bill",
            {logging::text("order", order_local_id), logging::text("approver", approval.user)});
  observer_->sink().orders_changed({std::string(order_local_id)});
  return std::move(*granted);
}

RestResult<std::optional<hold_bill::HoldOverride>> Restaurant::hub_grant_override(std::string_view order_local_id,
                                                                                  std::string_view device_id,
                                                                                  std::string_view approver,
                                                                                  std::string_view reason) const {
  const Instant now = clock().now();
  const std::optional<std::string> device(device_id);
  const auto held = TRY(db([&](Connection& conn) {
    return hold_bill::hold_of(conn, order_local_id, device, now, shared_->holds());
  }));
  if (!held) return std::optional<hold_bill::HoldOverride>{};
  kLog.warn("manager overrode a held bill",
            {logging::text("order", order_local_id), logging::text("device", device_id),
             logging::text("held_by", held->device_name), logging::text("approver", approver)});
  hold_bill::HoldOverride granted{{held->device_id}, std::string(approver), std::string(reason)};
  shared_->holds().grant(order_local_id, device_id, granted, now);
  json::Value detail = json::Value::object();
  detail.push_member("device", std::string(device_id));
  detail.push_member("held_by", held->device_name);
  detail.push_member("approved_by", std::string(approver));
  detail.push_member("reason", std::string(reason));
  TRY(db([&](Connection& conn) {
    return audited(conn, "bill_hold_overridden", order_local_id, detail, approver, now);
  }));
  return std::optional<hold_bill::HoldOverride>(std::move(granted));
}

std::optional<hold_bill::HoldOverride> Restaurant::hold_marker(std::string_view order_local_id) const {
  auto ident = device_ident();
  if (!ident) return std::nullopt;
  return shared_->holds().granted(order_local_id, ident->first, clock().now());
}

void Restaurant::carry_hold_override(const std::optional<payments::CarriedOverride>& carried) const {
  if (!carried) return;
  shared_->holds().grant(carried->order_local_id, carried->device_id, carried->override_, clock().now());
}

RestResult<void> Restaurant::hub_queue_report(const std::optional<payments::Caller>& caller,
                                              const json::Value& args) const {
  if (!caller) return error::fail(RestError(ErrorCode::Permission, "Only a paired device reports its queue"));
  // Every entry is kept, however long the lists (the peer's request limits
  // bound them): a long list is said in the log, never cut.
  std::vector<std::string> unsent;
  if (const json::Value* listed = args.is_object() ? args.find("unsent") : nullptr; listed && listed->is_array())
    for (const json::Value& id : listed->as_array())
      if (id.is_string()) unsent.push_back(id.as_string());
  if (!unsent.empty())
    kLog.info("paired device has changes still to send",
              {logging::text("device", caller->device_id), logging::count("unsent", unsent.size())});
  // What the device took per order that had not reached the hub (a newer
  // till's member; an older one sends none).
  std::map<std::string, std::string, std::less<>> taken;
  if (const json::Value* by_order = args.is_object() ? args.find("taken") : nullptr; by_order && by_order->is_object())
    for (const json::Member& m : by_order->as_object())
      if (m.value.is_string() && pos_core::Decimal::from_text(m.value.as_string())) taken.emplace(m.key, m.value.as_string());
  if (unsent.size() > payments::kMaxUnsentReported || taken.size() > payments::kMaxUnsentReported)
    kLog.warn("paired device reports a long queue; every entry is kept",
              {logging::text("device", caller->device_id), logging::count("unsent", unsent.size()),
               logging::count("taken", taken.size())});
  shared_->holds().report(caller->device_id, std::move(unsent), clock().now(), std::move(taken));
  return {};
}

RestResult<payments::OrderOwners> Restaurant::order_owners() const {
  payments::OrderOwners out;
  if (role() != TillRole::Terminal) return out;
  out.cut_off = cut_off_now();
  const auto orders = TRY(list_orders_local("active"));
  const auto [device_id, name] = TRY(device_ident());
  for (const record::OrderRecord& o : orders) {
    const bool unknown = !o.device || pos_core::text::is_blank(*o.device);
    if (!unknown && paired::same_device(*o.device, device_id)) continue;
    std::optional<std::string> name;
    if (!unknown) name = TRY(db([&](Connection& conn) { return paired::known_name(conn, *o.device); }));
    out.elsewhere.push_back(payments::OrderOwner{o.local_id, o.table, unknown ? std::nullopt : o.device,
                                                 std::move(name)});
  }
  return out;
}

}  // namespace restaurant_core::service
