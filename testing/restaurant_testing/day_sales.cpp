/*
 * Writes shifts, sales, orders and audit events into a database with the times and amounts the
 * caller chooses, so a test can lay down a day's trade without running the till. Sales point at a
 * shift and an order through the local ids they carry, which must match the ids given when those
 * were added. Nearly everything is inserted by SQL; orders go through the store's save_order, and
 * shift_view only builds a value in memory. A failed write throws, naming the kind of row.
 */
#include "restaurant_testing/day_sales.hpp"

#include <stdexcept>

#include "pos_core/base/clock.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_testing {

namespace {

// Checks the result and drops its value, since the callers here need only success.
template <class R>
void must(const R& r, std::string_view what) {
  if (!r) throw std::runtime_error("sales set-up: " + std::string(what) + ": " + r.error().message);
}

}  // namespace

// The status follows from closed_at: a value gives "closed", nullopt gives "open" and a NULL
// closing time, so the two cannot disagree. The local id doubles as the shift number, and
// opened_at also fills the created and updated times.
void add_shift(pos_core::db::Connection& conn, std::string_view local_id, std::string_view opened_at,
               const std::optional<std::string>& closed_at, std::string_view cashier) {
  must(conn.execute("INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, "
                    "closed_at, currency, currency_precision, cash_mode, opening_float_minor, sync_state, created_at, "
                    "updated_at) VALUES (?1, ?1, 'Riyadh Main', 'Tavelo', ?2, ?3, ?4, ?5, 'SAR', 2, 'Mode 0', 0, "
                    "'local', ?4, ?4)",
                    local_id, cashier, std::string_view(closed_at ? "closed" : "open"), opened_at, closed_at),
       "shift");
}

// Builds the view of a shift without reading the database, deriving the status from closed_at as
// add_shift does. To describe a stored shift, pass the same id and times; the "0.00" float matches
// the zero stored there.
pos_core::types::ShiftView shift_view(std::string_view local_id, std::string_view opened_at,
                                      const std::optional<std::string>& closed_at) {
  pos_core::types::ShiftView s;
  s.local_id = local_id;
  s.shift_number = local_id;
  s.cashier = "cashier@example.com";
  s.status = closed_at ? pos_core::types::ShiftStatus::Closed : pos_core::types::ShiftStatus::Open;
  s.opened_at = opened_at;
  s.closed_at = closed_at;
  s.opening_float = "0.00";
  return s;
}

// Inserts the invoice first, then the lines, payments, taxes and order link that refer to it by
// local id. No transaction is opened here, so after a throw the earlier rows stay unless the
// caller holds one and rolls it back.
void add_sale(pos_core::db::Connection& conn, const StoredSale& sale) {
  // Without a created_at the posting date and time are joined as UTC: "2024-05-01" and "10:30:00"
  // give "2024-05-01T10:30:00Z".
  const std::string created =
      sale.created_at.empty() ? sale.posting_date + "T" + sale.posting_time + "Z" : sale.created_at;
  // Amounts are stored as given and never added up from the lines, so the caller must pass figures
  // that agree. The net amount fills both total and net total; the rounded total also serves as
  // grand total and paid amount. The quantity stays '1' however many lines follow. Numbered
  // parameters repeat in the text, so a new column must keep the argument order below in step.
  must(conn.execute(
           "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_name, "
           "posting_date, posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, "
           "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, "
           "change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, shift_local_id, "
           "bill_discount_minor, on_account_minor, tax_rows_json) VALUES (?1, 'R-' || ?1, ?2, 'Riyadh Main', 'Tavelo', 'Walk-in', ?3, "
           "?4, 'SAR', 2, '1', ?5, ?5, ?6, ?7, ?8, ?7, ?7, 0, '[]', 'cashier@example.com', ?9, ?10, ?10, ?11, ?12, "
           "?13, '[]')",
           sale.local_id, sale.is_return, sale.posting_date, sale.posting_time, sale.net_minor, sale.taxes_minor,
           sale.rounded_total_minor, sale.rounding_minor, sale.sync_state, created, sale.shift_local_id,
           sale.bill_discount_minor, sale.on_account_minor),
       "invoice");
  // Numbering starts at 1 because n is raised before it is bound, and it starts again for each
  // child table.
  int n = 0;
  // The line amount is also its net amount and the line tax is 0; tax appears only on the invoice
  // and in the tax rows.
  for (const auto& l : sale.lines)
    must(conn.execute("INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, item_name_ar, "
                      "qty, uom, conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, "
                      "amount_minor, net_amount_minor, tax_amount_minor, tax_rate, bill_discount_minor) VALUES (?1, ?2, "
                      "?3, 'Item ' || ?3, ?4, ?5, 'Nos', '1', ?6, ?7, ?8, ?9, ?9, 0, '0', ?10)",
                      sale.local_id, ++n, l.item_code, l.item_name_ar, l.qty, l.price_list_rate_minor,
                      l.discount_percentage, l.rate_minor, l.amount_minor, l.bill_discount_minor),
         "line");
  n = 0;
  // The tendered amount equals the paid amount, in keeping with the invoice's zero change.
  for (const auto& p : sale.payments)
    must(conn.execute("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, "
                      "amount_minor, tendered_minor) VALUES (?1, ?2, ?3, 'Bank', ?4, ?4)",
                      sale.local_id, ++n, p.mode, p.amount_minor),
         "payment");
  n = 0;
  for (const auto& t : sale.taxes)
    must(conn.execute("INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, "
                      "rate, included_in_print_rate, tax_amount_minor) VALUES (?1, ?2, 'On Net Total', 'VAT', ?3, "
                      "'15', 0, ?4)",
                      sale.local_id, ++n, t.description, t.amount_minor),
         "tax");
  // A sale without an order gets no link row at all, rather than one with an empty order id.
  if (sale.order_local_id)
    must(conn.execute("INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, created_at) VALUES (?1, ?2, ?3)",
                      sale.local_id, *sale.order_local_id, created),
         "invoice order");
}

// Saves a closed order with no lines set here. The default instant is passed instead of a clock
// reading, so the save does not depend on when the test runs.
void add_order(pos_core::db::Connection& conn, std::string_view local_id, std::string_view order_type,
               std::string_view source, const std::optional<std::string>& platform,
               const std::optional<std::string>& table) {
  restaurant_core::engine::model::OrderState o;
  o.local_id = local_id;
  o.status = "closed";
  o.source = source;
  o.order_type = order_type;
  o.source_platform = platform;
  o.table = table;
  o.order_number = "N-" + std::string(local_id);
  must(restaurant_core::store::save_order(conn, o, pos_core::clock::Instant{}), "order");
}

// The detail is bound as text without being parsed, so malformed JSON is not caught by this
// function. The entity type is fixed, so entity_id should be a shift's id.
void add_audit(pos_core::db::Connection& conn, std::string_view event_type, std::string_view entity_id,
               std::string_view detail_json, std::string_view created_at) {
  must(conn.execute("INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
                    "VALUES (?1, 'Tavelo POS Shift', ?2, ?3, 'manager@example.com', ?4)",
                    event_type, entity_id, detail_json, created_at),
       "audit");
}

}  // namespace restaurant_testing
