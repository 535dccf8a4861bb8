// Closing orders left paid (see settled.hpp).
#include "restaurant_core/service/orders/settled.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::settled"};

// The live orders left paid (of one table when given) whose bill holds no
// money besides.
RestResult<std::vector<std::pair<std::string, std::optional<std::string>>>> left_paid_orders(
    Connection& conn, const std::optional<std::string>& table) {
  // Runs twice for each closing: once to learn which orders to take turns for, and again inside
  // the transaction that closes them.
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const store::OrderRow& row : TRY(store::list_orders(conn, std::nullopt))) {
    const engine::model::OrderState& s = row.state;
    // When a table is given, an order at no table does not match it.
    if (!left_paid(s) || (table && s.table != *table)) continue;
    const auto progress = TRY(store::standing_bill(conn, s.local_id));
    // Money held on the bill, here or elsewhere, keeps the order out of the list, so it is not
    // closed automatically while that money stands.
    if (progress && (store::taken(*progress) + store::taken_elsewhere(*progress)).is_positive()) continue;
    out.emplace_back(s.local_id, s.table);
  }
  return out;
}

}  // namespace

// A delivery with a blank platform counts as the outlet's own: it stays false until its delivery
// status is "delivered" or "returned", while one with a platform named is true as soon as it is
// paid.
bool left_paid(const engine::model::OrderState& order) {
  if (order.status != "paid" || order.settled_invoices.empty()) return false;
  if (order.order_type != "delivery") return true;
  if (order.source_platform && !pos_core::text::is_blank(*order.source_platform)) return true;
  return order.delivery_status == "delivered" || order.delivery_status == "returned";
}

// Returns the orders it closed, empty when there was nothing to do. A terminal gets the empty
// answer before any database read.
RestResult<std::vector<record::OrderRecord>> Restaurant::close_left_paid(const std::optional<std::string>& table,
                                                                         std::string_view when) const {
  if (role() == TillRole::Terminal) return std::vector<record::OrderRecord>{};
  // Each order is closed in its turn, and only when it is still left paid
  // as the close's own transaction reads it.
  const auto candidates = TRY(db([&](Connection& conn) -> RestResult<std::vector<std::string>> {
    std::vector<std::string> ids;
    for (const auto& [id, at_table] : TRY(left_paid_orders(conn, table))) ids.push_back(id);
    return ids;
  }));
  // Leaving here avoids taking a turn and queuing a transaction when no order qualifies.
  if (candidates.empty()) return std::vector<record::OrderRecord>{};
  // The turn is held until the function returns, so it covers the transaction and the notice of
  // the change.
  const OrderTurns::Turn turn = order_turn(candidates);
  auto closed = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<std::vector<record::OrderRecord>> {
    Connection& conn = events.conn();
    std::vector<record::OrderRecord> out;
    // Only NotConfigured counts as nothing to close; any other load error is passed on by the TRY
    // below.
    auto loaded = env::Ctx::load(conn, std::nullopt, clock());
    // A till not set up yet has no orders.
    if (!loaded && loaded.error().kind == ErrorCode::NotConfigured) return out;
    const env::Ctx ctx = TRY(std::move(loaded));
    if (!env::flag(ctx.settings, "enabled", false)) return out;
    for (const auto& [id, at_table] : TRY(left_paid_orders(conn, table))) {
      // The fresh list can differ from the first. An order that has since stopped qualifying is
      // absent from it, and one that has only just qualified is skipped here, because no turn was
      // taken for it.
      if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) continue;
      json::Value payload = json::Value::object();
      payload.push_member("local_id", id);
      // The close event and its audit row are written through the same transaction's connection,
      // and a failure of either ends the loop with an error.
      auto applied = TRY(queue_event(events, ctx, "close", std::move(payload), &order_cache_));
      json::Value detail = json::Value::object();
      detail.push_member("order", id);
      // The table is written as null for an order that had none.
      detail.push_member("table", at_table ? json::Value(*at_table) : json::Value());
      detail.push_member("when", std::string(when));
      if (auto r = pos_core::repo::audit::record(conn, kPaidOrderClosed, store::kOrderAggregate, id, detail,
                                                 std::nullopt, ctx.now);
          !r)
        return error::fail(RestError(r.error()));
      for (auto& order : applied.orders) out.push_back(std::move(order));
    }
    return out;
  }));
  // Reached only after the queued work has succeeded, so a failed closing is neither logged nor
  // announced.
  if (!closed.empty()) {
    kLog.info("paid orders closed", {pos_core::logging::text("when", std::string(when)),
                                     pos_core::logging::text("orders", std::to_string(closed.size()))});
    changed(closed);
  }
  return closed;
}

}  // namespace restaurant_core::service
