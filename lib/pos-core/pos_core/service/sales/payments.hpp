// The payment rows of a sale: each row made a tender for the payment
// arithmetic (domain::apply_payments), card-terminal charges checked against
// what the till recorded, typed references checked, and the stored payment
// rows built afterwards.
//
// `tenders(conn, rows, profile, p, maps)`, row by row, the first refusal
// ending the sale (Validation unless said):
//   1. the mode trimmed must be the profile's exactly: "Mode of payment
//      "<mode>" is not allowed on this POS Profile";
//   2. the amount read by money::parse_money at p, the mode as its label;
//   3. a terminal payment id (not blank): validate_id ("Invalid terminal
//      payment id"); the row must exist ("The terminal payment of this sale
//      was not found"), name a provider and state the till knows (Internal
//      "unknown terminal provider X" / "unknown terminal payment state X"),
//      be approved ("The terminal payment is X, not approved"), unused
//      ("This terminal payment was already used on another sale"), of the
//      same mode ("The terminal payment was collected as X, not Y"), and of
//      the profile's currency and the same amount by value ("The terminal
//      collected X, not Y"); it then pays the mode;
//   4. a reference (not blank): at most 140 characters ("<mode>: the
//      reference is longer than 140 characters"), no control character, tab
//      and line feed included ("<mode>: the reference contains invalid
//      characters"), and none on a mode a terminal paid ("<mode>: a terminal
//      payment carries its own reference");
//   5. the tender: the profile's mode, the amount, cash when the mode's
//      type is "Cash", the typed reference; two rows of one mode are two
//      payments when their references differ (domain::apply_payments).
// `check_terminal_amounts(due, tenders, maps)`: a mode paid on a terminal
// must be applied with exactly the terminal's amount: "<mode> is more than
// the amount due; start a new terminal payment". It applies the tenders as
// domain::apply_payments does (non-cash first, in order, each up to what is
// still due, then cash) and runs before it, so that a charge larger than
// what is left gets this answer rather than the arithmetic's "Non-cash
// payments cannot exceed the amount due". `payment_rows` gives the stored rows in the
// order of the applied payments (a terminal's reference, card digits and
// id, else the row's own typed reference). `mark_terminal_payments` ties every
// terminal payment used to the new invoice (repo::terminal_payment::
// mark_used refuses one another sale took meanwhile).
//
// All run on the sale's connection inside its transaction; one thread.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/domain/payments.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/terminal_payment.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::service::sales {

inline constexpr std::size_t kMaxReferenceChars = 140;

// The terminal payments of one sale, by the profile's name of the mode.
struct SalePayments {
  std::map<std::string, repo::terminal_payment::PaymentRecord, std::less<>> terminals;
};

Result<std::vector<domain::Tender>> tenders(db::Connection& conn, std::span<const types::PaymentInput> rows,
                                            const repo::profile::Profile& profile, std::uint32_t precision,
                                            SalePayments& payments);
Result<void> check_terminal_amounts(const Decimal& due, std::span<const domain::Tender> tenders,
                                    const SalePayments& payments);
std::vector<repo::invoice::NewInvoicePayment> payment_rows(std::span<const domain::AppliedPayment> applied,
                                                           const repo::profile::Profile& profile,
                                                           const SalePayments& payments);
Result<void> mark_terminal_payments(db::Connection& conn, const SalePayments& payments, std::string_view invoice,
                                    clock::Instant now);

}  // namespace pos_core::service::sales
