/*
 * Turns the payments typed for a sale into tenders, checks card-terminal charges against their
 * recorded rows, and later builds the stored payment rows. The calls share a SalePayments map:
 * tenders fills it, check_terminal_amounts and payment_rows read it, and mark_terminal_payments
 * ties its entries to the invoice. So tenders has to run first, with an empty map, and the same
 * map must be passed on to the others. Refusals come back as error results, which TRY hands
 * straight to the caller.
 */
#include "pos_core/service/sales/payments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::service::sales {

namespace {

// The states a stored row may have. A value outside this list is reported as an internal error,
// while a listed state other than approved is an ordinary refusal that names the state.
constexpr std::array<std::string_view, 7> kStates = {"pending", "approved", "declined", "cancelled",
                                                     "failed",  "unknown",  "dismissed"};

// Loads one recorded charge and returns it only if it can pay this row. The order of the checks
// decides the message: a declined charge that also has the wrong amount is reported as declined.
Result<repo::terminal_payment::PaymentRecord> terminal(db::Connection& conn, std::string_view id,
                                                       std::string_view mode, const Decimal& amount,
                                                       const repo::profile::Profile& profile) {
  const std::string checked = TRY(app::validate_id(id, "terminal payment id"));
  auto row = TRY(repo::terminal_payment::get(conn, checked));
  if (!row) return error::fail(error::validation("The terminal payment of this sale was not found"));
  if (!types::parse_payment_terminal_provider(row->provider))
    return error::fail(error::internal("unknown terminal provider " + row->provider));
  if (std::find(kStates.begin(), kStates.end(), row->state) == kStates.end())
    return error::fail(error::internal("unknown terminal payment state " + row->state));
  if (row->state != "approved")
    return error::fail(error::validation(fmt::format("The terminal payment is {}, not approved", row->state)));
  if (row->used_by_invoice)
    return error::fail(error::validation("This terminal payment was already used on another sale"));
  if (row->mode_of_payment != mode)
    return error::fail(error::validation(
        fmt::format("The terminal payment was collected as {}, not {}", row->mode_of_payment, mode)));
  // The currency is tested along with the amount, since 50.00 in another currency is not the same
  // payment. In the message each side is formatted with its own currency and precision.
  if (row->currency != profile.bootstrap.profile.currency || row->amount != amount)
    return error::fail(error::validation(fmt::format(
        "The terminal collected {}, not {}",
        money::format_money(row->amount, profile.currency_for(row->currency, row->precision)),
        money::format_money(amount, profile.currency_view()))));
  // The row sits inside an optional, so without the explicit move the record would be copied.
  return std::move(*row);
}

Result<void> check_reference(std::string_view mode, std::string_view reference) {
  if (utf8::count(reference) > kMaxReferenceChars)
    return error::fail(
        error::validation(fmt::format("{}: the reference is longer than {} characters", mode, kMaxReferenceChars)));
  // Steps by decoded character rather than by byte, so that is_control sees whole code points.
  for (std::size_t i = 0; i < reference.size();) {
    const utf8::Decoded d = utf8::next(reference, i);
    if (is_control(d.cp))
      return error::fail(error::validation(fmt::format("{}: the reference contains invalid characters", mode)));
    i += d.len;
  }
  return {};
}

}  // namespace

Result<std::vector<domain::Tender>> tenders(db::Connection& conn, std::span<const types::PaymentInput> rows,
                                            const repo::profile::Profile& profile, std::uint32_t precision,
                                            SalePayments& payments) {
  std::vector<domain::Tender> out;
  out.reserve(rows.size());
  for (const types::PaymentInput& row : rows) {
    // The typed name, trimmed, appears in the messages; the profile's own name is what gets stored
    // and used as the map key.
    const std::string_view typed = text::trim(row.mode);
    const auto* method = profile.payment_method(typed);
    if (!method)
      return error::fail(
          error::validation(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", typed)));
    const std::string& mode = method->mode_of_payment;
    const Decimal amount = TRY(money::parse_money(row.amount, typed, precision));
    // A blank id counts as none, so the row is then an ordinary payment.
    if (row.terminal_payment_id && !text::is_blank(*row.terminal_payment_id))
      payments.terminals.insert_or_assign(mode, TRY(terminal(conn, *row.terminal_payment_id, mode, amount, profile)));
    std::optional<std::string> reference;
    if (row.reference && !text::is_blank(*row.reference)) {
      const std::string_view typed_reference = text::trim(*row.reference);
      TRY(check_reference(typed, typed_reference));
      // Has to follow the terminal step, because it looks in the map filled there. It also refuses
      // a reference on a later row of a mode that an earlier row paid by terminal.
      if (payments.terminals.contains(mode))
        return error::fail(error::validation(fmt::format("{}: a terminal payment carries its own reference", typed)));
      reference = std::string(typed_reference);
    }
    out.push_back({mode, amount, profile.is_cash(mode), std::move(reference)});
  }
  return out;
}

Result<void> check_terminal_amounts(const Decimal& due, std::span<const domain::Tender> tenders,
                                    const SalePayments& payments) {
  if (payments.terminals.empty()) return {};
  // A negative due counts as zero, so nothing can be applied to it.
  Decimal left = std::max(due, Decimal());
  // Non-cash first, then cash. With 60 due, a Card charge of 50 is applied in full and leaves 10
  // for cash; with 40 due only 40 of it fits, which differs from the charge and is refused.
  for (const bool cash_pass : {false, true})
    for (const domain::Tender& t : tenders) {
      if (t.cash != cash_pass || !t.amount.is_positive()) continue;
      const Decimal applied = std::min(t.amount, left);
      left = left - applied;
      if (auto term = payments.terminals.find(t.mode); term != payments.terminals.end() && applied != term->second.amount)
        return error::fail(
            error::validation(fmt::format("{} is more than the amount due; start a new terminal payment", t.mode)));
    }
  return {};
}

std::vector<repo::invoice::NewInvoicePayment> payment_rows(std::span<const domain::AppliedPayment> applied,
                                                           const repo::profile::Profile& profile,
                                                           const SalePayments& payments) {
  std::vector<repo::invoice::NewInvoicePayment> out;
  out.reserve(applied.size());
  for (const domain::AppliedPayment& a : applied) {
    repo::invoice::NewInvoicePayment row;
    row.mode_of_payment = a.mode;
    // A mode the profile doesn't have leaves the payment type at its default instead of failing.
    if (const auto* method = profile.payment_method(a.mode)) row.payment_type = method->type;
    if (auto t = payments.terminals.find(a.mode); t != payments.terminals.end()) {
      row.reference = t->second.reference;
      row.card_last4 = t->second.card_last4;
      row.terminal_payment_id = t->second.id;
    } else {
      row.reference = a.reference;
    }
    row.amount = a.amount;
    row.tendered = a.tendered;
    out.push_back(std::move(row));
  }
  return out;
}

Result<void> mark_terminal_payments(db::Connection& conn, const SalePayments& payments, std::string_view invoice,
                                    clock::Instant now) {
  // Stops at the first charge that can't be marked. Earlier ones are marked by then, so the caller
  // must roll back its transaction on an error.
  for (const auto& [mode, t] : payments.terminals) TRY(repo::terminal_payment::mark_used(conn, t.id, invoice, now));
  return {};
}

}  // namespace pos_core::service::sales
