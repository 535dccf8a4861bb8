/*
 * Builds the error values that core operations return and turns them into text. The factories in
 * the error namespace end in make, which pairs a kind with a message; database, io and
 * serialization put a prefix in front and go through internal, so their results differ by text,
 * not by kind. For logs, debug joins kind_name with the message as escaped by debug_quoted, and
 * the stream operator writes that same form.
 */
#include "pos_core/base/error.hpp"

#include <cstdio>

namespace pos_core {

// The views point at string literals, so they stay valid for the whole run. A kind added to the
// enum needs a case here and in kind_code, or it reads as Internal.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotConfigured: return "NotConfigured";
    case ErrorKind::Validation: return "Validation";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Offline: return "Offline";
    case ErrorKind::Auth: return "Auth";
    case ErrorKind::Server: return "Server";
    case ErrorKind::Internal: return "Internal";
    case ErrorKind::Locked: return "Locked";
    case ErrorKind::PairingCode: return "PairingCode";
    case ErrorKind::FingerprintMismatch: return "FingerprintMismatch";
    case ErrorKind::ApprovalRequired: return "ApprovalRequired";
    case ErrorKind::AdvanceUnconfirmed: return "AdvanceUnconfirmed";
  }
  // Reached when the value matches no enumerator, as after a cast from an out-of-range int. With
  // no default label, a compiler can warn about an enumerator that lacks a case.
  return "Internal";
}

std::string_view kind_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotConfigured: return "not_configured";
    case ErrorKind::Validation: return "validation";
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Offline: return "offline";
    case ErrorKind::Auth: return "auth";
    case ErrorKind::Server: return "server";
    case ErrorKind::Internal: return "internal";
    case ErrorKind::Locked: return "locked";
    case ErrorKind::PairingCode: return "pairing_code";
    case ErrorKind::FingerprintMismatch: return "fingerprint_mismatch";
    case ErrorKind::ApprovalRequired: return "approval_required";
    case ErrorKind::AdvanceUnconfirmed: return "advance_unconfirmed";
  }
  return "internal";
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, pass
  // the c < 0x20 test and be escaped. Here bytes from 0x80 up are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string CoreError::debug() const {
  return std::string(kind_name(kind)) + "(" + debug_quoted(message) + ")";
}

namespace error {

CoreError make(ErrorKind kind, std::string message) { return CoreError{kind, std::move(message)}; }
CoreError not_configured(std::string m) { return make(ErrorKind::NotConfigured, std::move(m)); }
CoreError validation(std::string m) { return make(ErrorKind::Validation, std::move(m)); }
CoreError not_found(std::string m) { return make(ErrorKind::NotFound, std::move(m)); }
CoreError offline(std::string m) { return make(ErrorKind::Offline, std::move(m)); }
CoreError auth(std::string m) { return make(ErrorKind::Auth, std::move(m)); }
CoreError server(std::string m) { return make(ErrorKind::Server, std::move(m)); }
CoreError internal(std::string m) { return make(ErrorKind::Internal, std::move(m)); }
CoreError locked(std::string m) { return make(ErrorKind::Locked, std::move(m)); }
CoreError pairing_code(std::string m) { return make(ErrorKind::PairingCode, std::move(m)); }
CoreError fingerprint_mismatch(std::string m) { return make(ErrorKind::FingerprintMismatch, std::move(m)); }
CoreError advance_unconfirmed(std::string m) { return make(ErrorKind::AdvanceUnconfirmed, std::move(m)); }

CoreError approval_required(std::string_view action, std::string_view subject) {
  std::string text(action);
  // An empty subject adds no "@", so "price_change" stays as it is, while "line_void" with "L1"
  // becomes "line_void@L1".
  if (!subject.empty()) {
    text += '@';
    text += subject;
  }
  return make(ErrorKind::ApprovalRequired, std::move(text));
}

CoreError database(std::string_view text) {
  return internal("database error: " + std::string(text));
}
CoreError io(std::string_view text) { return internal("io error: " + std::string(text)); }
// The temporary string from message() lives until the call ends, and the string_view overload
// copies the text before that.
CoreError io(const std::error_code& ec) { return io(ec.message()); }
CoreError serialization(std::string_view text) {
  return internal("serialization error: " + std::string(text));
}

}  // namespace error

std::ostream& operator<<(std::ostream& os, const CoreError& e) { return os << e.debug(); }

}  // namespace pos_core
