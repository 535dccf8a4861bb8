/*
 * Takes an order change through its checks to the outlet hub or the local store, tells the screens
 * and paired devices about it, and answers the order reads. A change enters at `order_event`,
 * which holds the turn of the orders it names, runs the checks that may refuse it and falls back
 * to `apply_local` when no hub takes it. Reads give either records parsed from the rows or texts
 * kept by order version, and both follow the same time windows. Notices go out only after the
 * database step has returned, mostly as background tasks. The methods are const, so the caches and
 * the last published status they share are mutable members.
 */
#include "restaurant_core/service/restaurant.hpp"

#include <algorithm>

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};

// The profile's currency places (0 to 6); NotConfigured without a profile.
RestResult<std::uint32_t> currency_places(Connection& conn) {
  auto profile = TRY(pos_core::repo::profile::load(conn));
  if (!profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
  // Places above 6 are cut to 6, so a profile that asks for 8 is written with 6.
  return std::min<std::uint32_t>(pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision),
                                 6);
}

// Single reads, lists and kept texts are all made through this one conversion, so the same row and
// places give the same record on each road.
RestResult<record::OrderRecord> record_of_row(const store::OrderRow& row, std::uint32_t places) {
  return record::order_record(row.state, places, row.erp_name, row.modified);
}

// The written record of the order at `v`: the one kept, or its row read
// (the state a change of this till kept taken when it is current), written
// and kept; none when the order is gone.
RestResult<std::optional<store::WrittenOrder>> written_of(Connection& conn, store::WrittenOrders& written,
                                                          store::OrderCache& states, const store::OrderVersion& v,
                                                          std::uint32_t places) {
  // The places are part of the look-up beside the version: after a change of the currency
  // precision an unchanged order is written again instead of answered with its old amounts.
  if (auto kept = written.find(v.local_id, v.version, places)) return kept;
  auto row = TRY(store::load_order(conn, v.local_id, &states, store::CacheUse::Copy));
  if (!row) return std::optional<store::WrittenOrder>{};
  const record::OrderRecord record = TRY(record_of_row(*row, places));
  // The text is held by shared pointer, so an answer can use it without copying it. The kitchen
  // facts are kept beside it because a kitchen list must filter the order without its row.
  store::WrittenOrder w{v.version, places,
                        std::make_shared<const std::string>(json::to_string(json::to_sorted_value(record))),
                        store::KitchenFacts::of(*row)};
  // Kept before the move below, which leaves `w` without its text.
  written.put(v.local_id, w);
  return std::optional<store::WrittenOrder>(std::move(w));
}

// The time a list reaches back to, and the kitchen window, for a scope.
struct ListWindow {
  bool kitchen = false;
  std::optional<std::string> since;
  std::string window;
};

// At 12:00, "kitchen" reaches back to 12:00 the day before with a kitchen window from 11:30;
// "recent" has the same 24 hours and no kitchen filter. Any other scope leaves `since` empty.
// `window` is filled for each scope but read only when `kitchen` is set.
ListWindow list_window(std::string_view scope, pos_core::clock::Instant now) {
  ListWindow w;
  w.kitchen = scope == "kitchen";
  if (w.kitchen || scope == "recent") w.since = pos_core::clock::iso(now - std::chrono::seconds(86400));
  w.window = pos_core::clock::iso(now - std::chrono::seconds(1800));
  return w;
}

}  // namespace

// Uses the same `KitchenFacts` rule that `written_list` applies to its kept facts, so the parsed
// and the written kitchen list agree on which orders to show.
bool kitchen_keeps(const store::OrderRow& row, std::string_view window) {
  return store::KitchenFacts::of(row).kept(window);
}

void spawn(const pos_core::app::PosApp& app, std::string name, pos_core::app::TaskPool::Task task) {
  if (!app.spawn(std::move(name), std::move(task))) kLog.debug("no runtime: background task not started");
}

// A part left out is replaced here, so `hub_`, `connector_` and `fonts_` are set afterwards and
// the methods below call `hub_` without a null check. `settle_` has no such replacement and may
// stay null.
Restaurant::Restaurant(Parts parts)
    : app_(std::move(parts.app)),
      observer_(std::move(parts.observer)),
      shared_(std::move(parts.shared)),
      hub_(parts.hub ? std::move(parts.hub) : std::make_shared<NoHub>()),
      connector_(parts.connector ? std::move(parts.connector)
                                 : std::make_shared<printing::OneJobAtATime>(std::make_shared<printing::TcpConnector>())),
      fonts_(parts.fonts ? std::move(parts.fonts) : std::make_shared<printing::PrintFonts>()),
      settle_(std::move(parts.settle)) {}

// ---- gates ------------------------------------------------------------------------

namespace {

// The signed-in cashier the gate gave, else the device's own user (trimmed),
// else none.
RestResult<std::optional<std::string>> acting_user(pos_core::app::PosApp& app,
                                                   const std::optional<std::string>& signed_in) {
  auto user = app.resolve_acting_user(signed_in ? std::optional<std::string_view>(*signed_in) : std::nullopt);
  if (!user) return error::fail(RestError(user.error()));
  // No user and a user name of white space only both end as none, so a caller has one case to
  // handle and no blank name is recorded as the acting user.
  if (!*user) return std::optional<std::string>{};
  std::string trimmed(pos_core::white_space::trim(**user));
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(trimmed));
}

}  // namespace

RestResult<std::optional<std::string>> Restaurant::actor() const {
  auto gate = app_->session_gate(true);
  if (!gate) return error::fail(RestError(gate.error()));
  return acting_user(*app_, *gate);
}

// The idle lock is looked at before the gate is asked, so the gate answers for the state after
// that check. The check's own result is dropped: the gate alone decides.
RestResult<std::optional<std::string>> Restaurant::reader() const {
  (void)app_->check_idle_lock();
  auto gate = app_->session_gate(false);
  if (!gate) return error::fail(RestError(gate.error()));
  return acting_user(*app_, *gate);
}

// ---- order changes ----------------------------------------------------------------

RestResult<orders::Applied> Restaurant::order_event(std::optional<std::string> actor, std::string_view operation,
                                                    json::Value payload) const {
  // An order left paid gives its table up before another order takes it.
  if (role() != TillRole::Terminal && (operation == "create" || operation == "transfer"))
    if (const json::Value* table = payload.is_object() ? payload.find("table") : nullptr; table && table->is_string())
      if (auto closed = close_left_paid(table->as_string(), "table"); !closed)
        kLog.warn("orders left paid not closed: " + closed.error().message);
  // The change is checked and applied in the turn of the orders it names.
  const OrderTurns::Turn turn = order_turn(orders_named(payload));
  // From here to the apply the turn is held, so no other command that takes the turn of these
  // orders can change them between a check and the change it allowed.
  TRY(hub_owner_check(std::nullopt, operation, payload));
  // A manager's override of this till travels with a whole-order void and
  // over to the order an order is merged into.
  std::optional<payments::CarriedOverride> carried;
  // The override is read before the change and handed on only after it succeeded, on the hub's
  // road or here; a refused merge carries nothing. `carried` stays empty unless the payload names
  // a merge target, this till has a marker for the order merged away and the device is registered.
  if (const json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr; id && id->is_string()) {
    if (operation == "void") {
      add_hold_override(payload);
    } else if (operation == "transfer") {
      if (auto into = hold_bill::merge_target(payload))
        if (auto marker = hold_marker(id->as_string()))
          if (auto ident = device_ident()) carried = payments::CarriedOverride{*into, ident->first, *marker};
    }
  }
  // Comes before the hub is asked, since the hub could otherwise apply a change that this till's
  // own shares forbid.
  if (role() == TillRole::Terminal) TRY(shares_held_here(actor, operation, payload));
  hooks::pause_point(hooks::kChangeBeforeApply);
  // A till the hub removed still voids its orders whole, here: that void is
  // how it gives back the money it holds (its event waits in the queue).
  const bool whole_void =
      operation == "void" && (!payload.is_object() || !payload.find("line_ids") || payload.find("line_ids")->is_null());
  if (role() == TillRole::Terminal && !(whole_void && removed_from_hub())) {
    // The answer has three forms: an error is the hub's refusal, a filled result is the change
    // applied there, and an empty one means no hub took it, which leads on to the local road
    // below.
    auto routed = hub_->order_event(actor, operation, payload);
    // The removal is asked again because this very call may be what revealed it. A whole-order
    // void then goes on here instead of failing; another refused change returns its error.
    if (!routed && !(whole_void && removed_from_hub())) return error::fail(std::move(routed).error());
    if (routed && *routed) {
      carry_hold_override(carried);
      // Not queued: the hub has applied the change, so there is nothing for the sync worker to
      // send and it is not woken.
      changed((*routed)->orders, false);
      return std::move(**routed);
    }
  }
  // The kitchen learns of lines voided after it had them: void slips on
  // the printers that printed them, before the change answers.
  const bool voiding = operation == "void";
  // Must run before the apply: for a whole-order void the lines are those of the stored order not
  // cancelled yet, and afterwards none would be left to print. The payload is also moved away on
  // the next line.
  const std::vector<std::string> voided = voiding ? lines_a_void_cancels(payload) : std::vector<std::string>{};
  auto applied = TRY(apply_local(std::move(actor), operation, std::move(payload)));
  carry_hold_override(carried);
  // Reached only for a void applied on this till, as the hub's road has returned above. The slips
  // print after the commit, so a refused void prints nothing.
  if (voiding && !voided.empty() && !applied.orders.empty()) print_void_slips(applied.orders.front(), voided);
  return applied;
}

void Restaurant::add_hold_override(json::Value& payload) const {
  const json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr;
  // Only a void that bills or closes the order takes the marker; a void of single lines passes
  // through unchanged.
  if (!id || !id->is_string() || !hold_bill::bills_or_closes("void", payload)) return;
  auto marker = hold_marker(id->as_string());
  if (!marker) return;
  // A value already under the key is overwritten with this till's marker rather than joined by a
  // second member of the same name.
  if (json::Value* kept = payload.find("hold_override"))
    *kept = hold_bill::to_json(marker);
  else
    payload.push_member("hold_override", hold_bill::to_json(marker));
}

RestResult<void> Restaurant::shares_held_here(const std::optional<std::string>& actor, std::string_view operation,
                                              const json::Value& payload) const {
  if (role() != TillRole::Terminal) return {};
  // Context and check share one database step, and nothing is written: a refusal leaves the order
  // and the outbox as they were.
  return db([&](Connection& conn) -> RestResult<void> {
    const auto ctx = TRY(env::Ctx::load(conn, actor, clock()));
    return orders::check_shares_held(conn, ctx, operation, payload);
  });
}

RestResult<orders::Applied> Restaurant::apply_local(std::optional<std::string> actor, std::string_view operation,
                                                    json::Value payload) const {
  // `order_event` already holds the turn of these orders when it calls this, so a turn has to be
  // one its holder can take again; direct callers get their turn here.
  const OrderTurns::Turn turn = order_turn(orders_named(payload));
  // Done before the event is queued, so the mark is part of the payload that is stored and sent.
  if (cut_off_now()) mark_offline(payload);
  const std::string op(operation);
  auto applied = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<orders::Applied> {
    // Loaded on the transaction's own connection, so the settings the change is checked against
    // are those in force when it is written. An error from any step here rolls the whole change
    // back.
    auto ctx = TRY(env::Ctx::load(events.conn(), actor, clock()));
    TRY(require_restaurant(ctx));
    return queue_event(events, ctx, op, std::move(payload), &order_cache_);
  }));
  // Runs after the commit, so whoever reads the orders on this notice finds the new state.
  changed(applied.orders);
  return applied;
}

RestResult<orders::Applied> Restaurant::apply_prepared(const pos_core::repo::outbox::PreparedEvent& prepared,
                                                       json::Value payload) const {
  const OrderTurns::Turn turn = order_turn(orders_named(payload));
  auto applied = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<orders::Applied> {
    // No user is given and the payload gets no offline mark, unlike in `apply_local`: the event
    // was fixed when it was prepared, and a changed payload would no longer match its digest.
    auto ctx = TRY(env::Ctx::load(events.conn(), std::nullopt, clock()));
    TRY(require_restaurant(ctx));
    return queue_prepared(events, ctx, payload, prepared, &order_cache_);
  }));
  changed(applied.orders);
  return applied;
}

bool Restaurant::removed_from_hub() const {
  return role() == TillRole::Terminal && pos_core::app::removed_from_hub(*app_);
}

bool Restaurant::cut_off_now() const {
  if (role() != TillRole::Terminal) return false;
  // Only a link known to be down counts. While its state is not known yet, the till is not treated
  // as cut off and its changes carry no offline mark.
  return app_->sync().online_known() == false;
}

// ---- reading ----------------------------------------------------------------------

RestResult<record::OrderRecord> Restaurant::get_order(std::string_view local_id) const {
  if (role() == TillRole::Terminal) hub_->refresh_orders({std::string(local_id)});
  return get_order_local(local_id);
}

RestResult<record::OrderRecord> Restaurant::get_order_local(std::string_view local_id) const {
  return db([&](Connection& conn) -> RestResult<record::OrderRecord> {
    const std::uint32_t places = TRY(currency_places(conn));
    auto row = TRY(store::load_order(conn, local_id));
    if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + std::string(local_id) + " not found"));
    return record_of_row(*row, places);
  });
}

RestResult<std::vector<record::OrderRecord>> Restaurant::list_orders(std::string_view scope) const {
  if (role() == TillRole::Terminal) hub_->refresh_list(scope);
  // Read in a database step of its own, before the totals are added in a second one.
  auto orders = TRY(list_orders_local(scope));
  if (scope == "kitchen") return orders;
  // What each order asks or asked of the guest, taxes included: a paid or
  // closed order what stands paid of it (a bill given back in full and
  // taken again counts once), any other (a void one aside) as its
  // bill prices it. An order the bill cannot price keeps its subtotal only;
  // the list still answers.
  TRY(db([&](Connection& conn) -> RestResult<void> {
    const std::uint32_t places = TRY(currency_places(conn));
    for (record::OrderRecord& order : orders) {
      if (order.status == "void") continue;
      if (order.status == "paid" || order.status == "closed") {
        // The order may be gone by now, as the list was read in an earlier step. It then counts as
        // nothing invoiced and falls through to the bill's price, as does a paid order with no
        // positive amount standing.
        const auto row = TRY(store::load_order(conn, order.local_id, &order_cache_, store::CacheUse::Copy));
        const pos_core::Decimal invoiced = row ? TRY(store::standing_paid(conn, row->state)) : pos_core::Decimal();
        if (invoiced.is_positive()) {
          order.grand_total = pos_core::money::fmt(invoiced, places);
          continue;
        }
      }
      // A failure here is passed over for this one order, while a failed read of the row or of the
      // standing amount above fails the whole list.
      if (auto totals = bills::order_totals(conn, order.local_id, clock()))
        order.grand_total = pos_core::money::fmt(totals->total, places);
    }
    return {};
  }));
  return orders;
}

RestResult<std::vector<record::OrderRecord>> Restaurant::list_orders_local(std::string_view scope) const {
  const ListWindow w = list_window(scope, clock().now());
  return db([&](Connection& conn) -> RestResult<std::vector<record::OrderRecord>> {
    const std::uint32_t places = TRY(currency_places(conn));
    auto rows = TRY(store::list_orders(conn, w.since ? std::optional<std::string_view>(*w.since) : std::nullopt));
    std::vector<record::OrderRecord> out;
    for (const auto& row : rows) {
      if (w.kitchen && !kitchen_keeps(row, w.window)) continue;
      // One row that cannot be turned into a record fails the whole list here; `written_orders`
      // leaves such an order out instead.
      out.push_back(TRY(record_of_row(row, places)));
    }
    return out;
  });
}

RestResult<json::WrittenArray> Restaurant::written_list(std::string_view scope) const {
  const ListWindow w = list_window(scope, clock().now());
  return db([&](Connection& conn) -> RestResult<json::WrittenArray> {
    const std::uint32_t places = TRY(currency_places(conn));
    // Only ids and versions are read at first; an order's state is loaded just for those whose
    // kept text is out of date.
    const auto versions =
        TRY(store::list_versions(conn, w.since ? std::optional<std::string_view>(*w.since) : std::nullopt));
    json::WrittenArray out;
    out.elements.reserve(versions.size());
    for (const store::OrderVersion& v : versions) {
      auto order = TRY(written_of(conn, written_, order_cache_, v, places));
      // The window moves with the clock, so it is tested on each call and never kept. The text
      // does not depend on the scope, and one kept record serves the kitchen and the other lists
      // alike.
      if (!order || (w.kitchen && !order->kitchen.kept(w.window))) continue;
      out.elements.push_back(std::move(order->text));
    }
    return out;
  });
}

RestResult<json::WrittenArray> Restaurant::written_orders(const std::vector<std::string>& local_ids) const {
  return db([&](Connection& conn) -> RestResult<json::WrittenArray> {
    const std::uint32_t places = TRY(currency_places(conn));
    json::WrittenArray out;
    for (const store::OrderVersion& v : TRY(store::order_versions(conn, local_ids))) {
      // An order that does not read is left out, as the hub's answer of
      // several orders always did.
      auto order = written_of(conn, written_, order_cache_, v, places);
      // A failed read and an order gone since are both skipped, so the answer can be shorter than
      // the list of ids.
      if (order && *order) out.elements.push_back(std::move((*order)->text));
    }
    return out;
  });
}

// ---- notices ----------------------------------------------------------------------

void Restaurant::changed(const std::vector<record::OrderRecord>& orders, bool queued) const {
  if (orders.empty()) return;
  std::vector<std::string> ids;
  ids.reserve(orders.size());
  for (const auto& o : orders) ids.push_back(o.local_id);
  // The till's own screens are told first, while `ids` is still whole; the next line moves it into
  // the publication.
  observer_->sink().orders_changed(ids);
  publish_orders(std::move(ids), stations_of(orders));
  if (queued) app_->sync().wake().notify();
}

void Restaurant::publish_orders(std::vector<std::string> ids, const std::vector<std::string>& stations) const {
  // Paired and stand-alone tills stop here, so callers need not check the role before they
  // publish.
  if (ids.empty() || role() != TillRole::Hub) return;
  // The task holds the hub link itself and not this service, so it can still run when the service
  // is gone. A failed publication is logged and does not undo the change.
  spawn(*app_, "publish order changes",
        [hub = hub_, ids = std::move(ids), topics = order_topics(stations)] {
          auto r = hub->publish("orders://changed", topics, hooks::orders_changed_data(ids));
          if (!r) kLog.warn("could not publish order changes: " + r.error().message);
        });
}

void Restaurant::publish_pulled(std::vector<std::string> ids) const {
  // The task keeps the service alive through `shared_from_this`, which needs a `Restaurant` owned
  // by a shared pointer. The orders are read inside the task, so the caller does not wait for the
  // database.
  spawn(*app_, "publish pulled orders", [self = shared_from_this(), ids = std::move(ids)] {
    std::vector<record::OrderRecord> found;
    for (const auto& id : ids)
      if (auto o = self->get_order_local(id)) found.push_back(std::move(*o));
    // The ids are collected again from the orders that could be read, so one that is missing here
    // is not announced.
    std::vector<std::string> found_ids;
    for (const auto& o : found) found_ids.push_back(o.local_id);
    self->publish_orders(std::move(found_ids), stations_of(found));
  });
}

void Restaurant::publish_status(const views::HubStatus& status) const {
  if (role() != TillRole::Hub) return;
  {
    // Comparing and storing under one lock lets only one of two threads with the same new status
    // publish it. The lock is released before the task is started.
    std::lock_guard lock(published_mu_);
    if (published_ && *published_ == status) return;
    published_ = status;
  }
  spawn(*app_, "publish hub status", [hub = hub_, data = views::to_json(status)] {
    auto r = hub->publish("hub://status", {"*"}, data);
    if (!r) kLog.debug("could not publish the hub status: " + r.error().message);
  });
}

void Restaurant::refresh_from_hub(const std::vector<std::string>& ids) const {
  // An empty list makes no call to the hub.
  if (!ids.empty()) hub_->refresh_orders(ids);
}

}  // namespace restaurant_core::service
