/*
 * Completes order events before they are applied and reads stored orders back for the callers that
 * show them. The payload is changed in place: first its missing defaults are filled, then a table
 * letter is chosen from the orders already stored. Numbering needs "local_id" and "table" in the
 * payload by then, or it does nothing. The readers at the end share one pattern: a store failure
 * is passed on as it is, and a missing row becomes a NotFound error.
 */
#include "restaurant_core/orders/prepare.hpp"

#include "pos_core/repo/device.hpp"
#include "restaurant_core/engine/tables.hpp"
#include "restaurant_core/env/db_env.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::orders {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// Only absent, null and "" count as no value; 0, false or an empty list count as given and are
// kept.
bool present(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.find(key);
  if (!v || v->is_null()) return false;
  const std::string* s = v->if_string();
  return !(s && s->empty());
}

RestError not_found(std::string_view local_id) {
  return RestError(ErrorCode::NotFound, "Order " + std::string(local_id) + " not found");
}

}  // namespace

void normalize(std::string_view operation, json::Value& payload, const std::optional<std::string>& acting_user,
               std::string_view now_text) {
  if (!payload.is_object()) return;
  if (operation == "void") {
    if (acting_user && !present(payload, "voided_by")) payload.set("voided_by", *acting_user);
  } else if (operation == "create") {
    if (acting_user && !present(payload, "waiter")) payload.set("waiter", *acting_user);
    if (!present(payload, "opened_at")) payload.set("opened_at", std::string(now_text));
  }
}

void number_at_table_as(Connection& conn, const env::Ctx& ctx, std::string_view operation, json::Value& payload,
                        bool cut_off) {
  // Everything that needs no letter leaves here before the database is read.
  if (!ctx.multi_order_tables || (operation != "create" && operation != "transfer") || !payload.is_object()) return;
  // Only a positive integer counts as a letter already given. A 0, a negative number or a text
  // such as "2" falls through and is overwritten below.
  if (const json::Value* seq = payload.find("table_seq");
      seq && ((seq->kind() == json::Kind::U64 && seq->as_u64() > 0) ||
              (seq->kind() == json::Kind::I64 && seq->as_i64() > 0)))
    return;
  auto table = values::trimmed_text(values::member(payload, "table"));
  auto local_id = values::trimmed_text(values::member(payload, "local_id"));
  if (!table || !local_id) return;
  if (operation == "transfer") {
    // A load that fails or finds no row does not stop the transfer: it is then numbered like a
    // move to a new table.
    auto stored = store::load_order(conn, *local_id);
    if (stored && *stored && (*stored)->state.table == *table) return;
  }
  env::DbEnv environment(conn, ctx);
  std::int64_t n = cut_off ? engine::cut_off_table_seq(environment, *table, *local_id,
                                                       engine::device_block(ctx.device_short))
                           : engine::next_table_seq(environment, *table, *local_id);
  payload.set("table_seq", n);
}

void number_at_table(Connection& conn, const env::Ctx& ctx, std::string_view operation, json::Value& payload) {
  // A role that cannot be read leaves `cut_off` false, so the till numbers as an unpaired one.
  auto role = pos_core::repo::device::role(conn);
  bool cut_off = role && *role == pos_core::types::TillRole::Terminal;
  number_at_table_as(conn, ctx, operation, payload, cut_off);
}

std::string label_number(Connection& conn, std::string_view local_id, const json::Value& payload) {
  // Checked before the load so that a payload with its own number costs no database read. An empty
  // text is still a text and is returned as it is.
  if (const json::Value* n = payload.is_object() ? payload.find("order_number") : nullptr; n && n->is_string())
    return n->as_string();
  auto stored = store::load_order(conn, local_id);
  return label_number_of(local_id, payload, stored && *stored ? (*stored)->state.order_number : std::nullopt);
}

std::string label_number_of(std::string_view local_id, const json::Value& payload,
                            const std::optional<std::string>& stored_number) {
  if (const json::Value* n = payload.is_object() ? payload.find("order_number") : nullptr; n && n->is_string())
    return n->as_string();
  if (stored_number) return *stored_number;
  return std::string(local_id);
}

RestResult<engine::model::OrderState> load_state(Connection& conn, std::string_view local_id) {
  auto row = TRY(store::load_order(conn, local_id));
  // A successful load may still hold no row, so this test must come before `row->state` is
  // touched.
  if (!row) return error::fail(not_found(local_id));
  return std::move(row->state);
}

RestResult<record::OrderRecord> record_of(Connection& conn, std::uint32_t places, std::string_view local_id) {
  auto row = TRY(store::load_order(conn, local_id));
  if (!row) return error::fail(not_found(local_id));
  return record::order_record(row->state, places, row->erp_name, row->modified);
}

}  // namespace restaurant_core::orders
