/*
 * Turns a finished invoice into rows and later records the server's acceptance of it. insert
 * converts money to integer minor units at one precision per invoice, writes other decimals and
 * lists as text, and stores the header before the line, tax and payment rows that carry its local
 * id. mark_synced and find_by_local_id reach the document by that same id. Errors travel up
 * through TRY at the first failure and no step undoes an earlier one, so the caller's transaction
 * is what makes a document whole or absent.
 */
#include "pos_core/repo/invoice.hpp"

#include <algorithm>

#include "pos_core/json/record.hpp"
#include "pos_core/base/money.hpp"

namespace pos_core::repo::invoice {

namespace {

// 38 values fill 40 columns: sync_state is the literal 'queued', and ?30 serves both created_at
// and updated_at. Values are bound by position, so a new column needs its number here and its
// argument at the same place in insert.
constexpr std::string_view kInsertHeader =
    "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_local_id, "
    "return_against_erp, return_against_display, pos_profile, company, customer, customer_local_id, "
    "customer_name, customer_tax_id, posting_date, posting_time, currency, currency_precision, "
    "taxes_and_charges, total_qty, total_minor, net_total_minor, total_taxes_minor, grand_total_minor, "
    "rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
    "tax_breakdown_json, cashier, remarks, sync_state, created_at, updated_at, shift_local_id, "
    "bill_discount_minor, loyalty_points, loyalty_amount_minor, promotion_discount_minor, "
    "return_against_branch_id, tax_rows_json, on_account_minor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, "
    "?29, 'queued', ?30, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38)";

constexpr std::string_view kInsertItem =
    "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, "
    "uom, conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
    "net_amount_minor, tax_amount_minor, tax_rate, item_tax_template, warehouse, against_line_no, "
    "against_row_name, bill_discount_minor, pricing_rules, is_free_item, batch_no, batch_expiry, tax_code) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
    "?21, ?22, ?23, ?24, ?25)";

constexpr std::string_view kInsertTax =
    "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
    "included_in_print_rate, tax_amount_minor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr std::string_view kInsertPayment =
    "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
    "tendered_minor, reference, card_last4, terminal_payment_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// The one serialisation of a list of text records: compact JSON.
template <class T>
std::string list_text(const std::vector<T>& rows) {
  return json::to_string(json::Codec<std::vector<T>>::write(rows));
}

// A JSON array of strings, so a name with quotes or commas in it stays one name; no names gives
// "[]".
std::string names_text(const std::vector<std::string>& names) {
  json::Array arr;
  arr.reserve(names.size());
  for (const auto& n : names) arr.emplace_back(n);
  return json::to_string(json::Value(std::move(arr)));
}

// All six amounts are converted before the statement runs, so an amount out of range leaves this
// line unwritten, though the header and the earlier lines are already stored by then.
Result<void> insert_item(db::Connection& conn, std::string_view local_id, const NewInvoiceItem& it,
                         std::uint32_t dp) {
  const std::int64_t price_list_rate = TRY(money::to_minor(it.price_list_rate, dp));
  const std::int64_t rate = TRY(money::to_minor(it.rate, dp));
  const std::int64_t amount = TRY(money::to_minor(it.amount, dp));
  const std::int64_t net_amount = TRY(money::to_minor(it.net_amount, dp));
  const std::int64_t tax_amount = TRY(money::to_minor(it.tax_amount, dp));
  const std::int64_t bill_discount = TRY(money::to_minor(it.bill_discount, dp));
  TRY(conn.execute(kInsertItem, local_id, it.line_no, it.item_code, it.item_name, it.item_name_ar,
                   money::fmt_plain(it.qty), it.uom, money::fmt_plain(it.conversion_factor), price_list_rate,
                   money::fmt_plain(it.discount_percentage), rate, amount, net_amount, tax_amount,
                   money::fmt_plain(it.tax_rate), it.item_tax_template, it.warehouse, it.against_line_no,
                   it.against_row_name, bill_discount, names_text(it.pricing_rules), it.is_free_item,
                   it.batch_no, it.batch_expiry, it.tax_code));
  return {};
}

}  // namespace

// A broken text and a stored "0" look the same to the caller, so this cannot serve to check input.
Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal{};
}

// The clamp runs on the signed 64-bit value before the cast: -1 becomes 0, where casting first
// would make it 4294967295 and then 6.
std::uint32_t clamp_precision(std::int64_t stored) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(stored, 0, 6));
}

std::vector<types::TaxBreakdownRow> breakdown_rows(const std::vector<domain::TaxGroup>& groups,
                                                   std::uint32_t precision) {
  std::vector<types::TaxBreakdownRow> out;
  out.reserve(groups.size());
  for (const auto& g : groups) {
    // At precision 2 a rate of 15.000 is kept as "15" and a taxable amount of 20.5 as "20.50".
    out.push_back({g.label, money::fmt_plain(g.rate), money::fmt(g.taxable, precision), money::fmt(g.tax, precision)});
  }
  return out;
}

std::vector<types::TaxRowTotal> tax_row_totals(const std::vector<domain::TaxLine>& lines,
                                               std::uint32_t precision) {
  std::vector<types::TaxRowTotal> out;
  out.reserve(lines.size());
  for (const auto& l : lines) {
    out.push_back({l.label, l.account_head, money::fmt_plain(l.rate), money::fmt(l.taxable, precision),
                   money::fmt(l.tax, precision)});
  }
  return out;
}

// The header's amounts are all converted before the first statement, so a total out of range
// writes nothing. A bad line, tax or payment amount shows up only after the header is stored,
// which is why the caller has to roll back. Empty lists are accepted and add no rows.
Result<void> insert(db::Connection& conn, const NewInvoice& inv, clock::Instant now) {
  const std::string ts = clock::iso(now);
  // One precision scales every amount of the document: 10 is stored as 1000 at 2 and as 10000 at
  // 3. It goes into currency_precision, without which the stored integers cannot be read back.
  const std::uint32_t dp = inv.currency_precision;
  const auto& t = inv.totals;

  const std::int64_t total = TRY(money::to_minor(t.total, dp));
  const std::int64_t net_total = TRY(money::to_minor(t.net_total, dp));
  const std::int64_t total_taxes = TRY(money::to_minor(t.total_taxes, dp));
  const std::int64_t grand_total = TRY(money::to_minor(t.grand_total, dp));
  const std::int64_t rounding_adjustment = TRY(money::to_minor(t.rounding_adjustment, dp));
  const std::int64_t rounded_total = TRY(money::to_minor(t.rounded_total, dp));
  const std::int64_t paid_amount = TRY(money::to_minor(inv.paid_amount, dp));
  const std::int64_t change_amount = TRY(money::to_minor(inv.change_amount, dp));
  const std::int64_t bill_discount = TRY(money::to_minor(inv.bill_discount, dp));
  const std::int64_t loyalty_amount = inv.loyalty ? TRY(money::to_minor(inv.loyalty->amount, dp)) : 0;
  const std::int64_t promotion_discount = TRY(money::to_minor(inv.promotion_discount, dp));
  const std::int64_t on_account = TRY(money::to_minor(inv.on_account, dp));
  const std::int64_t loyalty_points = inv.loyalty ? inv.loyalty->points : 0;

  const std::string breakdown_json = list_text(breakdown_rows(t.groups, dp));
  const std::string tax_rows_json = list_text(tax_row_totals(t.tax_lines, dp));

  TRY(conn.execute(kInsertHeader, inv.local_id, inv.offline_number, inv.is_return, inv.return_against_local_id,
                   inv.return_against_erp, inv.return_against_display, inv.pos_profile, inv.company, inv.customer,
                   inv.customer_local_id, inv.customer_name, inv.customer_tax_id, inv.posting_date,
                   inv.posting_time, inv.currency, dp, inv.taxes_and_charges, money::fmt_plain(t.total_qty), total,
                   net_total, total_taxes, grand_total, rounding_adjustment, rounded_total, paid_amount,
                   change_amount, breakdown_json, inv.cashier, inv.remarks, ts, inv.shift_local_id, bill_discount,
                   loyalty_points, loyalty_amount, promotion_discount, inv.return_against_branch_id,
                   tax_rows_json, on_account));

  for (const auto& it : inv.items) TRY(insert_item(conn, inv.local_id, it, dp));

  // A tax row keeps the idx it came with, gaps included; payments below are counted here instead.
  for (const auto& tx : inv.taxes) {
    const std::int64_t amount = TRY(money::to_minor(tx.tax_amount, dp));
    TRY(conn.execute(kInsertTax, inv.local_id, tx.idx, tx.charge_type, tx.account_head, tx.description,
                     money::fmt_plain(tx.rate), tx.included_in_print_rate, amount));
  }

  std::int64_t idx = 0;
  for (const auto& p : inv.payments) {
    const std::int64_t amount = TRY(money::to_minor(p.amount, dp));
    const std::int64_t tendered = TRY(money::to_minor(p.tendered, dp));
    // ++idx gives the first payment 1; no other argument reads idx, so the order of evaluation
    // does not matter.
    TRY(conn.execute(kInsertPayment, inv.local_id, ++idx, p.mode_of_payment, p.payment_type, amount, tendered,
                     p.reference, p.card_last4, p.terminal_payment_id));
  }
  return {};
}

// Runs two updates without a transaction of its own, so a caller that needs both or neither has to
// supply one. It can be repeated for the same document with a later answer.
Result<void> mark_synced(db::Connection& conn, std::string_view local_id, const SyncedAnswer& answer,
                         clock::Instant now) {
  const std::string ts = clock::iso(now);
  // COALESCE keeps the time of the first sync, while updated_at moves with each call. The server's
  // fields are overwritten as they come, so an answer without server_modified or fawtara_status
  // sets them to NULL.
  TRY(conn.execute(
      "UPDATE sales_invoice SET erp_name = ?2, server_grand_total_minor = ?3, server_rounded_total_minor = ?4, "
      "server_modified = ?5, fawtara_status = ?6, sync_state = 'synced', sync_error = NULL, updated_at = ?7, "
      "synced_at = COALESCE(synced_at, ?7) WHERE local_id = ?1",
      local_id, answer.erp_name, answer.grand_total_minor, answer.rounded_total_minor, answer.server_modified,
      answer.fawtara_status, ts));
  // Unlike the till's row, the hub's row keeps its stored fawtara_status when the answer has none.
  TRY(conn.execute(
      "UPDATE branch_invoice SET erp_name = ?2, sync_state = 'synced', sync_error = NULL, updated_at = ?3, "
      "fawtara_status = COALESCE(?4, fawtara_status) WHERE local_id = ?1",
      local_id, answer.erp_name, ts, answer.fawtara_status));
  return {};
}

Result<bool> find_by_local_id(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare("SELECT 1 FROM sales_invoice WHERE local_id = ?1"));
  TRY(st.bind(1, local_id));
  // step tells whether there was a row; a database failure passes through as an error, not as
  // false.
  return st.step();
}

}  // namespace pos_core::repo::invoice
