// The House Account slips on the bill printer: the bilingual slip of a
// cancelled bill (printed after the cancel, reprinted later) and the reprint
// of a payment on account.
//
// - `cancel_doc`: the bill printer and the cancel slip of a kept cancel: the
//   return's receipt data when it reads (else the slip goes without it: no
//   "REPRINT" heading, no credit-note numbers, the bill's total, no QR), the
//   sold invoice's server name and posting date filling a slip that lacks
//   them, and the approver's full name when a cashier has it.
// - `print_cancel`: prints that slip and never fails: a slip that cannot be
//   built is the outcome {ok false, problem: the error's text}, logged.
// - `print_credit_cancel`: the session gate, the House Account gate, the
//   bill key (Validation "The bill is missing"), then the newest kept cancel
//   of the bill (under the key, "local:" and the sale's local id, or the
//   sale's server name), printed as a reprint; without one, the newest
//   return against the bill rebuilt from its invoice (the approver from the
//   return's newest outbox payload); neither: NotFound "This bill was not
//   cancelled at this till".
// - `print_credit_receipt`: the session gate, the House Account gate, the
//   receipt id (Validation "The receipt is missing"), its view (NotFound
//   "Receipt not found"), and the settlement slip naming each bill by the
//   offline number this till or the customer's cached bills know, else by
//   its name without "local:". Database failures fail the command.
// - `staff_name`: a cashier's full name for a user name, none when there is
//   no such cashier or the name is blank.
//
// Slips print through Restaurant::print_docs_with without a drawer kick;
// its outcome is the answer, also for a failed print. Dates are the
// outlet's local time, "%Y-%m-%d %H:%M". Nothing is written.
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/service/credit_cancel/records.hpp"

namespace restaurant_core::service {

class Restaurant;

inline constexpr std::string_view kNotCancelledHere = "This bill was not cancelled at this till";
inline constexpr std::string_view kReceiptMissing = "The receipt is missing";

using CancelSlip = std::pair<std::optional<printing::PrinterConfig>, printing::doc::Doc>;

RestResult<CancelSlip> cancel_doc(const Restaurant& r, const credit_cancel::KeptCancel& kept, bool reprint);
printing::PrintOutcome print_cancel(const Restaurant& r, const credit_cancel::KeptCancel& kept, bool reprint);
RestResult<printing::PrintOutcome> print_credit_cancel(const Restaurant& r, std::string_view bill_key);
RestResult<printing::PrintOutcome> print_credit_receipt(const Restaurant& r, std::string_view local_id);

RestResult<std::optional<std::string>> staff_name(pos_core::db::Connection& conn, std::string_view user);

}  // namespace restaurant_core::service
