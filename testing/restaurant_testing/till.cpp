/*
 * Runs order events straight against a seeded database, without starting the service. The
 * constructor writes the outlet, masters and cashiers and then loads the context that later events
 * use. `apply` parses its text and passes it to `apply_value`, which gives each event its own
 * transaction and gathers the remarks in `notes`. Mistakes in the test's own data throw, while a
 * refused event comes back as a result.
 */
#include "restaurant_testing/till.hpp"

#include <stdexcept>

#include "pos_core/db/connection.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;

// `id` is put into the JSON unescaped, so it must not contain quotes or backslashes. Lines count
// from 0: two lines give L0 with ITEM-0 and L1 with ITEM-1, and 0 lines give an empty "items"
// list.
std::string order_with_lines(std::string_view id, int lines) {
  std::string s = R"({"local_id":")" + std::string(id) + R"(","table":"T1","covers":4,"items":[)";
  for (int i = 0; i < lines; ++i) {
    if (i) s += ',';
    s += R"({"line_id":"L)" + std::to_string(i) + R"(","item_code":"ITEM-)" + std::to_string(i) +
         R"(","item_name":"Grilled chicken burger","qty":"2","rate":"12.50","uom":"Nos","station":"Grill",)"
         R"("modifiers":[{"group":"Extras","option":"Cheese","price_delta":"1.50"}]})";
  }
  return s + "]}";
}

Till::Till(std::string_view restaurant_settings, std::string_view device_short) {
  auto now = clock().now();
  auto settings = json::parse(restaurant_settings);
  if (!settings) throw std::runtime_error("till settings: " + settings.error().message);
  seed_outlet(conn(), now, *settings, device_short);
  add_master(conn(), "restaurant_table", R"({"name":"T1","seats":4,"table_label":"Patio","active":1})", now);
  add_master(conn(), "restaurant_table", R"({"name":"T2","seats":2,"active":1})", now);
  add_master(conn(), "restaurant_table", R"({"name":"T3","active":1})", now);
  add_master(conn(), "kitchen_station", R"({"name":"Grill","sort_order":1})", now);
  add_master(conn(), "kitchen_station", R"({"name":"Bar","sort_order":2})", now);
  add_cashier(conn(), "mgr", true, {"Restaurant Manager"});
  add_cashier(conn(), "waiter", true, {"Cashier"});
  // Comes last because the context is loaded from the database and has to see the rows written
  // above.
  reload();
}

void Till::reload() {
  auto c = restaurant_core::env::Ctx::load(conn(), std::nullopt, clock());
  if (!c) throw std::runtime_error("till context: " + c.error().message);
  ctx_ = std::move(*c);
}

restaurant_core::RestResult<restaurant_core::orders::Applied> Till::apply(std::string_view operation,
                                                                          std::string_view payload_json) {
  auto payload = json::parse(payload_json);
  // Unreadable JSON is a mistake in the test, so it throws instead of looking like a refused
  // event.
  if (!payload) throw std::runtime_error("event payload: " + payload.error().message);
  return apply_value(operation, *payload);
}

restaurant_core::RestResult<restaurant_core::orders::Applied> Till::apply_value(std::string_view operation,
                                                                                const json::Value& payload) {
  auto tx = pos_core::db::Tx::begin(conn());
  if (!tx) return restaurant_core::error::fail(tx.error());
  auto applied = restaurant_core::orders::apply(conn(), ctx_, operation, payload,
                                                restaurant_core::orders::own_origin(ctx_),
                                                [this](const restaurant_core::orders::EventNotes& n) {
                                                  // Appends, so remarks pile up over several events
                                                  // until the test clears `notes`.
                                                  notes.insert(notes.end(), n.notes.begin(), n.notes.end());
                                                });
  // Returning without a commit leaves the rollback to the destructor of `tx`.
  if (!applied) return applied;
  if (auto committed = tx->commit(); !committed) return restaurant_core::error::fail(committed.error());
  return applied;
}

// One string holds the state and both time columns, so comparing it before and after an event
// shows a change in any of the three.
std::string Till::stored(std::string_view local_id) {
  auto text = conn().query_text(
      "SELECT state_json || '|' || modified || '|' || updated_at FROM rest_order WHERE local_id = ?1", local_id);
  if (!text) throw std::runtime_error("stored order: " + text.error().message);
  return text->value_or("");
}

}  // namespace restaurant_testing
