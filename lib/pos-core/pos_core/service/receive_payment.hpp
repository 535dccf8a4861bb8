// Taking money into a customer's House Account at the till: one receipt
// row in the shift, its "Customer Payment" outbox event and its
// "payment_received" audit row, written together or not at all.
//
// `receive_payment` checks, in this order (Validation unless named):
//   device and profile required; the profile's "credit" section ("Receiving
//   payments on account needs the server to be updated first"); the request
//   id (clean_text, 80, "Request id"): an id already recorded answers that
//   receipt's view and writes nothing; at most kMaxTickedBills ticked
//   entries counted as sent, each trimmed 1 to 140 characters without
//   control characters ("A chosen bill is not a bill name"), repeats
//   dropped, order kept; ticked bills need the feature
//   "credit_settle_invoices"; the amount (parse_money "Amount" at the
//   currency precision held to 0..6) above zero; the mode of payment
//   trimmed and named exactly as a profile method; reference (140) and note
//   (500) by clean_text; a mode that is not cash-type needs a reference.
// Then, in one "BEGIN IMMEDIATE" transaction at one reading of the clock:
// the shift by the till's rule (its refusals pass on), the customer
// (open_bills::resolve; "Customer is disabled"; never the walk-in), the
// plan over the open bills, the advance confirmation when ticked bills
// leave money over (AdvanceUnconfirmed "<advance> is more than the selected
// bills. Keep it as advance on the account?"), the event to wait for, the
// printable previous balance, the row, the event and the audit row.
//
// `recorded` is false for a repeated request id (nothing new was queued).
// Failures roll everything back. Database failures are Internal
// "database error: ". Thread safety: as the connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/types/receipt.hpp"

namespace pos_core::service::receipts {

inline constexpr std::size_t kMaxTickedBills = 1000;
inline constexpr std::size_t kBillKeyChars = 140;
inline constexpr std::size_t kRequestIdChars = 80;
inline constexpr std::size_t kReferenceChars = 140;
inline constexpr std::size_t kReceiptNoteChars = 500;
inline constexpr std::string_view kPaymentReceived = "payment_received";

struct Received {
  types::ReceiptView view;
  bool recorded = false;
};

Result<Received> receive_payment(db::Connection& conn, const types::ReceiptInput& input,
                                 const std::optional<std::string>& signed_in, shifts::ShiftRule rule,
                                 const clock::Clock& clock);

// The ticked entries as stored: trimmed, checked, repeats dropped.
Result<std::vector<std::string>> clean_ticked(const std::vector<std::string>& entries);

}  // namespace pos_core::service::receipts
