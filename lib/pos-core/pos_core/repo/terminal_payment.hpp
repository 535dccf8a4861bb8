// Charges on card payment terminals (`terminal_payment`), kept so that a
// started payment survives a restart; an approved charge pays at most one
// sale.
//
// What callers may rely on: `get` gives none for a missing id; `mark_used`
// ties an approved, unused charge to one invoice and refuses every other
// case with Validation "This terminal payment was already used on another
// sale". Nothing here begins or commits a transaction; the sale runs
// `mark_used` in its own write transaction.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::terminal_payment {

struct PaymentRecord {
  std::string id;
  std::string terminal;
  std::string provider;
  std::string mode_of_payment;
  std::string currency;
  std::uint32_t precision = 0;  // held to 0..6
  Decimal amount;
  std::string bill_reference;
  std::string state;
  std::optional<std::string> message;
  std::optional<std::string> qr_payload;
  std::optional<std::string> provider_ref;
  std::optional<std::string> reference;
  std::optional<std::string> card_last4;
  std::optional<std::string> card_scheme;
  bool needs_cashier_confirm = false;
  std::optional<std::string> cashier;
  std::optional<std::string> used_by_invoice;
  std::string started_at;

  bool operator==(const PaymentRecord&) const = default;
};

Result<std::optional<PaymentRecord>> get(db::Connection& conn, std::string_view id);

Result<void> mark_used(db::Connection& conn, std::string_view id, std::string_view invoice, clock::Instant now);

}  // namespace pos_core::repo::terminal_payment
