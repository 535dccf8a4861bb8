/*
 * Loads one terminal charge as a typed record and ties an approved charge to the invoice it pays.
 * get turns a row into a PaymentRecord, or none. mark_used makes its claim with one guarded UPDATE
 * and does not depend on an earlier get.
 */
#include "pos_core/repo/terminal_payment.hpp"

#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::terminal_payment {

Result<std::optional<PaymentRecord>> get(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(
      "SELECT id, terminal, provider, mode_of_payment, currency, precision, amount_minor, bill_reference, state, "
      "message, qr_payload, provider_ref, reference, card_last4, card_scheme, needs_cashier_confirm, cashier, "
      "used_by_invoice, started_at FROM terminal_payment WHERE id = ?1"));
  TRY(st.bind(1, id));
  if (!TRY(st.step())) return std::optional<PaymentRecord>{};
  PaymentRecord r;
  // Column numbers follow the order of the SELECT list, so a column added in the middle shifts the
  // reads after it.
  r.id = st.text(0);
  r.terminal = st.text(1);
  r.provider = st.text(2);
  r.mode_of_payment = st.text(3);
  r.currency = st.text(4);
  // Clamped before the next line, which scales the minor units by it: 12500 at precision 3 becomes
  // 12.5.
  r.precision = invoice::clamp_precision(st.int64(5));
  r.amount = Decimal::from_minor(st.int64(6), r.precision);
  r.bill_reference = st.text(7);
  r.state = st.text(8);
  r.message = st.opt_text(9);
  r.qr_payload = st.opt_text(10);
  r.provider_ref = st.opt_text(11);
  r.reference = st.opt_text(12);
  r.card_last4 = st.opt_text(13);
  r.card_scheme = st.opt_text(14);
  r.needs_cashier_confirm = st.int64(15) != 0;
  r.cashier = st.opt_text(16);
  r.used_by_invoice = st.opt_text(17);
  r.started_at = st.text(18);
  return std::optional<PaymentRecord>(std::move(r));
}

Result<void> mark_used(db::Connection& conn, std::string_view id, std::string_view invoice, clock::Instant now) {
  // State and earlier use are tested inside the UPDATE, so no stale read can come between check
  // and claim. An unknown id, an unapproved charge and a repeat for the same invoice all change 0
  // rows.
  const std::int64_t changed = TRY(conn.execute(
      "UPDATE terminal_payment SET used_by_invoice = ?2, updated_at = ?3 "
      "WHERE id = ?1 AND state = 'approved' AND used_by_invoice IS NULL",
      id, invoice, clock::iso(now)));
  if (changed != 1) return error::fail(error::validation("This terminal payment was already used on another sale"));
  return {};
}

}  // namespace pos_core::repo::terminal_payment
