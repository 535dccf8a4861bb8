/*
 * Opens a shift on request or as part of a sale; both ways end in `insert_open_shift`, which takes
 * the number, writes the row and records the audit event. At most one shift is open because each
 * way reads the current shift before inserting, so the read and the insert have to share one
 * transaction. `open_shift` begins and commits its own, while `open_shift_in` and `shift_for_sale`
 * begin none and rely on their caller's.
 */
#include "pos_core/service/shifts/open.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/counter.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::service::shifts {

namespace {

// In whole currency units, and itself allowed: 1000000 passes, 1000000.01 is refused.
const Decimal kLargestFloat{1000000};

// Status and sync state are written as fixed values, whatever `row` holds, and the float comes in
// as minor units beside it.
Result<void> insert_row(db::Connection& conn, const repo::shift::ShiftRow& row, std::int64_t float_minor) {
  auto st = TRY(conn.prepare(
      "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
      "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'open', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)"));
  // The order must match the placeholders. The final `opened_at` fills ?12, which serves as both
  // the creation and the update time.
  TRY(st.bind_all(row.local_id, row.shift_number, row.pos_profile, row.company, row.cashier, row.opened_at,
                  row.currency, static_cast<std::int64_t>(row.precision), row.cash_mode, float_minor,
                  std::string_view("local"), row.opened_at));
  return st.run();
}

}  // namespace

// Padded to at least six digits and not cut beyond them: counter 1 on device A1 gives
// SH-A1-000001, counter 1000000 gives SH-A1-1000000.
std::string shift_number(std::string_view device_short, std::int64_t counter) {
  return fmt::format("SH-{}-{:06}", device_short, counter);
}

// Does not look for an open shift itself; the caller must have done so in the same transaction.
// That transaction also gives the number back to the counter when a later step fails.
Result<repo::shift::ShiftRow> insert_open_shift(db::Connection& conn, const repo::device::DeviceRow& device,
                                                const repo::profile::Profile& profile, std::string_view cashier,
                                                const Decimal& opening_float, bool automatic, clock::Instant now) {
  const std::int64_t seq = TRY(repo::counter::next(conn, kShiftSeq));
  const auto& p = profile.bootstrap.profile;
  repo::shift::ShiftRow row;
  row.local_id = repo::new_id();
  row.shift_number = shift_number(device.device_short.value_or(""), seq);
  row.pos_profile = p.name;
  row.company = p.company;
  row.cashier = std::string(cashier);
  row.status = repo::shift::ShiftStatus::Open;
  row.opened_at = clock::iso(now);
  // Currency, precision and cash mode are copied into the row. The closing reads counted amounts
  // by these copies, so a later change of the profile does not change how this shift's amounts are
  // parsed.
  row.currency = p.currency;
  row.precision = shift_precision(p.currency_precision);
  row.cash_mode = cash_mode(profile.bootstrap.payment_methods);
  row.opening_float = opening_float;
  row.sync_state = types::DocSyncState::Local;
  // At precision 2 a float of 25 becomes 2500. The conversion can fail, so it comes before the
  // insert.
  const std::int64_t float_minor = TRY(money::to_minor(opening_float, row.precision));
  TRY(insert_row(conn, row, float_minor));

  json::Value detail = json::Value::object();
  // The member is present only for a shift opened by a sale; a requested opening leaves it out
  // instead of storing false.
  if (automatic) detail.push_member("auto", json::Value(true));
  detail.push_member("opening_float", json::Value(money::fmt(opening_float, row.precision)));
  detail.push_member("shift_number", json::Value(row.shift_number));
  TRY(repo::audit::record(conn, "shift_opened", kShiftAggregate, row.local_id, detail, row.cashier, now));
  return row;
}

Result<repo::shift::ShiftRow> require_open_shift(db::Connection& conn) {
  auto open = TRY(repo::shift::current(conn));
  if (!open) return error::fail(error::validation(std::string(kOpenShiftFirst)));
  return std::move(*open);
}

Result<repo::shift::ShiftRow> shift_for_sale(db::Connection& conn, std::string_view cashier, ShiftRule rule,
                                             const repo::device::DeviceRow& device,
                                             const repo::profile::Profile& profile, clock::Instant now) {
  switch (rule) {
    case ShiftRule::CashierOwn: {
      auto open = TRY(require_open_shift(conn));
      if (open.cashier == cashier) return open;
      // The lookup serves only the message: without a stored cashier or with a blank full name,
      // the cashier's id is shown.
      auto row = TRY(repo::cashier::get(conn, open.cashier));
      const std::string name =
          row && !text::is_blank(row->full_name) ? row->full_name : open.cashier;
      return error::fail(error::validation(
          fmt::format("Shift {} is open for {} \u2014 close it or switch back", open.shift_number, name)));
    }
    case ShiftRule::AnyOpen:
      return require_open_shift(conn);
    // Leaves the switch for the code below, which only this rule reaches.
    case ShiftRule::AutoOpen:
      break;
  }
  // An open shift is used whoever opened it, so a missing cashier matters only when a new one has
  // to be opened, with a float of 0.
  if (auto open = TRY(repo::shift::current(conn))) return std::move(*open);
  if (cashier.empty()) return error::fail(error::validation(std::string(kNoSignedInUser)));
  return insert_open_shift(conn, device, profile, cashier, Decimal(0), true, now);
}

Result<repo::shift::ShiftRow> open_shift(db::Connection& conn, std::string_view opening_float,
                                         const std::optional<std::string>& signed_in, const clock::Clock& clock) {
  auto tx = TRY(db::Tx::begin(conn));
  auto row = TRY(open_shift_in(conn, opening_float, signed_in, clock));
  TRY(tx.commit());
  return row;
}

// For callers that have a transaction open and want the opening to stand or fall with their own
// writes.
Result<repo::shift::ShiftRow> open_shift_in(db::Connection& conn, std::string_view opening_float,
                                            const std::optional<std::string>& signed_in, const clock::Clock& clock) {
  const auto device = TRY(require_device(conn));
  const auto profile = TRY(require_profile(conn));
  const std::uint32_t precision = shift_precision(profile.bootstrap.profile.currency_precision);
  // Amount and user are checked before the open shift is looked up, so a bad float is reported
  // even while another shift is open.
  const Decimal amount = TRY(money::parse_money(opening_float, "Opening float", precision));
  if (amount < Decimal(0)) return error::fail(error::validation(std::string(kFloatNegative)));
  if (amount > kLargestFloat) return error::fail(error::validation(std::string(kFloatTooLarge)));
  const std::string cashier = resolve_cashier(device, signed_in);
  if (cashier.empty()) return error::fail(error::validation(std::string(kNoSignedInUser)));
  const clock::Instant now = clock.now();
  if (auto open = TRY(repo::shift::current(conn))) {
    return error::fail(error::validation(fmt::format("Shift {} is already open", open->shift_number)));
  }
  return insert_open_shift(conn, device, profile, cashier, amount, false, now);
}

}  // namespace pos_core::service::shifts
