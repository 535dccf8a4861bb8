/*
 * Maps error kinds between the POS core and the restaurant library in both directions, and builds
 * the restaurant errors that carry a fixed message prefix. Errors enter through the RestError
 * constructor, which uses from_kind, and leave through to_core, which uses core_kind, or as a JSON
 * object through reply. The core has fewer kinds, so the two mappings are not inverses, and a
 * conflict is recognised again by its message text alone.
 */
#include "restaurant_core/error.hpp"

namespace restaurant_core::error {

namespace {

using pos_core::CoreError;
using pos_core::ErrorKind;

// Must stay a prefix of what `conflict` writes. conflict("table 4") gives "Conflict: table 4",
// goes to the core as Validation, and comes back as Conflict because of these bytes.
constexpr std::string_view kConflictPrefix = "Conflict:";

ErrorCode from_kind(const CoreError& e) {
  switch (e.kind) {
    case ErrorKind::NotConfigured: return ErrorCode::NotConfigured;
    case ErrorKind::Validation:
      return e.message.starts_with(kConflictPrefix) ? ErrorCode::Conflict : ErrorCode::Validation;
    case ErrorKind::NotFound: return ErrorCode::NotFound;
    case ErrorKind::Offline: return ErrorCode::Offline;
    case ErrorKind::Auth: return ErrorCode::Auth;
    case ErrorKind::Server: return ErrorCode::Server;
    case ErrorKind::Internal: return ErrorCode::Internal;
    case ErrorKind::Locked: return ErrorCode::Locked;
    case ErrorKind::PairingCode:
    case ErrorKind::FingerprintMismatch: return ErrorCode::PairingCode;
    // Not the mirror of core_kind: ApprovalRequired sent to the core comes back as Permission, and
    // Permission sent on becomes Validation.
    case ErrorKind::ApprovalRequired: return ErrorCode::Permission;
    case ErrorKind::AdvanceUnconfirmed: return ErrorCode::AdvanceUnconfirmed;
  }
  // Reached when the kind holds a value outside the listed cases.
  return ErrorCode::Internal;
}

ErrorKind core_kind(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotConfigured: return ErrorKind::NotConfigured;
    case ErrorCode::NotFound: return ErrorKind::NotFound;
    case ErrorCode::Offline:
    // The distinction is lost here: NeedsConnection comes back from the core as Offline.
    case ErrorCode::NeedsConnection: return ErrorKind::Offline;
    case ErrorCode::Auth: return ErrorKind::Auth;
    case ErrorCode::Locked: return ErrorKind::Locked;
    case ErrorCode::Server: return ErrorKind::Server;
    case ErrorCode::Internal: return ErrorKind::Internal;
    case ErrorCode::PairingCode: return ErrorKind::PairingCode;
    case ErrorCode::ApprovalRequired: return ErrorKind::ApprovalRequired;
    case ErrorCode::AdvanceUnconfirmed: return ErrorKind::AdvanceUnconfirmed;
    // Of this group, Conflict can be recovered by its prefix; a code such as CreditOff returns as
    // plain Validation unless its text starts with that prefix.
    case ErrorCode::Validation:
    case ErrorCode::Conflict:
    case ErrorCode::Permission:
    case ErrorCode::CreditOff:
    case ErrorCode::CustomerNotEnabled:
    case ErrorCode::NewCustomerOff:
    case ErrorCode::NotThisOutlet:
    case ErrorCode::NotHouseAccount:
    case ErrorCode::AlreadyCancelled:
    case ErrorCode::ReasonRequired:
    case ErrorCode::CashNotAllowed: return ErrorKind::Validation;
  }
  return ErrorKind::Internal;
}

// Indexed by the code's byte value, so the order must match the ErrorCode declaration: Conflict is
// 2 and finds the third entry. A code inserted in the middle of the enum without a name at the
// same place shifts every later name.
constexpr std::array<std::string_view, 22> kNames = {
    "NotConfigured",  "Validation",       "Conflict",           "NotFound",        "Offline",
    "Auth",           "Permission",       "Locked",             "Server",          "Internal",
    "PairingCode",    "CreditOff",        "CustomerNotEnabled", "NewCustomerOff",  "ApprovalRequired",
    "AdvanceUnconfirmed", "NotThisOutlet", "NotHouseAccount",   "AlreadyCancelled", "ReasonRequired",
    "NeedsConnection", "CashNotAllowed",
};

}  // namespace

std::string_view code_text(ErrorCode code) { return pos_core::json::enum_text(code); }

std::string_view code_name(ErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  // The bound keeps a value cast from outside the enum from reading past the table.
  return i < kNames.size() ? kNames[i] : "Internal";
}

RestError::RestError(const CoreError& e) : message(e.display()), kind(from_kind(e)) {}

std::string RestError::debug() const {
  return std::string(code_name(kind)) + "(" + pos_core::debug_quoted(message) + ")";
}

std::ostream& operator<<(std::ostream& os, const RestError& e) { return os << e.debug(); }

RestError conflict(std::string_view message) {
  return RestError(ErrorCode::Conflict, "Conflict: " + std::string(message));
}

RestError database(std::string_view text) {
  return RestError(ErrorCode::Internal, "database error: " + std::string(text));
}

RestError serialization(std::string_view text) {
  return RestError(ErrorCode::Internal, "serialization error: " + std::string(text));
}

// The message passes through unchanged, which keeps the conflict prefix in place for the way back.
CoreError to_core(const RestError& e) { return pos_core::error::make(core_kind(e.kind), e.message); }

pos_core::json::Value reply(const RestError& e) {
  pos_core::json::Value v = pos_core::json::Value::object();
  // Uses the interface's code text, such as "not_found", not the variant name that debug prints.
  v.push_member("code", std::string(code_text(e.kind)));
  v.push_member("message", e.message);
  return v;
}

}  // namespace restaurant_core::error
