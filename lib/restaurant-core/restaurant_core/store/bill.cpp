/*
 * Stores an order's bill progress as one row of mostly JSON columns and turns it back into a
 * `BillProgress`. `standing_bill` loads the row and passes it through `standing_of`; `refund_bill`
 * and `void_bill` start from that, record the money held here in the audit log and then delete or
 * shrink the row. These two make several writes, so a caller that needs all of them or none has to
 * hold a transaction open around the call.
 */
#include "restaurant_core/store/bill.hpp"

#include "pos_core/repo/audit.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/standing.hpp"

namespace pos_core::json {

// Refuses the whole map when one value is not a string, so a part is never dropped silently and
// then taken for unpaid. For a key that occurs twice the later value wins.
ReadResult<std::map<std::string, std::string>> Record<restaurant_core::store::BillProgress>::read_paid(const Value& v) {
  const Object* o = v.if_object();
  if (!o) return read_fail(invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const Member& m : *o) {
    const std::string* s = m.value.if_string();
    if (!s) return read_fail(invalid_type(m.value, "a string"));
    out[m.key] = *s;
  }
  return out;
}

Value Record<restaurant_core::store::BillProgress>::write_paid(const std::map<std::string, std::string>& paid) {
  Object o;
  for (const auto& [part, invoice] : paid) o.push_back(Member{part, Value(invoice)});
  return Value(std::move(o));
}

}  // namespace pos_core::json

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::db::Connection;

json::ReadResult<std::optional<BillProgress>> read_bill(const json::Value& value) {
  if (value.is_null()) return std::optional<BillProgress>{};
  auto bill = json::read<BillProgress>(value);
  if (!bill) return std::unexpected(std::move(bill).error());
  return std::optional<BillProgress>(std::move(*bill));
}

RestResult<std::optional<BillProgress>> standing_bill(Connection& conn, std::string_view order_local_id) {
  auto stored = TRY(load_stored_bill(conn, order_local_id));
  if (!stored) return stored;
  return std::optional<BillProgress>(TRY(standing_of(conn, std::move(*stored))));
}

// Each JSON column must parse and have the expected shape, otherwise the call fails with a
// serialization error and no half-read progress gets out. The column numbers follow the SELECT
// list, so a change to one needs the same change to the other.
RestResult<std::optional<BillProgress>> load_stored_bill(Connection& conn, std::string_view order_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT request_json, paid_json, paid_amount, payments_json, parts_json, elsewhere_json FROM rest_bill "
      "WHERE order_local_id = ?1"));
  TRY(st.bind(1, order_local_id));
  if (!TRY(st.step())) return std::optional<BillProgress>{};
  BillProgress b;
  b.request = TRY(parse_stored(st.text(0)));
  json::Value paid = TRY(parse_stored(st.text(1)));
  auto paid_map = json::Record<BillProgress>::read_paid(paid);
  if (!paid_map) return error::fail(error::serialization(paid_map.error()));
  b.paid = std::move(*paid_map);
  b.paid_amount = st.text(2);
  json::Value payments = TRY(parse_stored(st.text(3)));
  if (!payments.is_array()) return error::fail(error::serialization(json::invalid_type(payments, "a sequence")));
  b.payments = std::move(payments.as_array());
  auto parts = json::read_text_as<std::vector<PaidPart>>(st.text(4));
  if (!parts) return error::fail(error::serialization(parts.error()));
  b.parts = std::move(*parts);
  json::Value elsewhere = TRY(parse_stored(st.text(5)));
  if (!elsewhere.is_array()) return error::fail(error::serialization(json::invalid_type(elsewhere, "a sequence")));
  b.elsewhere = std::move(elsewhere.as_array());
  return std::optional<BillProgress>(std::move(b));
}

RestResult<void> save_bill(Connection& conn, std::string_view order_local_id, const BillProgress& bill,
                           pos_core::clock::Instant now) {
  // A second save overwrites every other column of the order's row, so the caller must pass the
  // complete progress and not only what changed. Saving a bill with empty `parts`, for example,
  // clears the parts stored before.
  TRY(conn.execute(
      "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at, "
      "parts_json, elsewhere_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (order_local_id) DO UPDATE "
      "SET request_json = excluded.request_json, paid_json = excluded.paid_json, paid_amount = excluded.paid_amount, "
      "payments_json = excluded.payments_json, updated_at = excluded.updated_at, parts_json = excluded.parts_json, "
      "elsewhere_json = excluded.elsewhere_json",
      order_local_id, json::to_string(bill.request),
      json::to_string(json::Record<BillProgress>::write_paid(bill.paid)), bill.paid_amount,
      json::to_string(json::Value(json::Array(bill.payments))), pos_core::clock::iso(now),
      json::to_string(json::Codec<std::vector<PaidPart>>::write(bill.parts)),
      json::to_string(json::Value(json::Array(bill.elsewhere)))));
  return {};
}

// The pointer leads into `parts` and is good only until that vector changes or the bill goes away.
const PaidPart* BillProgress::part(std::string_view part_id) const {
  for (const PaidPart& p : parts)
    if (p.part_id == part_id) return &p;
  return nullptr;
}

namespace {

// Adds up both keys of each row: one row with amount "5" and another with on_account "7.50" give
// 12.50. A JSON number, a text that is no decimal and a row that is no object add nothing and
// raise no error.
pos_core::Decimal money_of_rows(const std::vector<json::Value>& rows) {
  pos_core::Decimal sum;
  for (const json::Value& row : rows) {
    if (!row.is_object()) continue;
    for (std::string_view key : {"amount", "on_account"})
      if (const json::Value* v = row.find(key); v && v->is_string())
        if (auto d = pos_core::Decimal::from_text(v->as_string())) sum += *d;
  }
  return sum;
}

const std::string* text_at(const json::Value& row, std::string_view key) {
  const json::Value* v = row.is_object() ? row.find(key) : nullptr;
  return v ? v->if_string() : nullptr;
}

}  // namespace

pos_core::Decimal taken(const BillProgress& bill) { return money_of_rows(bill.payments); }

pos_core::Decimal taken_elsewhere(const BillProgress& bill) { return money_of_rows(bill.elsewhere); }

json::Value elsewhere_row(json::Value row, std::string_view part_id, std::string_view device_id,
                          std::string_view device_name) {
  // A value that is not an object could not hold the three tags, so an empty object takes its
  // place and the old content is dropped.
  if (!row.is_object()) row = json::Value::object();
  row.set("part_id", std::string(part_id));
  row.set("device_id", std::string(device_id));
  row.set("device_name", std::string(device_name));
  return row;
}

std::optional<std::string> elsewhere_device(const json::Value& row) {
  const std::string* id = text_at(row, "device_id");
  if (!id || id->empty()) return std::nullopt;
  return *id;
}

std::optional<std::string> elsewhere_part(const json::Value& row) {
  const std::string* id = text_at(row, "part_id");
  if (!id || id->empty()) return std::nullopt;
  return *id;
}


RestResult<void> delete_bill(Connection& conn, std::string_view order_local_id) {
  TRY(conn.execute("DELETE FROM rest_bill WHERE order_local_id = ?1", order_local_id));
  return {};
}

// Counts the row without reading its JSON, so a bill that `load_stored_bill` would refuse still
// counts as kept.
RestResult<bool> keeps_bill(Connection& conn, std::string_view order_local_id) {
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = ?1", order_local_id));
  return n.value_or(0) > 0;
}

RestResult<void> refund_bill(Connection& conn, std::string_view order_local_id, std::string_view approver,
                             const std::optional<std::string>& actor, pos_core::clock::Instant now) {
  const auto bill = TRY(standing_bill(conn, order_local_id));
  // Without payments there is no money to record, and the row stays as it is; `void_bill` differs
  // here and goes on.
  if (!bill || bill->payments.empty()) return {};
  json::Value detail = json::Value::object();
  detail.push_member("amount", taken(*bill).to_string());
  detail.push_member("payments", json::Value(json::Array(bill->payments)));
  detail.push_member("approved_by", std::string(approver));
  // The audit row goes first: if writing it fails, the call returns before the delete and the
  // payments are still on the bill.
  TRY(pos_core::repo::audit::record(conn, kBillRefunded, kOrderAggregate, order_local_id, detail,
                                    actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
  return delete_bill(conn, order_local_id);
}

RestResult<void> void_bill(Connection& conn, std::string_view order_local_id,
                           const std::optional<std::string>& approver, const std::optional<std::string>& actor,
                           std::string_view voiding_device, pos_core::clock::Instant now) {
  const auto bill = TRY(standing_bill(conn, order_local_id));
  if (!bill) return {};
  // Only payments held here are recorded as refunded. An empty list does not end the call, since
  // paid parts and other devices' shares still have to be dealt with.
  if (!bill->payments.empty()) {
    json::Value detail = json::Value::object();
    detail.push_member("amount", taken(*bill).to_string());
    detail.push_member("payments", json::Value(json::Array(bill->payments)));
    detail.push_member("approved_by", approver ? json::Value(*approver) : json::Value());
    TRY(pos_core::repo::audit::record(conn, kBillRefunded, kOrderAggregate, order_local_id, detail,
                                      actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
  }
  std::vector<json::Value> owed;
  for (const json::Value& row : bill->elsewhere)
    if (elsewhere_device(row) != std::optional<std::string>(std::string(voiding_device))) owed.push_back(row);
  if (owed.empty()) return delete_bill(conn, order_local_id);
  // The request is carried over, while paid, payments and parts start empty and the amount is "0",
  // so that only the owed shares are left beside it.
  BillProgress kept{bill->request, {}, "0", {}};
  kept.elsewhere = std::move(owed);
  return save_bill(conn, order_local_id, kept, now);
}

RestResult<std::optional<std::string>> invoice_order(Connection& conn, std::string_view invoice_local_id) {
  return TRY(conn.query_text("SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = ?1",
                             invoice_local_id));
}

}  // namespace restaurant_core::store
