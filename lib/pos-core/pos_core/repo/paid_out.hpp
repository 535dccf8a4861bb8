// Cash paid out of the drawer during a shift (`shift_paid_out`), one row per
// expense booked against the shift, keyed by the expense's local id.
//
// What callers may rely on:
// - Only an open shift takes, changes or cancels a paid-out: a missing shift
//   is NotFound "Shift not found", a closed one Validation "This expense's
//   day is closed"; a missing paid-out is NotFound "Expense not found".
// - Amounts are checked by `amount_minor` (Validation "Choose how the
//   expense was paid", "The amount must be more than zero", "The amount has
//   more than <dp> decimals") before anything is written.
// - A cancelled row stays, so the number of paid-outs of a shift only grows.
// - No function begins or commits a transaction; callers run the read and
//   the write in their own write transaction.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/shift.hpp"

namespace pos_core::repo::paid_out {

struct PaidOut {
  std::string local_id;  // the expense's local id
  std::string shift_local_id;
  std::string mode_of_payment;
  Decimal amount;
  std::uint32_t precision = 2;
};

// What load_open gives of a stored paid-out.
struct OpenPaidOut {
  std::uint32_t precision = 0;
  bool cancelled = false;

  bool operator==(const OpenPaidOut&) const = default;
};

// The shift, which must exist and be open.
Result<shift::ShiftRow> open_shift(db::Connection& conn, std::string_view shift_local_id);

Result<std::int64_t> amount_minor(std::string_view mode, const Decimal& amount, std::uint32_t precision);

Result<void> record(db::Connection& conn, const PaidOut& paid_out, clock::Instant now);

Result<OpenPaidOut> load_open(db::Connection& conn, std::string_view local_id);

// Sets mode (trimmed) and amount of the row; call after load_open and
// amount_minor.
Result<void> edit(db::Connection& conn, std::string_view local_id, std::string_view mode, std::int64_t amount_minor,
                  clock::Instant now);

// Marks the row cancelled; call after load_open.
Result<void> cancel(db::Connection& conn, std::string_view local_id, clock::Instant now);

}  // namespace pos_core::repo::paid_out
