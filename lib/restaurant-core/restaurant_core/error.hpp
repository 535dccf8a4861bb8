// The one error type of the restaurant library.
//
// Every fallible restaurant operation returns RestResult<T>: its value or a
// RestError, an English message written for the user (its whole display
// text) and a machine-readable kind, ErrorCode, that the interface reacts to
// without reading the message. A failed command answers the interface with
// `reply`: {"code": the kind's code text, "message": the message}.
//
// Conversions with the POS core's CoreError, kind by kind, the message kept:
// - from CoreError (implicit, so TRY of a core Result works inside a
//   restaurant function): a Validation text that begins with the nine bytes
//   "Conflict:" becomes Conflict, other Validation texts Validation;
//   PairingCode and FingerprintMismatch become PairingCode; ApprovalRequired
//   becomes Permission; every other kind keeps its name.
// - `to_core` (`to_core_result` for a whole result): the kinds the core does
//   not have fold into Validation
//   (Conflict, Permission and the customer-credit and cash refusals) or
//   Offline (NeedsConnection), so a conflict made by `conflict` survives a
//   trip through the core and back.
//
// Plain values; safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::error {

// Declaration order is the kind's byte value.
enum class ErrorCode : std::uint8_t {
  NotConfigured,
  Validation,
  Conflict,
  NotFound,
  Offline,
  Auth,
  Permission,
  Locked,
  Server,
  Internal,
  PairingCode,
  CreditOff,
  CustomerNotEnabled,
  NewCustomerOff,
  ApprovalRequired,
  AdvanceUnconfirmed,
  NotThisOutlet,
  NotHouseAccount,
  AlreadyCancelled,
  ReasonRequired,
  NeedsConnection,
  CashNotAllowed,
};

// The code text the interface sees: "not_configured", "conflict", ...
std::string_view code_text(ErrorCode code);
// The variant's name as written here, for log lines: "NotConfigured", ...
std::string_view code_name(ErrorCode code);

struct RestError {
  std::string message;
  ErrorCode kind = ErrorCode::Internal;

  RestError() = default;
  RestError(ErrorCode k, std::string text) : message(std::move(text)), kind(k) {}
  // The core error's kind mapped as the header says, its message kept.
  RestError(const pos_core::CoreError& e);  // NOLINT(google-explicit-constructor)

  const std::string& display() const { return message; }
  // Kind name and quoted message: Conflict("Conflict: table 4 ...").
  std::string debug() const;

  bool operator==(const RestError&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RestError& e);

// "Conflict: " + message, kind Conflict.
RestError conflict(std::string_view message);
// Internal "database error: " + the database's text.
RestError database(std::string_view text);
// Internal "serialization error: " + the JSON reader's or writer's text.
RestError serialization(std::string_view text);

// The same failure as a CoreError, message unchanged.
pos_core::CoreError to_core(const RestError& e);

// The answer of a failed command: {"code", "message"} in that order.
pos_core::json::Value reply(const RestError& e);

inline std::unexpected<RestError> fail(RestError e) { return std::unexpected(std::move(e)); }

}  // namespace restaurant_core::error

namespace restaurant_core {

using error::ErrorCode;
using error::RestError;

template <class T>
using RestResult = std::expected<T, RestError>;

namespace error {

// The same result for the core, a restaurant error turned by `to_core`.
template <class T>
pos_core::Result<T> to_core_result(RestResult<T> r) {
  if (!r) return std::unexpected(to_core(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

}  // namespace error

}  // namespace restaurant_core

namespace pos_core::json {
TAVELO_ENUM_TEXT(restaurant_core::error::ErrorCode, "ErrorCode",
                 {{E::NotConfigured, "not_configured"},
                  {E::Validation, "validation"},
                  {E::Conflict, "conflict"},
                  {E::NotFound, "not_found"},
                  {E::Offline, "offline"},
                  {E::Auth, "auth"},
                  {E::Permission, "permission"},
                  {E::Locked, "locked"},
                  {E::Server, "server"},
                  {E::Internal, "internal"},
                  {E::PairingCode, "pairing_code"},
                  {E::CreditOff, "credit_off"},
                  {E::CustomerNotEnabled, "customer_not_enabled"},
                  {E::NewCustomerOff, "new_customer_off"},
                  {E::ApprovalRequired, "approval_required"},
                  {E::AdvanceUnconfirmed, "advance_unconfirmed"},
                  {E::NotThisOutlet, "not_this_outlet"},
                  {E::NotHouseAccount, "not_house_account"},
                  {E::AlreadyCancelled, "already_cancelled"},
                  {E::ReasonRequired, "reason_required"},
                  {E::NeedsConnection, "needs_connection"},
                  {E::CashNotAllowed, "cash_not_allowed"}});
}  // namespace pos_core::json
