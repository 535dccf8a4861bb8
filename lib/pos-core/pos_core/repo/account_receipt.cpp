/*
 * Stores customer payments one row at a time, reads a row back by its local id, and sums the cash
 * receipts that a customer's balance may still lack. `insert` builds the JSON columns from the row
 * and leaves the sync result columns alone. `get` reads by column index, so its numbering must
 * follow the select list of kSelect exactly.
 */
#include "pos_core/repo/account_receipt.hpp"

#include <algorithm>

namespace pos_core::repo::account_receipt {

namespace {

// The ?n numbers follow the argument order of the execute call in `insert`. The sync_error,
// erp_name and allocation of a ReceiptRow are not among them, so values set there are not stored.
constexpr std::string_view kInsert =
    "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
    "amount_minor, currency_precision, reference, note, created_at, sync_state, previous_balance_minor, "
    "updated_at, cash, client_ref, invoices, planned) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

constexpr std::string_view kSelect =
    "SELECT local_id, shift_local_id, customer_key, customer_name, mode_of_payment, amount_minor, "
    "currency_precision, reference, note, created_at, sync_state, sync_error, erp_name, "
    "previous_balance_minor, cash, client_ref, invoices, planned, allocation "
    "FROM account_receipt WHERE local_id = ?1";

// A receipt counts under either customer key. With ?3 NULL only rows without a first_sent_at
// match; otherwise the times are compared as text, so both need the same ISO form.
constexpr std::string_view kUnsyncedCash =
    "SELECT COALESCE(SUM(amount_minor), 0) FROM account_receipt WHERE cash = 1 "
    "AND (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) "
    "AND (first_sent_at IS NULL OR (?3 IS NOT NULL AND first_sent_at > ?3))";

}  // namespace

Result<void> insert(db::Connection& conn, const ReceiptRow& row, clock::Instant now) {
  std::optional<std::string> invoices;
  // An empty list is stored as NULL, not as [], and `get` turns NULL back into an empty list.
  if (!row.invoices.empty()) invoices = json::to_string(json::Codec<std::vector<std::string>>::write(row.invoices));
  std::optional<std::string> planned;
  if (row.planned) planned = json::to_text(*row.planned);
  TRY(conn.execute(kInsert, row.local_id, row.shift_local_id, row.customer_key, row.customer_name,
                   row.mode_of_payment, row.amount_minor, static_cast<std::int64_t>(row.currency_precision),
                   row.reference, row.note, row.created_at, types::text(row.sync_state),
                   row.previous_balance_minor, clock::iso(now), row.cash, row.client_ref, invoices, planned));
  return {};
}

Result<std::optional<ReceiptRow>> get(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(kSelect));
  TRY(st.bind(1, local_id));
  // An unknown id is a success holding none, distinct from a database failure.
  if (!TRY(st.step())) return std::optional<ReceiptRow>{};
  ReceiptRow r;
  r.local_id = st.text(0);
  r.shift_local_id = st.text(1);
  r.customer_key = st.text(2);
  r.customer_name = st.text(3);
  r.mode_of_payment = st.text(4);
  r.amount_minor = st.int64(5);
  // Clamped while still signed and 64 bits wide: a stored -2 becomes 0 instead of a huge unsigned
  // number, and 9 becomes 6.
  r.currency_precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(st.int64(6), 0, 6));
  r.reference = st.opt_text(7);
  r.note = st.opt_text(8);
  r.created_at = st.text(9);
  r.sync_state = types::parse_doc_sync_state(st.text(10));
  r.sync_error = st.opt_text(11);
  r.erp_name = st.opt_text(12);
  r.previous_balance_minor = st.opt_int64(13);
  r.cash = st.int64(14) != 0;
  r.client_ref = st.opt_text(15);
  r.invoices = json_col<std::vector<std::string>>(st.opt_text(16)).value_or(std::vector<std::string>{});
  r.planned = json_col<types::PlannedAllocation>(st.opt_text(17));
  r.allocation = json_col<json::Value>(st.opt_text(18));
  return std::optional<ReceiptRow>(std::move(r));
}

Result<std::int64_t> unsynced_for(db::Connection& conn, const credit::CustomerKeys& keys,
                                  std::optional<std::string_view> since) {
  auto sum = TRY(conn.query_int64(kUnsyncedCash, keys.local_id, keys.erp_name, since));
  return sum.value_or(0);
}

}  // namespace pos_core::repo::account_receipt
