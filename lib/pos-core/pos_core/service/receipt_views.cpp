/*
 * Builds the display form of stored payments on account, one at a time or as a list. Both lookups
 * load the row and the current profile and pass them to the same view function, so a receipt looks
 * alike in either place. The lines are added in the order they are shown.
 */
#include "pos_core/service/receipt_views.hpp"

#include <string>

#include "pos_core/base/money.hpp"
#include "pos_core/expenses/cash.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::service::receipts {
namespace {

using types::ReceiptLine;
using types::ReceiptLineKind;

// A NULL first parameter switches the shift filter off. The rowid settles equal times, which keeps
// the order stable.
constexpr std::string_view kListed =
    "SELECT local_id FROM account_receipt WHERE ?1 IS NULL OR shift_local_id = ?1 "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2";

}  // namespace

types::ReceiptView view(const repo::profile::Profile& profile, const repo::account_receipt::ReceiptRow& row) {
  const std::uint32_t p = row.currency_precision;
  types::ReceiptView v;
  v.local_id = row.local_id;
  v.shift_local_id = row.shift_local_id;
  v.customer_key = row.customer_key;
  v.customer_name = row.customer_name;
  v.mode_of_payment = row.mode_of_payment;
  v.cash = expenses::is_cash(profile.bootstrap.payment_methods, row.mode_of_payment);
  v.currency = profile.currency_view().code;
  v.amount = money::fmt_minor(row.amount_minor, p);
  v.lines.push_back(ReceiptLine{ReceiptLineKind::Customer, "Customer", "العميل", row.customer_name});
  if (row.previous_balance_minor) {
    // Decimals, so that no pair of stored minor amounts can wrap (both fit
    // 64 bits; their difference always fits a Decimal).
    const Decimal before = Decimal::from_minor(*row.previous_balance_minor, p);
    // With a previous balance of 50.00 and a payment of 60.00 the difference is -10.00, so the
    // balance becomes zero and the advance 10.00. A payment of exactly 50.00 leaves a zero balance
    // and no advance.
    const Decimal diff = *Decimal::checked_sub(before, Decimal::from_minor(row.amount_minor, p));
    v.previous_balance = money::fmt_minor(*row.previous_balance_minor, p);
    v.balance = money::fmt(diff.is_negative() ? Decimal() : diff, p);
    if (diff.is_negative()) v.advance = money::fmt(-diff, p);
    v.lines.push_back(
        ReceiptLine{ReceiptLineKind::PreviousBalance, "Previous balance", "الرصيد السابق", *v.previous_balance});
    v.lines.push_back(ReceiptLine{ReceiptLineKind::Received, "Received", "المبلغ المستلم", v.amount});
    // The advance is set only when the payment exceeds the previous balance, so exactly one of the
    // two closing lines is added.
    if (v.advance)
      v.lines.push_back(ReceiptLine{ReceiptLineKind::Advance, "Advance", "دفعة مقدمة", *v.advance});
    else
      v.lines.push_back(ReceiptLine{ReceiptLineKind::Balance, "Balance", "الرصيد", *v.balance});
  } else {
    v.lines.push_back(ReceiptLine{ReceiptLineKind::Received, "Received", "المبلغ المستلم", v.amount});
  }
  v.reference = row.reference;
  v.note = row.note;
  v.created_at = row.created_at;
  v.sync_state = std::string(types::text(row.sync_state));
  v.sync_error = row.sync_error;
  v.title_en = "PAYMENT RECEIVED";
  v.title_ar = "سند قبض";
  v.invoices = row.invoices;
  v.planned = row.planned;
  v.allocation = row.allocation;
  return v;
}

Result<types::ReceiptView> view_of(db::Connection& conn, std::string_view local_id) {
  // The receipt is looked up before the profile, so an unknown id is reported as not found even on
  // a till without a profile.
  auto row = TRY(repo::account_receipt::get(conn, local_id));
  if (!row) return error::fail(error::not_found("Receipt not found"));
  const auto profile = TRY(require_profile(conn));
  return view(profile, *row);
}

Result<std::vector<types::ReceiptView>> list(db::Connection& conn, std::optional<std::string_view> shift_local_id) {
  // The profile is required first, so without one the call fails even when there are no receipts
  // to list.
  const auto profile = TRY(require_profile(conn));
  std::vector<std::string> ids;
  {
    // The ids are collected in a block of their own, so this statement is gone before the reads by
    // id start on the same connection.
    auto st = TRY(conn.prepare(kListed));
    TRY(st.bind(1, shift_local_id));
    TRY(st.bind(2, kListedReceipts));
    while (TRY(st.step())) ids.push_back(st.text(0));
  }
  std::vector<types::ReceiptView> out;
  out.reserve(ids.size());
  // An id whose row is no longer found is skipped, so the result can be shorter than the list of
  // ids; a database failure ends the whole call.
  for (const auto& id : ids)
    if (auto row = TRY(repo::account_receipt::get(conn, id))) out.push_back(view(profile, *row));
  return out;
}

}  // namespace pos_core::service::receipts
