/*
 * Turns the stored rows of a shift into figures and writes the closing of a shift back. Amounts
 * are kept as integers in minor units and become Decimals at a precision held with the row or
 * handed in, after which add and add_to fold them into running sums. activity walks the shift's
 * invoices once, then runs separate queries for payments, refused sales, paid-outs, receipts and
 * drawer shares; drawer_takings works on that result alone and reads no database. A failure leaves
 * through TRY at once, so close can stop with part of its writes done and needs the caller's
 * transaction to undo them.
 */
#include "pos_core/repo/shift.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/json/record.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/drawer_share.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/types/quote.hpp"

namespace pos_core::repo::shift {

// from_row reads these by position, 0 for local_id to 14 for sync_state, so a column added or
// moved here must be added or moved there as well.
const std::string_view kColumns =
    "local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, currency, "
    "currency_precision, cash_mode, opening_float_minor, notes, erp_name, sync_state";

namespace {

// When checked_add gives no sum, the running total a is returned unchanged, so adding up an
// activity never fails on a single figure.
Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

// The amounts in the tax JSON are text and may carry blanks, such as " 10.00 ", which are cut off
// before parsing.
Decimal trimmed_dec(std::string_view t) { return invoice::dec(text::trim(t)); }

// The minor amounts mean nothing without precision: 1234 is 12.34 at 2 but 1.234 at 3. Each
// invoice keeps its own, so activity converts before it adds.
struct InvoiceRow {
  std::string local_id;
  std::string offline_number;
  bool is_return = false;
  std::int64_t rounded_total_minor = 0;
  std::int64_t total_taxes_minor = 0;
  std::uint32_t precision = 0;
  std::string tax_breakdown_json;
  std::optional<std::string> tax_rows_json;
  std::int64_t on_account_minor = 0;
};

// The order by created_at, then offline_number, decides which numbers activity reports as first
// and last, and in which order tax rows appear.
Result<std::vector<InvoiceRow>> shift_invoices(db::Connection& conn, std::string_view shift_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT local_id, offline_number, is_return, rounded_total_minor, total_taxes_minor, currency_precision, "
      "tax_breakdown_json, tax_rows_json, on_account_minor FROM sales_invoice "
      "WHERE shift_local_id = ?1 AND sync_state <> 'refused' ORDER BY created_at, offline_number"));
  TRY(st.bind(1, shift_local_id));
  std::vector<InvoiceRow> out;
  while (TRY(st.step())) {
    InvoiceRow r;
    r.local_id = st.text(0);
    r.offline_number = st.text(1);
    r.is_return = st.int64(2) != 0;
    r.rounded_total_minor = st.int64(3);
    r.total_taxes_minor = st.int64(4);
    r.precision = invoice::clamp_precision(st.int64(5));
    r.tax_breakdown_json = st.text(6);
    // A NULL stays an empty optional here, which is what makes activity load the invoice's items
    // for the tax rows.
    r.tax_rows_json = st.opt_text(7);
    r.on_account_minor = st.int64(8);
    out.push_back(std::move(r));
  }
  return out;
}

// Adds (mode, minor at precision) rows of a query with those three columns.
Result<void> add_mode_rows(db::Statement& st, ModeAmounts& list, std::uint64_t& count) {
  while (TRY(st.step())) {
    // Counts rows, not modes: Cash, Card and Cash again raise count by 3 while list gains two
    // pairs at most.
    ++count;
    add_to(list, st.text(0), Decimal::from_minor(st.int64(1), invoice::clamp_precision(st.int64(2))));
  }
  return {};
}

}  // namespace

// The row must already have been stepped onto. The precision is read before the opening float,
// which needs it: 5000 at precision 2 gives 50.00.
ShiftRow from_row(const db::Statement& row) {
  ShiftRow s;
  s.local_id = row.text(0);
  s.shift_number = row.text(1);
  s.pos_profile = row.text(2);
  s.company = row.text(3);
  s.cashier = row.text(4);
  s.status = row.text(5) == "open" ? ShiftStatus::Open : ShiftStatus::Closed;
  s.opened_at = row.text(6);
  s.closed_at = row.opt_text(7);
  s.currency = row.text(8);
  s.precision = invoice::clamp_precision(row.int64(9));
  s.cash_mode = row.text(10);
  s.opening_float = Decimal::from_minor(row.int64(11), s.precision);
  s.notes = row.opt_text(12);
  s.erp_name = row.opt_text(13);
  s.sync_state = types::parse_doc_sync_state(row.text(14));
  return s;
}

// An unknown id is a successful result holding nothing; only a database failure is an error.
Result<std::optional<ShiftRow>> get(db::Connection& conn, std::string_view local_id) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE local_id = ?1", kColumns);
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, local_id));
  if (!TRY(st.step())) return std::optional<ShiftRow>{};
  return std::optional<ShiftRow>(from_row(st));
}

Result<std::optional<ShiftRow>> current(db::Connection& conn) {
  static const std::string sql = fmt::format("SELECT {} FROM shift WHERE status = 'open' LIMIT 1", kColumns);
  auto st = TRY(conn.prepare(sql));
  if (!TRY(st.step())) return std::optional<ShiftRow>{};
  return std::optional<ShiftRow>(from_row(st));
}

// Of the shift handed in, only local_id and precision are used. Its status is not looked at, so a
// copy read before another close cannot get past the check.
Result<void> close(db::Connection& conn, const ShiftRow& shift, std::string_view closed_at,
                   const std::optional<std::string>& notes, const std::vector<ShiftPayment>& rows,
                   clock::Instant now) {
  // Testing the status in the UPDATE itself makes check and change one step, and the number of
  // changed rows tells whether this call closed the shift.
  const std::int64_t changed = TRY(conn.execute(
      "UPDATE shift SET status = 'closed', closed_at = ?2, notes = ?3, sync_state = 'queued', sync_error = NULL, "
      "updated_at = ?4 WHERE local_id = ?1 AND status = 'open'",
      shift.local_id, closed_at, notes, clock::iso(now)));
  // A second close must never report success, with or without payment rows.
  if (changed != 1) {
    // Nothing was updated, so the shift is either missing or no longer open; this lookup only
    // picks the right error.
    const bool exists =
        TRY(conn.query_int64("SELECT 1 FROM shift WHERE local_id = ?1", shift.local_id)).has_value();
    if (!exists) return error::fail(error::not_found("Shift not found"));
    return error::fail(error::validation("This shift is already closed"));
  }
  std::int64_t idx = 0;
  for (const auto& r : rows) {
    // Both amounts are converted before the row is inserted, 98.50 at precision 2 becoming 9850.
    // If one does not fit, the status change and the earlier rows are already written and must be
    // rolled back by the caller.
    const std::int64_t expected = TRY(money::to_minor(r.expected, shift.precision));
    const std::int64_t counted = TRY(money::to_minor(r.counted, shift.precision));
    TRY(conn.execute(
        "INSERT INTO shift_payment (shift_local_id, idx, mode_of_payment, expected_minor, counted_minor) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        shift.local_id, ++idx, r.mode_of_payment, expected, counted));
  }
  return {};
}

// The rows carry no precision of their own, so the caller must pass the one the shift was closed
// with; 9850 read at 3 would be 9.850 instead of 98.50.
Result<std::vector<ShiftPayment>> load_payments(db::Connection& conn, std::string_view shift_local_id,
                                                std::uint32_t precision) {
  auto st = TRY(conn.prepare(
      "SELECT mode_of_payment, expected_minor, counted_minor FROM shift_payment WHERE shift_local_id = ?1 "
      "ORDER BY idx"));
  TRY(st.bind(1, shift_local_id));
  std::vector<ShiftPayment> out;
  while (TRY(st.step())) {
    out.push_back({st.text(0), Decimal::from_minor(st.int64(1), precision),
                   Decimal::from_minor(st.int64(2), precision)});
  }
  return out;
}

void add_to(ModeAmounts& list, std::string_view mode, const Decimal& amount) {
  for (auto& [m, a] : list) {
    if (m == mode) {
      a = add(a, amount);
      return;
    }
  }
  list.emplace_back(std::string(mode), amount);
}

// A mode that is not in the list gives zero, the same as one whose amounts cancel out.
Decimal sum_for(const ModeAmounts& list, std::string_view mode) {
  Decimal sum;
  for (const auto& [m, a] : list) {
    if (m == mode) sum = add(sum, a);
  }
  return sum;
}

Result<ShiftActivity> activity(db::Connection& conn, std::string_view shift_local_id) {
  ShiftActivity act;
  const auto invoices = TRY(shift_invoices(conn, shift_local_id));
  for (const auto& inv : invoices) {
    const std::uint32_t dp = inv.precision;
    const Decimal rounded = Decimal::from_minor(inv.rounded_total_minor, dp);
    const Decimal on_account = Decimal::from_minor(inv.on_account_minor, dp);
    // The totals are added with the sign they are stored with, so returns_total goes below zero by
    // itself and net sales are sales_total plus returns_total.
    if (inv.is_return) {
      ++act.returns_count;
      act.returns_total = add(act.returns_total, rounded);
      act.on_account_returned = add(act.on_account_returned, on_account);
    } else {
      ++act.sales_count;
      act.sales_total = add(act.sales_total, rounded);
      if (inv.on_account_minor > 0) {
        ++act.on_account_count;
        act.on_account_total = add(act.on_account_total, on_account);
      }
    }
    // Sales and returns share this one sum, so a return stored with negative tax lowers it.
    act.tax_total = add(act.tax_total, Decimal::from_minor(inv.total_taxes_minor, dp));

    // Text that does not read as a list of rows is passed over, and the invoice still counts in
    // the other figures.
    if (auto rows = json::read_text_as<std::vector<types::TaxBreakdownRow>>(inv.tax_breakdown_json)) {
      for (const auto& r : *rows) {
        // The first use of a label creates its entry. The rate is overwritten each time, so the
        // last invoice's spelling stays: 15 followed by 15.0 leaves 15.0.
        auto& e = act.breakdown[r.label];
        e.rate = trimmed_dec(r.rate);
        e.taxable = add(e.taxable, trimmed_dec(r.taxable));
        e.tax = add(e.tax, trimmed_dec(r.tax));
      }
    }

    std::vector<invoice::InvoiceItemRow> items;
    if (!inv.tax_rows_json) items = TRY(invoice::load_items(conn, inv.local_id, dp));
    const auto tax_rows = TRY(invoice::tax_rows_of(conn, inv.local_id, inv.tax_rows_json, items, dp));
    for (const auto& r : tax_rows) {
      const Decimal rate = trimmed_dec(r.rate).normalize();
      const Decimal taxable = trimmed_dec(r.taxable);
      const Decimal tax = trimmed_dec(r.tax);
      // Rows merge on label and rate together: 15 and 15.00 share one row, while 5 under the same
      // label starts another. The account head takes no part, and the merged row keeps the first
      // one met.
      auto it = std::find_if(act.tax_rows.begin(), act.tax_rows.end(),
                             [&](const ShiftTaxRow& t) { return t.label == r.label && t.rate == rate; });
      if (it == act.tax_rows.end()) {
        act.tax_rows.push_back({r.account_head, r.label, rate, taxable, tax});
      } else {
        it->taxable = add(it->taxable, taxable);
        it->tax = add(it->tax, tax);
      }
    }

    if (!act.first_number) act.first_number = inv.offline_number;
    act.last_number = inv.offline_number;
    act.invoices.push_back(inv.local_id);
  }

  // The payments of the sales the server has, and apart those it refused.
  std::uint64_t payment_rows = 0, refused_rows = 0;
  // One query serves both passes: the comparison with 'refused' yields 0 or 1 and is matched
  // against the bound flag, so each payment lands in exactly one of the two lists.
  for (const bool refused : {false, true}) {
    auto st = TRY(conn.prepare(
        "SELECT p.mode_of_payment, p.amount_minor, si.currency_precision FROM sales_invoice_payment p "
        "JOIN sales_invoice si ON si.local_id = p.invoice_local_id "
        "WHERE si.shift_local_id = ?1 AND (si.sync_state = 'refused') = ?2 "
        "ORDER BY si.created_at, si.offline_number, p.idx"));
    TRY(st.bind_all(shift_local_id, static_cast<std::int64_t>(refused ? 1 : 0)));
    TRY(add_mode_rows(st, refused ? act.refused_payments : act.payments, refused ? refused_rows : payment_rows));
  }
  {
    // Read from the invoices and not from the payment join above, so a refused sale paid by two
    // modes counts once and one without payments still counts.
    auto st = TRY(conn.prepare(
        "SELECT rounded_total_minor, currency_precision FROM sales_invoice WHERE shift_local_id = ?1 AND "
        "sync_state = 'refused'"));
    TRY(st.bind(1, shift_local_id));
    while (TRY(st.step())) {
      ++act.refused_count;
      act.refused_total = add(act.refused_total, Decimal::from_minor(st.int64(0), invoice::clamp_precision(st.int64(1))));
    }
  }
  {
    auto st = TRY(conn.prepare(
        "SELECT mode_of_payment, amount_minor, currency_precision, cancelled FROM shift_paid_out "
        "WHERE shift_local_id = ?1 ORDER BY created_at, local_id"));
    TRY(st.bind(1, shift_local_id));
    while (TRY(st.step())) {
      ++act.paid_out_count;
      // Skipped only after counting, so a cancelled paid-out is in paid_out_count but adds no
      // amount.
      if (st.int64(3) != 0) continue;
      add_to(act.paid_outs, st.text(0), Decimal::from_minor(st.int64(1), invoice::clamp_precision(st.int64(2))));
    }
  }
  {
    auto st = TRY(conn.prepare(
        "SELECT mode_of_payment, amount_minor, currency_precision FROM account_receipt "
        "WHERE shift_local_id = ?1 ORDER BY created_at, local_id"));
    TRY(st.bind(1, shift_local_id));
    TRY(add_mode_rows(st, act.receipts, act.receipt_count));
  }
  {
    auto shares = TRY(drawer_share::by_mode(conn, shift_local_id));
    act.drawer_shares = std::move(shares.amounts);
    act.drawer_share_rows = shares.rows;
  }
  return act;
}

// A mode whose amounts cancel out stays in the list at zero. The opening float, paid-outs and
// receipts are not part of this sum.
ModeAmounts drawer_takings(const ShiftActivity& activity) {
  ModeAmounts out;
  for (const ModeAmounts* list : {&activity.payments, &activity.refused_payments, &activity.drawer_shares})
    for (const auto& [mode, amount] : *list) add_to(out, mode, amount);
  return out;
}

}  // namespace pos_core::repo::shift
