/*
 * Reads branch invoice rows into structs and adds up, line by line, what a sale sold and what its
 * returns took back. returned_by_line selects the return copies in SQL and hands each payload to
 * add_return_lines. That method and sold_by_line both key their maps with line_key and add
 * quantities without sign, so the two maps can be compared line by line. Nothing here writes to
 * the database.
 */
#include "pos_core/repo/branch_invoice.hpp"

#include <limits>

#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::repo::branch {

types::InvoiceSummary BranchInvoiceRow::summary() const {
  types::InvoiceSummary s;
  s.shift_local_id = shift_local_id;
  s.local_id = local_id;
  s.offline_number = offline_number;
  s.erp_name = erp_name;
  s.is_return = is_return;
  s.return_against = return_against;
  s.customer_name = customer_name ? *customer_name : customer.value_or("");
  s.posting_date = posting_date;
  s.posting_time = posting_time;
  s.grand_total = rounded_total;
  s.currency = currency;
  s.sync_state = sync_state;
  s.sync_error = sync_error;
  return s;
}

// The indexes follow the order of kBranchInvoiceColumns, so a column added in the middle there
// shifts each index after it here.
BranchInvoiceRow invoice_from_row(const db::Statement& st) {
  BranchInvoiceRow r;
  r.local_id = st.text(0);
  r.device_id = st.text(1);
  r.device_short = st.opt_text(2);
  r.offline_number = st.text(3);
  r.erp_name = st.opt_text(4);
  r.is_return = st.int64(5) != 0;
  r.return_against = st.opt_text(6);
  r.customer = st.opt_text(7);
  r.customer_local_id = st.opt_text(8);
  r.customer_name = st.opt_text(9);
  r.cashier = st.opt_text(10);
  r.shift_local_id = st.opt_text(11);
  r.currency = st.text(12);
  r.grand_total = st.text(13);
  r.rounded_total = st.text(14);
  r.posting_date = st.text(15);
  r.posting_time = st.text(16);
  r.sync_state = types::parse_doc_sync_state(st.text(17));
  r.sync_error = st.opt_text(18);
  r.fawtara_status = st.opt_text(19);
  r.payload_json = st.text(20);
  r.created_at = st.text(21);
  return r;
}

std::optional<std::uint32_t> line_key(const json::Value* number) {
  std::uint64_t n = 0;
  if (number && number->kind() == json::Kind::U64) n = number->as_u64();
  else if (number && number->kind() == json::Kind::I64)
    n = number->as_i64() < 0 ? 0 : static_cast<std::uint64_t>(number->as_i64());
  else return std::nullopt;
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

void add_return_lines(const json::Value& payload, ReturnedByLine& out) {
  const json::Value* items = payload.is_object() ? payload.find("items") : nullptr;
  if (!items || !items->is_array()) return;
  for (const auto& item : items->as_array()) {
    const auto line = line_key(item.is_object() ? item.find("against_line_no") : nullptr);
    if (!line) continue;
    // A return line carries a negative quantity; its size is what went
    // back, so a line sent with the wrong sign never lowers the total.
    out[*line] += hub::service::pv_dec(item, "qty").abs();
  }
}

ReturnedByLine sold_by_line(const json::Value& payload) {
  ReturnedByLine out;
  const json::Value* items = payload.is_object() ? payload.find("items") : nullptr;
  if (!items || !items->is_array()) return out;
  std::uint64_t place = 0;
  for (const auto& item : items->as_array()) {
    // Counted before an item is skipped, so an entry that is not an object still takes up a place.
    ++place;
    if (!item.is_object()) continue;
    const json::Value* number = item.find("line_no");
    const bool numbered = number && (number->kind() == json::Kind::U64 || number->kind() == json::Kind::I64);
    const json::Value at(place);
    // The place stands in only for a number that is missing or no integer. An integer too large
    // for a line key drops the item instead.
    const auto line = line_key(numbered ? number : &at);
    if (!line) continue;
    out[*line] += hub::service::pv_dec(item, "qty").abs();
  }
  return out;
}

Result<ReturnedByLine> returned_by_line(db::Connection& conn, std::string_view local_id,
                                        std::optional<std::string_view> erp_name,
                                        std::optional<std::string_view> leave_out_device, bool unsynced_only) {
  // A null server name switches off the match by that name, and a null device leaves no device
  // out. A return that matches both ways is still one row, so it is counted once.
  auto st = TRY(conn.prepare(
      "SELECT payload_json, sync_state FROM branch_invoice WHERE is_return = 1 AND sync_state != 'refused' "
      "AND (return_against_local_id = ?1 OR (?2 IS NOT NULL AND return_against_erp = ?2)) "
      "AND (?3 IS NULL OR device_id != ?3)"));
  TRY(st.bind_all(local_id, erp_name, leave_out_device));
  ReturnedByLine out;
  while (TRY(st.step())) {
    // Skipped before parsing, so a synced copy costs no JSON work when only unsynced returns are
    // asked for.
    if (unsynced_only && st.text(1) == "synced") continue;
    auto payload = json::parse(st.text(0));
    if (!payload) continue;  // an unreadable copy takes nothing back
    add_return_lines(*payload, out);
  }
  return out;
}

}  // namespace pos_core::repo::branch
