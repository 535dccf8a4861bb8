// The outlet hub's error answer, the paired till as a caller, and the hub's
// readers of pushed payloads.
//
// `HubError` is what the hub answers a paired till or screen when a call
// fails: the message, the server-style exception name, the kind code, the
// HTTP status and whether the caller may retry. Its constructors fix the
// other four fields for each kind:
//   validation 417 "ValidationError", permission 403 "PermissionError",
//   not_permitted 417 "ValidationError" code "permission" ("This till did
//   not record that expense"), auth 401 "AuthenticationError" (always
//   kBadCredentials), pairing_code 417 "PairingCodeError", unavailable 503
//   "ServiceUnavailable" (retryable), not_found 404 "DoesNotExistError",
//   internal 500 "InternalError" (retryable); upstream 502 "UpstreamError"
//   code "server" (retryable) and rate_limited 429 "RateLimitExceededError"
//   (retryable) have no sentence of their own.
// `HubError::from(CoreError)` keeps the message and maps the kind:
// NotConfigured and Offline unavailable; Validation, FingerprintMismatch and
// AdvanceUnconfirmed validation; NotFound not_found; Auth, Locked and
// ApprovalRequired permission; Server upstream; PairingCode pairing_code;
// Internal is logged at error ("hub request failed: " + text) and answers
// kCouldNotComplete, so its text never reaches a caller. `erp_error` does
// the same for a failed call the hub made to the ERP server on a caller's
// behalf: no ERP 401 or 403 is passed on, and a rate limit's wait is not.
//
// `TerminalCtx` is a paired till as the hub knows it (its registry row
// without the secret's salt and digest).
//
// The payload readers look at one member of a JSON object (anything else has
// no members): `pv_str` gives a string that holds a non-white-space character
// as sent, or a number's decimal text; `pv_dec` that text trimmed and read as
// a decimal, zero when absent or unreadable; `pv_flag` reads yes/no as the
// ERP wire does (de::flag).
//
// Plain values and pure functions (`from` logs); safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::hub::service {

inline constexpr std::string_view kBadCredentials = "This till's branch credentials are not valid; pair it again";
inline constexpr std::string_view kCouldNotComplete = "The branch master could not complete the request";
inline constexpr std::string_view kNotRecorded = "This till did not record that expense";
inline constexpr std::string_view kTillRemoved = "This till was removed from the branch master; pair it again";
inline constexpr std::string_view kScreenRemoved = "This screen was removed from the branch master; pair it again";

struct HubError {
  std::string message;
  std::string exc_type;
  std::string code;
  std::uint16_t status = 500;
  bool retryable = false;

  static HubError permission(std::string message);
  static HubError validation(std::string message);
  static HubError unavailable(std::string message);
  static HubError pairing_code(std::string message);
  static HubError not_found(std::string message);
  static HubError internal(std::string message);
  static HubError auth();
  static HubError not_permitted();
  static HubError upstream(std::string message);
  static HubError rate_limited(std::string message);

  static HubError from(const CoreError& error);

  bool operator==(const HubError&) const = default;
};

HubError erp_error(const erp::ErpError& error);

struct TerminalCtx {
  std::string terminal_id;
  std::string name;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> offline_prefix;
  std::optional<std::string> pos_profile;
  std::optional<std::string> claimed_type;
  std::optional<std::string> confirmed_type;
  // The salt of the secret the caller proved: a readmission with a repair
  // code gives the terminal a new one, so the old credential's requests
  // still in flight are told apart from the readmitted till's.
  std::string credential_salt;

  static TerminalCtx from(const repo::branch::TerminalRow& row);
  bool operator==(const TerminalCtx&) const = default;
};

std::optional<std::string> pv_str(const json::Value& payload, std::string_view key);
Decimal pv_dec(const json::Value& payload, std::string_view key);
bool pv_flag(const json::Value& payload, std::string_view key);
// The item codes of a pushed invoice's "items" (through `pv_str`), sorted,
// each once: the items whose stock a push re-emits.
std::vector<std::string> stock_item_codes(const json::Value& invoice_payload);

}  // namespace pos_core::hub::service
