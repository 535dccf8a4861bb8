// The stored cashier shifts of this till (`shift`, `shift_payment`): reading
// them, closing one with the expected and counted amount of each mode of
// payment, and gathering a shift's activity (its sales and returns, the
// payments per mode, taxes, paid-outs and receipts on account) from the
// local records.
//
// What callers may rely on:
// - No function begins, commits or rolls back a transaction; `close` must
//   run in the caller's write transaction together with its outbox event.
// - `close` succeeds only for a stored shift that is still open: a missing
//   shift is NotFound "Shift not found", a closed one Validation "This shift
//   is already closed", whatever payment rows are handed in.
// - Mode amount lists keep one pair per mode (compared byte for byte) in the
//   order the modes were first met.
// - Invoices in state 'refused' count nowhere in the activity's sales,
//   returns, taxes and payments (the server has no such invoice); they are
//   kept apart as `refused_payments`, `refused_count` and `refused_total`,
//   since their money was taken.
// - The activity's `drawer_shares` move the payments another device's
//   drawer holds out of this one, and those this drawer holds for another
//   device's sale into it (repo/drawer_share.hpp); `drawer_takings` is the
//   sum the drawer counts.
// - Database failures are Internal "database error: " + the database's text.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::shift {

enum class ShiftStatus { Open, Closed };

struct ShiftRow {
  std::string local_id;
  std::string shift_number;
  std::string pos_profile;
  std::string company;
  std::string cashier;
  ShiftStatus status = ShiftStatus::Closed;  // open exactly for the text 'open'
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string currency;
  std::uint32_t precision = 0;  // held to 0..6
  std::string cash_mode;
  Decimal opening_float;
  std::optional<std::string> notes;
  std::optional<std::string> erp_name;
  types::DocSyncState sync_state = types::DocSyncState::Queued;

  bool operator==(const ShiftRow&) const = default;
};

// The 15 columns from_row reads, in its order.
extern const std::string_view kColumns;

struct ShiftPayment {
  std::string mode_of_payment;
  Decimal expected;
  Decimal counted;

  bool operator==(const ShiftPayment&) const = default;
};

using ModeAmounts = std::vector<std::pair<std::string, Decimal>>;

struct ShiftTaxRow {
  std::string account_head;
  std::string label;
  Decimal rate;
  Decimal taxable;
  Decimal tax;

  bool operator==(const ShiftTaxRow&) const = default;
};

struct BreakdownEntry {
  Decimal rate;
  Decimal taxable;
  Decimal tax;

  bool operator==(const BreakdownEntry&) const = default;
};

struct ShiftActivity {
  ModeAmounts payments;
  std::vector<std::string> invoices;
  // Sales the server refused: not in the figures above (the server has no
  // such invoice), but their money was taken and is in the drawer.
  ModeAmounts refused_payments{};
  std::uint64_t refused_count = 0;
  Decimal refused_total{};
  std::vector<ShiftTaxRow> tax_rows;
  ModeAmounts paid_outs;  // live ones only
  ModeAmounts receipts;
  std::optional<std::string> first_number;
  std::optional<std::string> last_number;
  Decimal sales_total;
  Decimal returns_total;  // negative: returns are stored with negative totals
  Decimal tax_total;
  std::map<std::string, BreakdownEntry> breakdown;
  Decimal on_account_total;
  Decimal on_account_returned;
  std::uint64_t sales_count = 0;
  std::uint64_t returns_count = 0;
  std::uint64_t on_account_count = 0;
  std::uint64_t paid_out_count = 0;  // cancelled ones included
  std::uint64_t receipt_count = 0;
  // Payments whose drawer is not that of the device storing their sale
  // (repo/drawer_share.hpp), signed by mode: money this drawer took for sales
  // stored on another device, less the payments of sales stored here that
  // another drawer took.
  ModeAmounts drawer_shares{};
  std::uint64_t drawer_share_rows = 0;
};

// What the shift's drawer took, mode by mode: the payments of its sales,
// those the server refused, and its drawer shares (modes in that order of
// first appearance). Every figure of a drawer (the expected amounts, the
// reports' payments) is read from here.
ModeAmounts drawer_takings(const ShiftActivity& activity);

// A row that selected kColumns.
ShiftRow from_row(const db::Statement& row);

Result<std::optional<ShiftRow>> get(db::Connection& conn, std::string_view local_id);
// The open shift, if any.
Result<std::optional<ShiftRow>> current(db::Connection& conn);

// Closes the open shift and writes one shift_payment row per entry (idx 1,
// 2, ...), amounts at the shift's precision.
Result<void> close(db::Connection& conn, const ShiftRow& shift, std::string_view closed_at,
                   const std::optional<std::string>& notes, const std::vector<ShiftPayment>& rows,
                   clock::Instant now);

Result<std::vector<ShiftPayment>> load_payments(db::Connection& conn, std::string_view shift_local_id,
                                                std::uint32_t precision);

Result<ShiftActivity> activity(db::Connection& conn, std::string_view shift_local_id);

void add_to(ModeAmounts& list, std::string_view mode, const Decimal& amount);
Decimal sum_for(const ModeAmounts& list, std::string_view mode);

}  // namespace pos_core::repo::shift
