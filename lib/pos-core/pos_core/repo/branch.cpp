/*
 * Copies invoice payloads into the branch tables and carries each relayed document from "at_hub"
 * to the state the server gives it. record_own_invoice and backfill_own_invoices both fill a
 * BranchInvoiceInput and end in record_invoice, which only inserts, so copying the same invoice
 * again leaves the stored copy alone. An event row starts in insert_event; set_relayed_state and
 * mark_forwarded then update that row and the document copies by key, and a key that matches no
 * row is no error. Failures pass up through TRY, so writes already made are left for the caller's
 * transaction to undo.
 */
#include "pos_core/repo/branch.hpp"

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::branch {

std::optional<std::string> text(const json::Value& payload, std::string_view key) {
  return hub::service::pv_str(payload, key);
}

Decimal dec(const json::Value& payload, std::string_view key) { return hub::service::pv_dec(payload, key); }

namespace {

// The customer's local id is tried before the server name. An outbox payload that does not parse
// or holds no name is passed over, while a database failure ends the search with an error. With no
// local match, a customer "C-7" is returned as the name "C-7". The result is empty only when no
// source gave a name and no server name was sent.
Result<std::optional<std::string>> customer_name_of(db::Connection& conn, const std::optional<std::string>& customer,
                                                    const std::optional<std::string>& customer_local_id) {
  if (customer_local_id) {
    if (auto row = TRY(customer::get(conn, *customer_local_id))) return std::optional<std::string>(row->customer_name);
    if (auto ev = TRY(outbox::latest_payload_for(conn, "Customer", *customer_local_id))) {
      auto parsed = erp::wire::de::parse_text(ev->payload_json);
      if (parsed)
        if (auto name = text(*parsed, "customer_name")) return std::optional<std::string>(*name);
    }
  }
  if (customer) {
    if (auto row = TRY(customer::get_by_erp_name(conn, *customer)))
      return std::optional<std::string>(row->customer_name);
    return std::optional<std::string>(*customer);
  }
  return std::optional<std::string>{};
}

// Accepts a boolean, a number or a string, since the flag may arrive in any of these forms. A
// number counts as true unless it is 0. A string is trimmed and compared exactly, so " 1 " is true
// but "True" and "yes" are false. A missing flag or any other kind means a sale.
bool is_return_flag(const json::Value& payload) {
  const json::Value* v = payload.is_object() ? payload.find("is_return") : nullptr;
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_number()) return v->number_as_double() != 0;
  if (const std::string* s = v->if_string()) {
    const std::string_view t = pos_core::text::trim(*s);
    return t == "true" || t == "1";
  }
  return false;
}

}  // namespace

// Both required fields are checked before the first write, so a payload refused for one of them
// leaves no row behind.
Result<void> record_invoice(db::Connection& conn, const BranchInvoiceInput& input, clock::Instant now) {
  auto parsed = erp::wire::de::parse_text(input.payload);
  if (!parsed) return error::fail(error::serialization(parsed.error()));
  const json::Value& p = *parsed;
  auto local_id = text(p, "local_id");
  if (!local_id) return error::fail(error::internal("invoice payload without local_id"));
  auto offline_number = text(p, "offline_number");
  if (!offline_number) return error::fail(error::internal("invoice payload without offline_number"));

  const json::Value* totals_member = p.is_object() ? p.find("client_totals") : nullptr;
  const json::Value totals = totals_member ? *totals_member : json::Value();
  const std::string grand_total = text(totals, "grand_total").value_or("0");
  // The rounded total falls back to the grand total, not to zero: a grand total of "10.40" sent
  // alone is stored in both columns.
  const std::string rounded_total = text(totals, "rounded_total").value_or(grand_total);
  const auto customer = text(p, "customer");
  const auto customer_local_id = text(p, "customer_local_id");
  std::optional<std::string> customer_name = input.customer_name;
  // The lookup runs only when the caller gave no name, so a name in the input costs no query and
  // is never overridden.
  if (!customer_name) customer_name = TRY(customer_name_of(conn, customer, customer_local_id));

  // The count returned tells a new copy from a repeated one: the conflict clause turns a second
  // insert of the same local_id into zero rows instead of an error. The payload's "return_against"
  // goes into return_against_erp, and ?21 fills both timestamps.
  const std::int64_t inserted = TRY(conn.execute(
      "INSERT INTO branch_invoice (local_id, device_id, device_short, event_id, offline_number, is_return, "
      "return_against_local_id, return_against_erp, customer, customer_local_id, customer_name, cashier, "
      "shift_local_id, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, "
      "created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?21) "
      "ON CONFLICT(local_id) DO NOTHING",
      *local_id, input.device_id, input.device_short, input.event_id, *offline_number, is_return_flag(p),
      text(p, "return_against_local_id"), text(p, "return_against"), customer, customer_local_id, customer_name,
      text(p, "cashier"), text(p, "shift_local_id"), text(p, "currency").value_or(""), grand_total, rounded_total,
      text(p, "posting_date").value_or(""), text(p, "posting_time").value_or(""), types::text(input.sync_state),
      input.payload, clock::iso(now)));
  // Stopping on a zero count keeps a repeated push from adding stock lines to a copy that is
  // already stored.
  if (inserted == 0 || !input.with_stock_lines) return {};

  const json::Value* items = p.is_object() ? p.find("items") : nullptr;
  if (!items || !items->is_array()) return {};
  std::int64_t position = 0;
  for (const json::Value& item : items->as_array()) {
    ++position;
    auto item_code = text(item, "item_code");
    if (!item_code) continue;
    // The factor starts at 1 and is read only when the item has one. dec gives 0 for a missing
    // value, which would turn the stock quantity into 0.
    Decimal factor = Decimal::from_minor(1, 0);
    if (text(item, "conversion_factor")) factor = dec(item, "conversion_factor");
    // The item's own line number replaces its position only when it is an integer that fits a
    // signed 64-bit column. A larger unsigned value would not survive the cast, so the position
    // stands, as it does for text or fractions.
    std::int64_t line_no = position;
    if (const json::Value* n = item.find("line_no")) {
      if (n->kind() == json::Kind::I64) line_no = n->as_i64();
      else if (n->kind() == json::Kind::U64 && n->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))
        line_no = static_cast<std::int64_t>(n->as_u64());
    }
    std::optional<std::string> batch_no;
    if (auto b = text(item, "batch_no")) batch_no = std::string(pos_core::text::trim(*b));
    // The table has no key on (invoice, line): the first item of a line
    // number is kept by looking before writing.
    TRY(conn.execute(
        "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty, batch_no) "
        "SELECT ?1, ?2, ?3, NULL, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM branch_stock_line "
        "WHERE invoice_local_id = ?1 AND line_no = ?2)",
        *local_id, line_no, *item_code, money::fmt_plain(dec(item, "qty") * factor), batch_no));
  }
  return {};
}

// The payload is stored as canonical JSON text, and the views passed in are copied into strings
// that the input owns.
Result<void> record_own_invoice(db::Connection& conn, const device::DeviceRow& device, std::string_view event_id,
                                std::optional<std::string_view> customer_name, const json::Value& payload,
                                clock::Instant now) {
  if (device.role != types::TillRole::Hub) return {};
  BranchInvoiceInput in;
  in.device_short = device.device_short;
  in.event_id = std::string(event_id);
  if (customer_name) in.customer_name = std::string(*customer_name);
  in.device_id = device.device_id;
  in.payload = json::canonical::to_string(payload);
  in.sync_state = types::DocSyncState::Queued;
  in.with_stock_lines = false;
  return record_invoice(conn, in, now);
}

// Only invoices without a branch copy are selected, so a second run does no work for those already
// copied. The inner join leaves out an invoice that has no outbox event. One with several events
// comes back several times, lowest sequence number first: the first pass inserts the copy, and the
// later ones meet the conflict clause in record_invoice.
Result<void> backfill_own_invoices(db::Connection& conn, const device::DeviceRow& device, clock::Instant now) {
  struct Own {
    std::string local_id;
    std::optional<std::string> customer_name;
    std::string sync_state;
    std::optional<std::string> erp_name;
    std::optional<std::string> fawtara_status;
    std::string event_id;
    std::string payload;
  };
  // Read first, then write: the copies written must not change the rows
  // still to be read.
  std::vector<Own> own;
  {
    auto st = TRY(conn.prepare(
        "SELECT si.local_id, si.customer_name, si.sync_state, si.erp_name, si.fawtara_status, o.event_id, "
        "o.payload_json FROM sales_invoice si "
        "JOIN sync_outbox o ON o.aggregate_type = 'Sales Invoice' AND o.aggregate_local_id = si.local_id "
        "WHERE NOT EXISTS (SELECT 1 FROM branch_invoice b WHERE b.local_id = si.local_id) "
        "ORDER BY o.sequence_no"));
    while (TRY(st.step()))
      own.push_back({st.text(0), st.opt_text(1), st.text(2), st.opt_text(3), st.opt_text(4), st.text(5),
                     st.text(6)});
  }
  for (auto& o : own) {
    BranchInvoiceInput in;
    in.device_short = device.device_short;
    in.event_id = o.event_id;
    in.customer_name = o.customer_name;
    in.device_id = device.device_id;
    // Only the payload is moved out of the row; its local id, server name and status are still
    // read below.
    in.payload = std::move(o.payload);
    in.sync_state = types::parse_doc_sync_state(o.sync_state);
    in.with_stock_lines = false;
    TRY(record_invoice(conn, in, now));
    // The input has no field for the server name or the e-invoice status, so they are written once
    // the row exists.
    TRY(conn.execute("UPDATE branch_invoice SET erp_name = ?2, fawtara_status = ?3 WHERE local_id = ?1", o.local_id,
                     o.erp_name, o.fawtara_status));
  }
  return {};
}

namespace {

// The first three states are the ones shown as waiting at the hub; the other four keep their own
// text.
std::string_view relayed_text(types::DocSyncState state) {
  switch (state) {
    case types::DocSyncState::Local:
    case types::DocSyncState::Queued:
    case types::DocSyncState::AtHub: return "at_hub";
    case types::DocSyncState::Synced:
    case types::DocSyncState::Error:
    case types::DocSyncState::Blocked:
    case types::DocSyncState::Refused: break;
  }
  return types::text(state);
}

// A total the server did not give is written as null, so the object has the same three members
// each time.
json::Value totals_value(const erp::wire::PushTotals& totals) {
  auto member = [](const std::optional<Decimal>& d) { return d ? json::Value(d->to_string()) : json::Value(nullptr); };
  json::Value v = json::Value::object();
  v.push_member("grand_total", member(totals.grand_total));
  v.push_member("rounded_total", member(totals.rounded_total));
  v.push_member("outstanding_amount", member(totals.outstanding_amount));
  return v;
}

}  // namespace

// The kind of document is not passed in, so each copy table is updated by local_id and those
// without the document change no rows. Without an error text, the message stored earlier on the
// event and the invoice is cleared.
Result<void> set_relayed_state(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                               types::DocSyncState state, std::optional<std::string_view> error_text,
                               clock::Instant now) {
  const std::string_view relayed = relayed_text(state);
  const std::string at = clock::iso(now);
  TRY(conn.execute("UPDATE branch_event SET status = ?2, error_message = ?3, updated_at = ?4 WHERE event_id = ?1",
                   event_id, relayed, error_text, at));
  TRY(conn.execute("UPDATE branch_invoice SET sync_state = ?2, sync_error = ?3, updated_at = ?4 WHERE local_id = ?1",
                   local_id, relayed, error_text, at));
  TRY(conn.execute("UPDATE branch_shift SET sync_state = ?2, updated_at = ?3 WHERE local_id = ?1", local_id, relayed,
                   at));
  // synced_at keeps the first time the receipt became synced: a repeated "synced" moves updated_at
  // only, and any other state leaves synced_at as it was.
  TRY(conn.execute(
      "UPDATE branch_receipt SET sync_state = ?2, updated_at = ?3, synced_at = CASE WHEN ?2 = 'synced' AND "
      "(synced_at IS NULL OR synced_at = '') THEN ?3 ELSE synced_at END WHERE local_id = ?1",
      local_id, relayed, at));
  return {};
}

// Success also clears the event's error code, message and retry mark, so nothing of an earlier
// failed attempt remains. The event takes the answer's e-invoice status even when it is null,
// unlike the invoice copy below.
Result<void> mark_forwarded(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                            const ForwardedResult& forwarded, clock::Instant now) {
  const std::string at = clock::iso(now);
  std::optional<std::string> totals;
  if (forwarded.totals) totals = json::to_string(totals_value(*forwarded.totals));
  TRY(conn.execute(
      "UPDATE branch_event SET status = 'synced', erp_name = ?2, erp_modified = ?3, totals_json = ?4, "
      "fawtara_status = ?5, error_code = NULL, error_message = NULL, retryable = NULL, updated_at = ?6 "
      "WHERE event_id = ?1",
      event_id, forwarded.erp_name, forwarded.modified, totals, forwarded.fawtara_status, at));
  // Written apart from the main update so that an answer without a result leaves the stored
  // result_json untouched.
  if (forwarded.result)
    TRY(conn.execute("UPDATE branch_event SET result_json = ?2 WHERE event_id = ?1", event_id,
                     json::to_string(*forwarded.result)));
  TRY(conn.execute(
      "UPDATE branch_invoice SET erp_name = ?2, sync_state = 'synced', sync_error = NULL, "
      "fawtara_status = COALESCE(?3, fawtara_status), updated_at = ?4 WHERE local_id = ?1",
      local_id, forwarded.erp_name, forwarded.fawtara_status, at));
  TRY(conn.execute("UPDATE branch_shift SET erp_name = ?2, sync_state = 'synced', updated_at = ?3 WHERE local_id = ?1",
                   local_id, forwarded.erp_name, at));
  TRY(conn.execute(
      "UPDATE branch_receipt SET sync_state = 'synced', updated_at = ?2, synced_at = CASE WHEN synced_at IS NULL "
      "OR synced_at = '' THEN ?2 ELSE synced_at END WHERE local_id = ?1",
      local_id, at));
  return {};
}

Result<std::vector<BranchShiftRow>> list_shifts(db::Connection& conn, std::int64_t limit) {
  auto st = TRY(conn.prepare(
      "SELECT device_short, sync_state, erp_name, payload_json, device_id FROM branch_shift "
      "ORDER BY opened_at DESC LIMIT ?1"));
  TRY(st.bind_all(limit));
  std::vector<BranchShiftRow> out;
  // The values fill BranchShiftRow by position, so the SELECT list and the order of the struct's
  // fields must change together.
  while (TRY(st.step()))
    out.push_back({st.opt_text(0), types::parse_doc_sync_state(st.text(1)), st.opt_text(2), st.text(3), st.text(4)});
  return out;
}

// An unknown event gives an empty optional, not an error, so a caller can tell a new push from a
// repeated one.
Result<std::optional<BranchEventRef>> get_event(db::Connection& conn, std::string_view event_id) {
  auto st = TRY(conn.prepare(
      "SELECT event_id, device_id, aggregate_type, local_id, payload_hash, status, erp_name FROM branch_event "
      "WHERE event_id = ?1"));
  TRY(st.bind_all(event_id));
  if (!TRY(st.step())) return std::optional<BranchEventRef>{};
  return std::optional<BranchEventRef>(
      BranchEventRef{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.opt_text(6)});
}

// There is no conflict clause here, unlike in record_invoice, so a repeated event has to be
// recognised with get_event beforehand.
Result<void> insert_event(db::Connection& conn, const NewBranchEvent& event, clock::Instant now) {
  const std::string at = clock::iso(now);
  TRY(conn.execute(
      "INSERT INTO branch_event (event_id, device_id, terminal_id, aggregate_type, local_id, sequence_no, "
      "payload_hash, status, received_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'at_hub', ?8, ?8)",
      event.event_id, event.device_id, event.terminal_id, event.aggregate_type, event.local_id, event.sequence_no,
      event.payload_hash, at));
  return {};
}

json::Value relayed_cashier(json::Value record, const std::optional<staff::pin::PinKey>& key) {
  if (!record.is_object()) return record;
  // The hash starts as null and is replaced only on the two paths that yield a sealed value, so
  // each failure on the way ends in null.
  json::Value hash(nullptr);
  if (const json::Value* sent = record.find("pin_hash"); sent && sent->is_string()) {
    const std::string& text = sent->as_string();
    if (auto stored = staff::pin::StoredPin::parse(text)) {
      // A hash that is already sealed needs no key, so it is relayed even when the hub has none.
      if (stored->sealed()) {
        hash = json::Value(text::trim(text));
      } else if (key) {
        if (auto sealed = staff::pin::seal_server(text, *key)) hash = json::Value(std::move(*sealed));
      }
    }
  }
  // Set on every path for an object, because the record still holds the hash as it was received
  // until this line overwrites it.
  record.set("pin_hash", std::move(hash));
  return record;
}

}  // namespace pos_core::repo::branch
