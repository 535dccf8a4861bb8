// The "Tavelo POS Shift" document the till queues when a shift closes, its
// outbox label, and the readers that the view of a closed shift uses to
// read the queued document back.
//
// The document (keys as the server reads them; money as text with exactly
// the shift's decimals, counts as integers): cashier, closed_at and
// opened_at in whole seconds, company, expense_count, invoice_local_ids,
// local_id, net_total, notes (null when none), on_account (only when the
// shift had sales, receipts or returns on account), opening_float, payments,
// pos_profile, returns_count, returns_total, sales_count, sales_total,
// shift_number, tax_total; the closing adds store_controls. A payment row
// is kept for the shift's cash mode, and for any mode with an expected or
// counted amount, cash paid-outs or receipts on account; "paid_out" is
// written for cash modes only, "received" only when the mode has receipts.
//
// Pure functions of the records handed in; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/currency.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::payload {

// "2025-03-01T10:15:30.123Z" -> "2025-03-01T10:15:30Z"; a text without "."
// unchanged.
std::string utc_seconds(std::string_view stamp);

// The document without "store_controls".
json::Value shift_payload(const repo::shift::ShiftRow& shift, std::string_view closed_at,
                          const std::optional<std::string>& notes, const repo::shift::ShiftActivity& activity,
                          const std::vector<repo::shift::ShiftPayment>& payments,
                          const std::vector<std::string>& cash_modes);

// "<shift number> · Shift · <net total for display>".
std::string shift_label(const repo::shift::ShiftRow& shift, const repo::shift::ShiftActivity& activity,
                        const types::CurrencyView& currency);

// The payment rows of a document whose value under `key` is decimal text
// other than zero, as (mode, the text as stored).
std::vector<types::ShiftAmount> rows_with(const json::Value& document, std::string_view key);

// The document's "on_account" object read back, when it has one.
std::optional<types::OnAccountSummary> shift_on_account(const json::Value& document);

// None when the shift had no sale on account, no receipt and nothing
// returned to an account.
std::optional<types::OnAccountSummary> on_account_summary(const repo::shift::ShiftActivity& activity,
                                                          std::uint32_t precision);

}  // namespace pos_core::service::payload
