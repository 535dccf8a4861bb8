/*
 * Applies an order change to the local store and adds it to the outbox, all on the connection of
 * the caller's EventTx. The main path fills in the payload, applies it, records a void if it is
 * one, and then enqueues the event; the entry either stays queued or is marked done at once. A
 * prepared event takes a shorter path, since its outbox row already exists and is inserted as it
 * stands. A duplicate ends either path right after the apply step. An error can surface after the
 * apply step has run, so the caller must not commit when one is returned. The small helpers at the
 * end read or mark payloads and results.
 */
#include "restaurant_core/service/queue.hpp"

#include <algorithm>

#include "pos_core/base/error.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/orders/void_record.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};

// The engine's remarks, after the event was applied: one line with all of
// them, at info for a paired device's late change, else at debug.
void log_notes(const orders::EventNotes& n) {
  std::string notes = "[";
  for (const auto& note : n.notes) {
    // A size above 1 means a note already follows the bracket, so two notes a and b are joined
    // with one comma and no notes give [].
    if (notes.size() > 1) notes += ", ";
    notes += pos_core::debug_quoted(note);
  }
  notes += ']';
  const pos_core::logging::Fields fields{pos_core::logging::text("order", n.order),
                                         pos_core::logging::display("notes", notes)};
  if (n.late)
    kLog.info("a paired device's late change applied", fields);
  else
    kLog.debug("order event applied", fields);
}

// The registry's check of an own event, for a prepared one.
RestResult<void> check_prepared(const pos_core::app::EventTx& events, const pos_core::repo::outbox::PreparedEvent& p) {
  // The fields are matched by position, so their order here must follow the type that check takes.
  TRY(events.check({p.label, p.depends_on_event_id, p.aggregate_type, p.operation, p.aggregate_local_id, p.payload}));
  return {};
}

// The order a void names as stored before it; none for any other change.
RestResult<std::optional<record::OrderRecord>> before_change(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                                             std::string_view operation, const json::Value& payload) {
  if (operation != "void") return std::optional<record::OrderRecord>{};
  return void_record::before_void(conn, ctx.currency_precision, payload);
}

// A void is counted for the day report in its own transaction.
RestResult<void> count_void(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view operation,
                            const json::Value& payload, const std::optional<record::OrderRecord>& before,
                            orders::Applied& applied) {
  if (operation != "void") return {};
  // A record needs both the order as it was and the order as the void left it; if either is absent
  // nothing is written, but void_recorded is still set.
  if (before && !applied.orders.empty())
    TRY(void_record::write(conn, ctx.acting_user, approvals::approver_of("void", payload), *before,
                           applied.orders.front(), ctx.now));
  applied.void_recorded = true;
  return {};
}

}  // namespace

std::string event_label(std::string_view number, std::string_view operation) {
  // The separator is a middle dot: number 12 and operation void give "Order 12 · void".
  return "Order " + std::string(number) + " \u00B7 " + std::string(operation);
}

namespace {

// Whether the event goes to the server, or is kept on the outlet.
enum class Road { Sent, Kept };

// The payload is taken by value because it is filled in here and finally moved into the outbox
// entry. Road matters only after the enqueue.
RestResult<orders::Applied> queue_one(pos_core::app::EventTx& events, const env::Ctx& ctx, std::string_view operation,
                                      json::Value payload, store::OrderCache* cache, Road road) {
  auto& conn = events.conn();
  // Filling in comes before apply, so the stored order and the outbox entry come from the same
  // payload.
  orders::normalize(operation, payload, ctx.acting_user, engine::utc_text(ctx.now));
  orders::number_at_table(conn, ctx, operation, payload);
  // Must be read before apply, which changes the stored order; count_void needs the state from
  // before the void.
  const auto before = TRY(before_change(conn, ctx, operation, payload));
  auto applied = TRY(orders::apply(conn, ctx, operation, payload, orders::own_origin(ctx), log_notes, cache));
  // Leaving here keeps a repeated event from being counted as a second void or enqueued again.
  if (applied.duplicate) return applied;
  TRY(count_void(conn, ctx, operation, payload, before, applied));
  const json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr;
  if (!id || !id->is_string()) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
  // A copy, because id points into payload, which is moved away in the enqueue call below.
  const std::string local_id = id->as_string();
  // Looked up before the enqueue, which adds this event's own entry under the same local_id.
  auto depends_on = TRY(store::pending_event(conn, local_id));
  // The order as the event left it is in the answer: its number needs no
  // second read.
  std::optional<std::string> stored_number;
  // One change can return several orders, so the one the payload names is picked by its local_id;
  // with no match stored_number stays empty.
  for (const auto& o : applied.orders)
    if (o.local_id == local_id) stored_number = o.order_number;
  std::string label = event_label(orders::label_number_of(local_id, payload, stored_number), operation);
  const std::string event_id = TRY(events.enqueue({std::move(label), std::move(depends_on),
                                                     std::string(store::kOrderAggregate), std::string(operation),
                                                     local_id, std::move(payload)}));
  // A kept event is enqueued like a sent one but marked done in the same transaction, and the
  // order's sync state is not set to queued.
  if (road == Road::Kept) {
    TRY(pos_core::repo::outbox::mark_done(conn, event_id, std::nullopt, events.at()));
    return applied;
  }
  TRY(store::set_order_sync(conn, local_id, "queued", std::nullopt, std::nullopt, ctx.now));
  return applied;
}

}  // namespace

RestResult<orders::Applied> queue_event(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                        std::string_view operation, json::Value payload, store::OrderCache* cache) {
  return queue_one(events, ctx, operation, std::move(payload), cache, Road::Sent);
}

RestResult<orders::Applied> keep_event(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                       std::string_view operation, json::Value payload) {
  return queue_one(events, ctx, operation, std::move(payload), nullptr, Road::Kept);
}

// Takes the payload to apply separately from the prepared row, and the two need to describe the
// same change. Nothing is filled in here, as the row's content is already fixed.
RestResult<orders::Applied> queue_prepared(pos_core::app::EventTx& events, const env::Ctx& ctx,
                                           const json::Value& payload,
                                           const pos_core::repo::outbox::PreparedEvent& prepared,
                                           store::OrderCache* cache) {
  auto& conn = events.conn();
  const auto before = TRY(before_change(conn, ctx, prepared.operation, payload));
  auto applied =
      TRY(orders::apply(conn, ctx, prepared.operation, payload, orders::own_origin(ctx), log_notes, cache));
  if (applied.duplicate) return applied;
  TRY(count_void(conn, ctx, prepared.operation, payload, before, applied));
  // The row is inserted through the connection and not through events.enqueue, so the check is
  // made here first.
  TRY(check_prepared(events, prepared));
  const bool stored = TRY(pos_core::repo::outbox::insert_prepared(conn, prepared, false, events.at()));
  // Only a row that was really inserted is counted.
  if (stored) events.count_stored();
  TRY(store::set_order_sync(conn, prepared.aggregate_local_id, "queued", std::nullopt, std::nullopt, ctx.now));
  return applied;
}

RestResult<void> require_restaurant(const env::Ctx& ctx) {
  // Without an enabled setting the default false applies, so the mode counts as off.
  if (!env::flag(ctx.settings, "enabled", false))
    return error::fail(RestError(ErrorCode::Validation, "Restaurant mode is off for POS Profile " + ctx.pos_profile));
  return {};
}

void mark_offline(json::Value& payload) {
  if (payload.is_object()) payload.set("offline", true);
}

std::vector<std::string> voided_lines(const json::Value& payload) {
  std::vector<std::string> out;
  // A payload that is no object, or has no line_ids array, gives an empty list; entries that are
  // not strings are skipped, so ["a", 3, "b"] gives a and b.
  const json::Value* ids = payload.is_object() ? payload.find("line_ids") : nullptr;
  if (ids && ids->is_array())
    for (const json::Value& v : ids->as_array())
      if (v.is_string()) out.push_back(v.as_string());
  return out;
}

std::vector<std::string> orders_named(const json::Value& payload) {
  std::vector<std::string> out;
  // local_id comes before merge_into in the result, each trimmed: " A1 " and "B2" give A1, B2. An
  // absent or non-string key is left out.
  for (const std::string_view key : {"local_id", "merge_into"})
    if (const json::Value* v = payload.is_object() ? payload.find(key) : nullptr; v && v->is_string())
      out.emplace_back(pos_core::text::trim(v->as_string()));
  return out;
}

// Takes the result by value so the first order can be moved out; any further orders are dropped.
RestResult<record::OrderRecord> first(orders::Applied applied) {
  if (applied.orders.empty()) return error::fail(RestError(ErrorCode::Internal, "no order"));
  return std::move(applied.orders.front());
}

// Each station appears once, in the order first met: lines for bar, kitchen, bar give bar,
// kitchen. Lines without a station are passed over.
std::vector<std::string> stations_of(const std::vector<record::OrderRecord>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders)
    for (const auto& l : o.lines)
      if (l.station && std::find(out.begin(), out.end(), *l.station) == out.end()) out.push_back(*l.station);
  return out;
}

}  // namespace restaurant_core::service
