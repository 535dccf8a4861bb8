// The "Sales Invoice" document the till queues for every sale and return it
// stores, its outbox label, and the two additions callers make to it.
//
// The builders are pure functions of the NewInvoice the caller stores in
// the same transaction. Money is text with exactly the invoice's decimals
// (money::fmt); quantities, conversion factors and percentages are plain
// decimal text (money::fmt_plain); nothing is a floating-point number.
//
// What callers may rely on:
// - payment rows of zero amount are left out;
// - a sale writes return_against, return_against_local_id and each line's
//   against_line_no and against_row_name as null; a return that names no
//   sold invoice at all leaves those four keys out;
// - return_against_local_id is the sold invoice's local id, else its id on
//   the other till of the outlet (the branch id);
// - a positive on-account amount is "credit_offset" on a return and
//   "on_account" on a sale, never both; zero or less writes neither;
// - a customer local id makes "customer" null (the server has not named
//   that customer yet);
// - the document has no tax rows, change, discount totals or customer name:
//   the server taxes from the templates; "client_totals" carries the till's
//   own totals for comparison.
//
// Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/currency.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/payload/names.hpp"

namespace pos_core::service::payload {

json::Value invoice_payload(const repo::invoice::NewInvoice& invoice,
                            const std::optional<std::string>& customer_local_id);

// "credit_customer_as_of" (trimmed) on a sale with a positive on-account
// amount; nothing for a return, nothing on account, or a blank text.
void add_credit_customer_as_of(json::Value& document, const repo::invoice::NewInvoice& invoice,
                               const std::optional<std::string>& as_of);

// "approval": {"action": "return", "approved_by", "approved_at"} for an
// approval of the action `return`; any other approval adds nothing.
void add_return_approval(json::Value& document, const std::optional<approvals::Approval>& approval);

// "<offline number> · Sale|Return · <rounded total for display>".
std::string invoice_label(const repo::invoice::NewInvoice& invoice, const types::CurrencyView& currency);

}  // namespace pos_core::service::payload
