/*
 * Stores and reads parked bills through the caller's connection. A read builds its SELECT from
 * `kHeldColumns`, steps the statement, and passes the row through `held_from_row` and then
 * `held_decode`, so the cart JSON is parsed again on each read. A write goes the other way, in one
 * INSERT that turns the cart back into JSON text. A failure inside TRY leaves the function at once
 * and becomes the caller's error.
 */
#include "pos_core/repo/held_bill.hpp"

#include "pos_core/json/record.hpp"

namespace pos_core::repo::branch {

namespace {

// Nothing separates the table name from `rest`, so the clause must bring its own leading space.
std::string select_held(std::string_view rest) {
  return "SELECT " + std::string(kHeldColumns) + " FROM branch_held_bill" + std::string(rest);
}

}  // namespace

HeldRow held_from_row(const db::Statement& st) {
  HeldRow row;
  // Read by position: the indexes follow `kHeldColumns`, so a change of order there must be made
  // here too.
  row.local_id = st.text(0);
  row.label = st.text(1);
  row.customer_local_id = st.opt_text(2);
  row.customer_name = st.text(3);
  row.cart_json = st.text(4);
  row.line_count = st.int64(5);
  row.total = st.text(6);
  row.held_at = st.text(7);
  row.held_by_name = st.opt_text(8);
  return row;
}

Result<types::HeldBill> held_decode(const HeldRow& row) {
  auto cart = json::read_text<types::CartInput>(row.cart_json);
  if (!cart) return error::fail(error::internal("held bill " + row.local_id + " is unreadable: " + cart.error()));
  types::HeldBill bill;
  bill.local_id = row.local_id;
  bill.label = row.label;
  bill.customer_local_id = row.customer_local_id;
  bill.customer_name = row.customer_name;
  bill.cart = std::move(*cart);
  // Clamped before the cast because the target is unsigned: a stored -1 would become 4294967295,
  // and reads as 0 instead.
  bill.line_count = row.line_count < 0 ? 0 : static_cast<std::uint32_t>(row.line_count);
  bill.total = row.total;
  bill.held_at = row.held_at;
  bill.till_name = row.held_by_name;
  return bill;
}

Result<std::int64_t> held_count(db::Connection& conn) {
  return TRY(conn.query_int64("SELECT COUNT(*) FROM branch_held_bill")).value_or(0);
}

Result<bool> held_label_exists(db::Connection& conn, std::string_view label) {
  // NOCASE folds ASCII letters only, as the labels are compared.
  return TRY(conn.query_int64("SELECT 1 FROM branch_held_bill WHERE label = ?1 COLLATE NOCASE LIMIT 1", label))
      .has_value();
}

Result<std::optional<types::HeldBill>> held_get(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(select_held(" WHERE local_id = ?1")));
  TRY(st.bind_all(local_id));
  if (!TRY(st.step())) return std::optional<types::HeldBill>{};
  return std::optional<types::HeldBill>(TRY(held_decode(held_from_row(st))));
}

Result<std::vector<types::HeldBill>> held_list(db::Connection& conn) {
  auto st = TRY(conn.prepare(select_held(" ORDER BY held_at DESC, rowid DESC")));
  // One unreadable cart fails the whole list: the inner TRY returns its error and the bills
  // gathered so far are dropped.
  std::vector<types::HeldBill> out;
  while (TRY(st.step())) out.push_back(TRY(held_decode(held_from_row(st))));
  return out;
}

Result<void> held_insert(db::Connection& conn, const types::HeldBill& bill, std::string_view device_id,
                         std::optional<std::string_view> till_name) {
  TRY(conn.execute(
      "INSERT INTO branch_held_bill (local_id, label, customer_local_id, customer_name, cart_json, line_count, "
      "total, held_at, held_by_device, held_by_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      bill.local_id, bill.label, bill.customer_local_id, bill.customer_name,
      json::to_string(json::to_value(bill.cart)), static_cast<std::int64_t>(bill.line_count), bill.total,
      bill.held_at, device_id, till_name));
  return {};
}

Result<void> held_delete(db::Connection& conn, std::string_view local_id) {
  // An id that is not stored changes no row and still succeeds.
  TRY(conn.execute("DELETE FROM branch_held_bill WHERE local_id = ?1", local_id));
  return {};
}

}  // namespace pos_core::repo::branch
