/*
 * Writes the rows that credit figures are computed from, one method per source, as SQL text run
 * through exec, which throws with the failing statement; the facility event goes through the
 * outbox repository instead. The constructor makes the device row and the customer, which the
 * other methods refer to by the fixed keys 'c-1' and 'CUST-1'. Columns a test does not choose get
 * fixed fillers such as 'x'. Ages become timestamps through at(), so they follow the fake clock at
 * the moment of the call.
 */
#include "tavelo_testing/credit_rows.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"

namespace tavelo_testing {

namespace {

// NULL stands without quotes, since a quoted one would be stored as text.
std::string sql_text(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("NULL"); }

template <class R>
void must(const R& r, const std::string& what) {
  if (!r) throw std::runtime_error("credit rows set-up: " + what + ": " + r.error().message);
}

}  // namespace

// With no erp_name the customer has its local id alone, and rows keyed 'CUST-1' do not match it by
// name.
CreditRows::CreditRows(std::optional<std::string> erp_name) : keys_{"c-1", erp_name} {
  must(pos_core::repo::device::ensure(db_.conn(), now()), "device");
  exec(fmt::format("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, "
                   "created_at, updated_at) VALUES ('c-1', {}, 'Ali', 'ali', 'synced', 'x', 'x')",
                   sql_text(erp_name)));
}

void CreditRows::exec(const std::string& sql) {
  must(db_.conn().exec(sql), sql);
}

void CreditRows::pulled(std::int64_t limit, std::chrono::seconds ago) {
  exec(fmt::format("UPDATE customer SET credit_limit_minor = {}, credit_limit_updated_at = '{}'", limit, at(ago)));
}

void CreditRows::cached(std::int64_t outstanding, std::optional<std::int64_t> limit, std::chrono::seconds ago) {
  // Two times are stored: fetched_at is a fixed text, while `ago` sets local_fetched_at. No limit
  // is written as NULL, which stays distinct from a limit of 0.
  exec(fmt::format("INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, "
                   "local_fetched_at) VALUES ('CUST-1', {}, {}, '2026-01-05T08:00:00Z', '{}')",
                   outstanding, limit ? std::to_string(*limit) : "NULL", at(ago)));
}

void CreditRows::sale(const std::string& id, std::int64_t on_account, const std::string& state, bool is_return,
                      std::optional<std::string> erp_name, std::optional<std::string> synced_at,
                      std::optional<std::string> against) {
  // The bill is wholly on account: sale("a", 500, "queued") stores 500 as both grand_total_minor
  // and on_account_minor, with nothing paid. created_at takes the id, so ordering by it follows
  // the ids a test picks. The customer is linked by customer_local_id, with customer left NULL.
  exec(fmt::format(
      "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer, customer_local_id, "
      "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
      "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
      "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
      "is_return, on_account_minor, synced_at, erp_name, return_against_local_id) VALUES ('{0}', 'N-{0}', 'P', 'C', "
      "NULL, 'c-1', 'Ali', '2026-01-05', '10:00:00', 'SAR', 2, '1', 0, 0, 0, {2}, 0, 0, 0, 0, '[]', 'cashier', '{1}', "
      "'{0}', 'x', {3}, {2}, {4}, {5}, {6})",
      id, state, on_account, is_return ? 1 : 0, sql_text(synced_at), sql_text(erp_name), sql_text(against)));
}

void CreditRows::receipt(const std::string& id, std::int64_t amount, bool cash, std::optional<std::string> first_sent_at,
                         std::optional<std::string> invoices) {
  // As with sales, created_at is the id, so the ids decide the order.
  exec(fmt::format("INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, "
                   "mode_of_payment, amount_minor, currency_precision, created_at, updated_at, sync_state, cash, "
                   "first_sent_at, invoices) VALUES ('{}', 's-1', 'CUST-1', 'Ali', 'Cash', {}, 2, '{}', 'x', 'queued', "
                   "{}, {}, {})",
                   id, amount, id, cash ? 1 : 0, sql_text(first_sent_at), sql_text(invoices)));
}

void CreditRows::paired(std::int64_t unsynced, std::chrono::seconds ago) {
  // Pairing takes two rows together: the device's role becomes terminal, and a hub figure of the
  // given age is stored.
  exec("UPDATE device_profile SET role = 'terminal'");
  exec(fmt::format("INSERT INTO branch_credit (customer_key, unsynced_minor, fetched_at) VALUES ('CUST-1', {}, '{}')",
                   unsynced, at(ago)));
}

void CreditRows::facility_pending() {
  pos_core::repo::outbox::NewEvent e;
  e.label = "facility";
  e.aggregate_type = "Customer Credit Facility";
  e.operation = "submit";
  // The customer key is carried in the aggregate id; the payload stays an empty object.
  e.aggregate_local_id = "credit-facility:CUST-1";
  e.payload = pos_core::json::Value::object();
  must(pos_core::repo::outbox::insert(db_.conn(), e, now()), "facility event");
}

void CreditRows::listed_head(std::int64_t outstanding, std::chrono::seconds fetched_ago) {
  exec(fmt::format("INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, "
                   "as_of, fetched_at) VALUES ('CUST-1', {}, 0, 0, NULL, '{}')",
                   outstanding, at(fetched_ago)));
}

void CreditRows::listed_bill(const std::string& key, std::optional<std::string> name,
                             std::optional<std::string> local_id, std::int64_t outstanding) {
  // The outstanding amount also fills grand_total_minor, so a listed bill looks wholly unpaid.
  exec(fmt::format("INSERT INTO customer_open_invoice (customer_key, key, name, local_id, offline_number, outlet, "
                   "posting_date, grand_total_minor, outstanding_minor, fetched_at) VALUES ('CUST-1', '{}', {}, {}, "
                   "NULL, NULL, '2026-01-01', {}, {}, 'x')",
                   key, sql_text(name), sql_text(local_id), outstanding, outstanding));
}

void CreditRows::branch(const std::string& id, const std::string& device, bool is_return, const std::string& state,
                        const std::string& payload, std::optional<std::string> against) {
  // Both total columns stay at 20.00 whatever amounts `payload` holds.
  exec(fmt::format("INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, "
                   "return_against_local_id, customer, customer_local_id, currency, grand_total, rounded_total, "
                   "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES ('{0}', "
                   "'{1}', 'B-{0}', {2}, {3}, 'CUST-1', NULL, 'SAR', '20.00', '20.00', '2026-01-05', '10:00:00', "
                   "'{4}', '{5}', '{0}', 'x')",
                   id, device, is_return ? 1 : 0, sql_text(against), state, payload));
}

}  // namespace tavelo_testing
