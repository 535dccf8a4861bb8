/*
 * Turns failures into the `HubError` a caller is answered with, and reads single members of JSON
 * payloads, giving an empty, zero or false result for shapes it does not expect. `HubError::from`
 * and `erp_error` switch on a failure's kind and hand its text, or a fixed sentence in its place,
 * to a `HubError` constructor. `pv_dec` and `stock_item_codes` build on `pv_str`, so what counts
 * as an absent text is decided there. Nothing is kept between calls.
 */
#include "pos_core/hub/service.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::hub::service {

namespace {

constexpr logging::Target kLog{"pos_core::hub::service"};

const json::Value* member(const json::Value& payload, std::string_view key) {
  return payload.is_object() ? payload.find(key) : nullptr;
}

}  // namespace

HubError HubError::from(const CoreError& e) {
  switch (e.kind) {
    case ErrorKind::NotConfigured:
    case ErrorKind::Offline: return unavailable(e.message);
    case ErrorKind::NotFound: return not_found(e.message);
    case ErrorKind::Auth:
    case ErrorKind::Locked:
    case ErrorKind::ApprovalRequired: return permission(e.message);
    case ErrorKind::Server: return upstream(e.message);
    case ErrorKind::PairingCode: return pairing_code(e.message);
    case ErrorKind::Internal:
      kLog.error("hub request failed: " + e.message);
      return internal(std::string(kCouldNotComplete));
    // These kinds leave the switch for the validation answer below it. There is no default label,
    // so a compiler that checks switches can point out a newly added kind.
    case ErrorKind::Validation:
    case ErrorKind::FingerprintMismatch:
    case ErrorKind::AdvanceUnconfirmed: break;
  }
  return validation(e.message);
}

HubError erp_error(const erp::ErpError& e) {
  using K = erp::ErpError::Kind;
  switch (e.kind) {
    case K::Unreachable:
    case K::Timeout: return HubError::unavailable("tavelo erp is not reachable from the branch master right now");
    // The ERP refused the hub's own sign-in, not the till's, so the caller hears unavailable; a
    // 401 would read as its own credential being refused.
    case K::Unauthorized:
      return HubError::unavailable(
          "The branch master's tavelo erp sign-in needs attention; sign in again on the master");
    case K::RateLimited: return HubError::rate_limited("tavelo erp is rate limiting requests");
    case K::Server:
    case K::BadResponse: return HubError::upstream("tavelo erp error: " + e.message);
    // Starts from validation's 417 and takes over the ERP's status only within 400 to 499, leaving
    // out 401 and 403. So 409 stays 409, while 401, 403 and 500 are answered as 417.
    case K::Rejected: {
      HubError r = HubError::validation(e.message);
      if (e.status >= 400 && e.status <= 499 && e.status != 401 && e.status != 403) r.status = e.status;
      return r;
    }
    case K::NotFound: return HubError::not_found(e.message);
    case K::RekeyRequired:
      return HubError::unavailable("The branch master is exchanging its tavelo erp key; try again shortly");
  }
  return HubError::upstream("tavelo erp error: " + e.message);
}

// The values are matched to the fields by position. Many neighbours have the same type, so a
// changed field order would still compile and silently swap them.
TerminalCtx TerminalCtx::from(const repo::branch::TerminalRow& row) {
  return TerminalCtx{row.terminal_id,   row.name,        row.device_id,    row.device_short, row.offline_prefix,
                     row.pos_profile,   row.claimed_type, row.confirmed_type, row.secret_salt};
}

std::optional<std::string> pv_str(const json::Value& payload, std::string_view key) {
  const json::Value* v = member(payload, key);
  if (!v) return std::nullopt;
  // A blank string counts as absent, but any other keeps its outer spaces. Booleans, null, arrays
  // and objects fall through to nullopt.
  if (const std::string* s = v->if_string()) {
    if (text::is_blank(*s)) return std::nullopt;
    return *s;
  }
  if (v->is_number()) return erp::wire::de::number_text(*v);
  return std::nullopt;
}

std::vector<std::string> stock_item_codes(const json::Value& invoice_payload) {
  std::vector<std::string> codes;
  if (const json::Value* items = invoice_payload.is_object() ? invoice_payload.find("items") : nullptr;
      items && items->is_array())
    for (const json::Value& item : items->as_array())
      if (auto code = pv_str(item, "item_code")) codes.push_back(std::move(*code));
  // `unique` drops only equal neighbours, so the sort has to come first: B, A, B becomes A, B, B
  // and then A, B.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

Decimal pv_dec(const json::Value& payload, std::string_view key) {
  auto s = pv_str(payload, key);
  // Absent and unreadable both give zero; a caller that must tell them from a sent 0 has to look
  // at `pv_str`.
  if (!s) return Decimal();
  auto d = Decimal::from_text(text::trim(*s));
  return d ? *d : Decimal();
}

bool pv_flag(const json::Value& payload, std::string_view key) {
  const json::Value* v = member(payload, key);
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_number()) return v->number_as_double() != 0.0;
  // Only the exact text counts: "1" is yes, while "true", "01" and " 1" are no.
  if (const std::string* s = v->if_string()) return *s == "1";
  return false;
}

}  // namespace pos_core::hub::service
