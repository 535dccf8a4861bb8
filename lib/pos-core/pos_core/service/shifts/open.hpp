// Opening a cashier shift, and the shift a new document is recorded
// against.
//
// `open_shift` is the database step of opening a shift by hand: the device
// and profile required, the float read at the profile's precision (0 to 1000000
// inclusive), the cashier resolved (none at all is refused), then one
// "BEGIN IMMEDIATE" transaction that refuses a second open shift and writes
// the row, its "shift_seq" number and its "shift_opened" audit row. The
// clock is read once, after the checks, for every time stamp it writes.
// `open_shift_in` is the same inside the caller's write transaction, so that
// what the caller records with the new shift commits or rolls back with it.
//
// `insert_open_shift` and `shift_for_sale` run inside the caller's write
// transaction: the sale, return, receipt on account or expense that needs a
// shift, so that a shift opened automatically commits or rolls back with
// that document. Shift numbers are "SH-" + the device's short id + "-" + the
// counter zero-padded to six digits (SH-A1-000001, SH-A1-1000000).
//
// Refusals are Validation errors with the texts in the constants below (the
// two formats take the shift number, then the cashier's name); a refusal
// writes nothing. Database failures are Internal "database error: ...".
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/payload/names.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::shifts {

using payload::kShiftAggregate;

inline constexpr std::string_view kShiftSeq = "shift_seq";
inline constexpr std::string_view kOpenShiftFirst = "Open a shift before selling";
inline constexpr std::string_view kNoSignedInUser = "This till has no signed-in user";
inline constexpr std::string_view kFloatNegative = "Opening float must not be negative";
inline constexpr std::string_view kFloatTooLarge = "Opening float is too large";

// "SH-<short>-<counter, at least six digits>".
std::string shift_number(std::string_view device_short, std::int64_t counter);

// Writes an open shift for `cashier` with `opening_float` and its
// "shift_opened" audit row ("auto": true only when `automatic`); answers the
// row as written.
Result<repo::shift::ShiftRow> insert_open_shift(db::Connection& conn, const repo::device::DeviceRow& device,
                                                const repo::profile::Profile& profile, std::string_view cashier,
                                                const Decimal& opening_float, bool automatic, clock::Instant now);

// The open shift, or Validation "Open a shift before selling".
Result<repo::shift::ShiftRow> require_open_shift(db::Connection& conn);

// The shift a new document of `cashier` belongs to, by `rule`; under
// AutoOpen a shift is opened with a zero float when none is open.
Result<repo::shift::ShiftRow> shift_for_sale(db::Connection& conn, std::string_view cashier, ShiftRule rule,
                                             const repo::device::DeviceRow& device,
                                             const repo::profile::Profile& profile, clock::Instant now);

// The database step of opening a shift by hand (see above); `signed_in` is
// what the session gate gave. Begins and commits its own transaction.
Result<repo::shift::ShiftRow> open_shift(db::Connection& conn, std::string_view opening_float,
                                         const std::optional<std::string>& signed_in, const clock::Clock& clock);
Result<repo::shift::ShiftRow> open_shift_in(db::Connection& conn, std::string_view opening_float,
                                            const std::optional<std::string>& signed_in, const clock::Clock& clock);

}  // namespace pos_core::service::shifts
