/*
 * Checks and writes the paid-outs of a shift. record runs its own checks in order (shift, amount,
 * duplicate) before it inserts, while edit and cancel are bare updates that rely on the caller
 * having run load_open first, and for edit also amount_minor. Errors travel back through TRY, so
 * the first failing check decides the message.
 */
#include "pos_core/repo/paid_out.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::paid_out {

Result<shift::ShiftRow> open_shift(db::Connection& conn, std::string_view shift_local_id) {
  auto row = TRY(shift::get(conn, shift_local_id));
  if (!row) return error::fail(error::not_found("Shift not found"));
  if (row->status != shift::ShiftStatus::Open) return error::fail(error::validation("This expense's day is closed"));
  return std::move(*row);
}

Result<std::int64_t> amount_minor(std::string_view mode, const Decimal& amount, std::uint32_t precision) {
  if (text::is_blank(mode)) return error::fail(error::validation("Choose how the expense was paid"));
  if (!amount.is_positive()) return error::fail(error::validation("The amount must be more than zero"));
  // Normalizing drops trailing zeros before the decimals are counted: at precision 2, 12.500 has
  // one decimal and passes as 1250 minor units, while 12.505 has three and is refused.
  if (amount.normalize().scale() > precision) {
    return error::fail(error::validation(fmt::format("The amount has more than {} decimals", precision)));
  }
  return money::to_minor(amount, precision);
}

Result<void> record(db::Connection& conn, const PaidOut& p, clock::Instant now) {
  TRY(open_shift(conn, p.shift_local_id));
  const std::int64_t minor = TRY(amount_minor(p.mode_of_payment, p.amount, p.precision));
  // Cancelled rows count too, so the id of a cancelled expense cannot be recorded again.
  if (TRY(conn.query_int64("SELECT 1 FROM shift_paid_out WHERE local_id = ?1", p.local_id))) {
    return error::fail(error::validation("This expense is already recorded"));
  }
  const std::string ts = clock::iso(now);
  TRY(conn.execute(
      "INSERT INTO shift_paid_out (local_id, shift_local_id, mode_of_payment, amount_minor, currency_precision, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      p.local_id, p.shift_local_id, text::trim(p.mode_of_payment), minor, p.precision, ts));
  return {};
}

// A cancelled paid-out still loads, with its flag set, and it is up to the caller to act on that.
// A shift that is not open fails the call.
Result<OpenPaidOut> load_open(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(
      "SELECT shift_local_id, currency_precision, cancelled FROM shift_paid_out WHERE local_id = ?1"));
  TRY(st.bind(1, local_id));
  if (!TRY(st.step())) return error::fail(error::not_found("Expense not found"));
  const std::string shift_id = st.text(0);
  OpenPaidOut out{invoice::clamp_precision(st.int64(1)), st.int64(2) != 0};
  TRY(open_shift(conn, shift_id));
  return out;
}

Result<void> edit(db::Connection& conn, std::string_view local_id, std::string_view mode, std::int64_t amount_minor,
                  clock::Instant now) {
  // An id without a row matches nothing and is no SQL error, so only the earlier load_open reports
  // a missing expense.
  TRY(conn.execute("UPDATE shift_paid_out SET mode_of_payment = ?2, amount_minor = ?3, updated_at = ?4 "
                   "WHERE local_id = ?1",
                   local_id, text::trim(mode), amount_minor, clock::iso(now)));
  return {};
}

Result<void> cancel(db::Connection& conn, std::string_view local_id, clock::Instant now) {
  TRY(conn.execute("UPDATE shift_paid_out SET cancelled = 1, updated_at = ?2 WHERE local_id = ?1", local_id,
                   clock::iso(now)));
  return {};
}

}  // namespace pos_core::repo::paid_out
