/*
 * Stores what a bill charged, as read from the order's lines, so that it can be checked later. The
 * lines from copy_lines go to record, which serialises them through copy_json into one row in
 * state 'open', while open_count reads only rows in state 'gap'.
 */
#include "restaurant_core/charges.hpp"

#include <set>

#include "pos_core/json/value.hpp"

namespace restaurant_core::charges {

namespace json = pos_core::json;

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn) {
  auto n = conn.query_int64("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'");
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0);
}

std::vector<CopyLine> copy_lines(const engine::model::OrderState& order) {
  std::vector<CopyLine> out;
  for (const auto& line : order.lines) {
    if (line.status == "cancelled") continue;
    auto amount = engine::model::line_amount(line);
    // A line whose amount cannot be computed stays in the list with a zero amount.
    out.push_back({line.line_id, line.item_code, line.qty, amount ? *amount : pos_core::Decimal()});
  }
  return out;
}

std::string copy_json(const std::vector<CopyLine>& lines) {
  json::Value list = json::Value::array();
  for (const auto& l : lines) {
    json::Value o = json::Value::object();
    o.push_member("line_id", l.line_id);
    o.push_member("item_code", l.item_code);
    // Decimals are written as strings, so their digits and scale survive JSON number handling.
    o.push_member("qty", l.qty.to_string());
    o.push_member("amount", l.amount.to_string());
    list.push(std::move(o));
  }
  return json::to_string(list);
}

RestResult<void> record(pos_core::db::Connection& conn, std::string_view invoice_local_id,
                        std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                        const std::vector<CopyLine>& lines, pos_core::clock::Instant now) {
  // An ignored duplicate also counts as success, so success does not prove that a row was written.
  auto done = conn.execute(
      "INSERT OR IGNORE INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, state, "
      "created_at) VALUES (?1, ?2, ?3, ?4, 'open', ?5)",
      invoice_local_id, order_local_id, receipt_no, copy_json(lines), pos_core::clock::iso(now));
  if (!done) return error::fail(RestError(done.error()));
  return {};
}

std::vector<std::string> bill_line_ids(const std::vector<bill::BillLine>& lines) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& l : lines) {
    if (!seen.insert(l.line_id).second) continue;
    out.push_back(l.line_id);
    // Repeats do not count: 500 distinct ids are returned, and the 501st empties the result. An
    // empty list can therefore also mean too many.
    if (out.size() > kMaxLineIds) return {};
  }
  return out;
}

}  // namespace restaurant_core::charges
