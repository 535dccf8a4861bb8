#include "restaurant_core/service/live/keep.hpp"

#include <algorithm>

#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// Equal in every field but the invoices a settlement recorded.
bool same_but_settled(engine::model::OrderState stored, const engine::model::OrderState& copy) {
  stored.settled_invoices = copy.settled_invoices;
  return stored == copy;
}

// A live copy that the hub's copy ends (closed, void) while this till keeps
// a bill of the order or the order was invoiced: the last change of its
// bill may be on no page this till followed (the hub stopped before this
// till read it), and a bill that is not live is never read again.
RestResult<bool> ends_with_bill(Connection& conn, const engine::model::OrderState& stored,
                                const engine::model::OrderState& copy) {
  if (!store::is_live_status(stored.status) || store::is_live_status(copy.status)) return false;
  if (stored.invoiced || copy.invoiced) return true;
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = ?1", stored.local_id));
  return n.value_or(0) > 0;
}

}  // namespace

RestResult<std::vector<std::string>> keep_hub_records(Connection& conn, const std::vector<record::OrderRecord>& records,
                                                      pos_core::clock::Instant now,
                                                      std::vector<std::string>* ended) {
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  std::optional<std::string> outlet;
  if (*profile) outlet = (*profile)->bootstrap.profile.name;
  std::vector<std::string> kept;
  for (const record::OrderRecord& rec : records) {
    // This till's own changes stand until the hub has them.
    if (TRY(store::unsent_events(conn, rec.local_id)) > 0) continue;
    const engine::model::OrderState copy = TRY(record::state_from_record(rec, outlet));
    const auto row = TRY(store::load_order(conn, rec.local_id));
    if (row) {
      if (row->state.invoiced_total > copy.invoiced_total && TRY(store::invoice_in_flight(conn, rec.local_id)))
        continue;
      (void)TRY(charges::check(conn, copy, now));
      if (same_but_settled(row->state, copy)) continue;
      if (ended && TRY(ends_with_bill(conn, row->state, copy))) ended->push_back(rec.local_id);
    }
    (void)TRY(store::save_order(conn, copy, now));
    const std::optional<std::string_view> erp_name =
        rec.name != rec.local_id ? std::optional<std::string_view>(rec.name) : std::nullopt;
    TRY(store::set_order_sync(conn, rec.local_id, kAtHub, std::nullopt, erp_name, now));
    kept.push_back(rec.local_id);
  }
  return kept;
}

RestResult<std::vector<std::string>> keep(const Restaurant& restaurant,
                                          const std::vector<record::OrderRecord>& records) {
  if (records.empty()) return std::vector<std::string>{};
  const pos_core::clock::Instant now = restaurant.clock().now();
  std::vector<std::string> ended;
  auto kept = TRY(restaurant.db([&, copies = records](Connection& conn) {
    ended.clear();
    return keep_hub_records(conn, copies, now, &ended);
  }));
  if (!kept.empty()) restaurant.observer().sink().orders_changed(kept);
  restaurant.count_charges();
  // A bill this till took from its copy of an order the hub's copy has
  // voided stays unchecked here: whether the hub took that sale after the
  // void is the hub's word, asked of it (Restaurant::keep_taken_after).
  if (restaurant.role() == pos_core::types::TillRole::Terminal) {
    auto unchecked = restaurant.db([&](Connection& conn) -> RestResult<bool> {
      for (const record::OrderRecord& rec : records) {
        auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_charge_check c JOIN rest_order o ON o.local_id = "
                                      "c.order_local_id WHERE c.order_local_id = ?1 AND c.state = 'open' AND "
                                      "o.status = 'void'",
                                      rec.local_id));
        if (n.value_or(0) > 0) return true;
      }
      return false;
    });
    if (unchecked && *unchecked) (void)restaurant.relay_refusals_here();
  }
  // An order settled or voided elsewhere while this till holds shares of its
  // bill: its bill is read from the hub, so that a share the bill's invoice
  // carries leaves this till's bill, counted in its drawer still
  // (store/drawer_shares.hpp; a void's is given back here). So is the bill
  // of a live copy that the hub's ends.
  for (const std::string& id : kept) {
    if (std::ranges::find(ended, id) != ended.end()) {
      refresh_ended_bill(restaurant,
                            [&restaurant](std::string_view method, const json::Value& args) {
                              return restaurant.call_hub(method, args);
                            },
                            id);
      continue;
    }
    auto held = restaurant.db([&](Connection& conn) -> RestResult<bool> {
      auto n = TRY(conn.query_int64(
          "SELECT COUNT(*) FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id WHERE "
          "b.order_local_id = ?1 AND b.payments_json <> '[]' AND o.status NOT IN ('open', 'billed', 'draft')",
          id));
      return n.value_or(0) > 0;
    });
    if (held && *held)
      refresh_bill_from_hub(restaurant,
                            [&restaurant](std::string_view method, const json::Value& args) {
                              return restaurant.call_hub(method, args);
                            },
                            id);
  }
  return kept;
}

FireResult merge_fire(std::optional<FireResult> so_far, FireResult next) {
  return service::merge_fire(std::move(so_far), std::move(next));
}

}  // namespace restaurant_core::service::live
