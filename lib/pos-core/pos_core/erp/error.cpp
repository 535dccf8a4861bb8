/*
 * Builds the failures of ERP calls and turns them into text, an HTTP status or a core error. The
 * factories set the kind and the fields that go with it, and pass free text through `bounded`; the
 * other functions mostly switch on the kind and read those same fields. A new kind has to be
 * considered in each of those switches, two of which have a default that would take it silently.
 */
#include "pos_core/erp/error.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

namespace pos_core::erp {
namespace {

// Clipping happens once, on construction, so `display` may be longer: a BadResponse with a
// 1000-character detail shows 1028, counting its 28-character prefix.
std::string bounded(std::string text) { return text::clip(std::move(text), kMaxErrorTextChars); }

}  // namespace

ErpError ErpError::unreachable(std::string detail) {
  ErpError e;
  e.kind = Unreachable;
  e.message = bounded(std::move(detail));
  return e;
}

ErpError ErpError::untrusted(std::string detail) {
  // Goes through `not_connected` and from there `unreachable`, so the result has kind Unreachable
  // with both flags set. Code that checks only `never_sent` thus covers certificate failures too.
  ErpError e = not_connected(std::move(detail));
  e.untrusted_certificate = true;
  return e;
}

ErpError ErpError::not_connected(std::string detail) {
  ErpError e = unreachable(std::move(detail));
  e.never_sent = true;
  return e;
}

ErpError ErpError::timeout() {
  ErpError e;
  e.kind = Timeout;
  return e;
}

ErpError ErpError::unauthorized(std::uint16_t status, std::string message) {
  ErpError e;
  e.kind = Unauthorized;
  e.status = status;
  e.message = bounded(std::move(message));
  return e;
}

ErpError ErpError::rate_limited(std::optional<std::uint64_t> seconds) {
  ErpError e;
  e.kind = RateLimited;
  e.retry_after = seconds;
  return e;
}

ErpError ErpError::server(std::uint16_t status, std::string message, std::optional<std::uint64_t> retry_after) {
  ErpError e;
  e.kind = Server;
  e.status = status;
  e.retry_after = retry_after;
  e.message = bounded(std::move(message));
  return e;
}

ErpError ErpError::rejected(std::string message, std::optional<std::string> exc_type, std::uint16_t status) {
  ErpError e;
  e.kind = Rejected;
  e.status = status;
  e.message = bounded(std::move(message));
  // An absent name stays absent, distinct from an empty one.
  if (exc_type) e.exc_type = bounded(std::move(*exc_type));
  return e;
}

ErpError ErpError::not_found(std::string message) {
  ErpError e;
  e.kind = NotFound;
  e.message = bounded(std::move(message));
  return e;
}

ErpError ErpError::bad_response(std::string detail) {
  ErpError e;
  e.kind = BadResponse;
  e.message = bounded(std::move(detail));
  return e;
}

ErpError ErpError::rekey_required() {
  ErpError e;
  e.kind = RekeyRequired;
  return e;
}

std::string ErpError::display() const {
  switch (kind) {
    case Unreachable: return "server unreachable: " + message;
    case Timeout: return "request to server timed out";
    case Unauthorized: return fmt::format("not authorised ({}): {}", status, message);
    case RateLimited: return "server is rate limiting requests";
    case Server: return fmt::format("server error ({}): {}", status, message);
    // Rejected and NotFound show their message bare, which is why `to_core` can move `message` out
    // for them and lose nothing.
    case Rejected: return message;
    case NotFound: return message;
    case BadResponse: return "unexpected server response: " + message;
    case RekeyRequired: return "this device must exchange its key for a device key";
  }
  // The cases above cover all nine kinds; this line serves only a value outside the enum.
  return message;
}

std::optional<std::uint16_t> ErpError::http_status() const {
  switch (kind) {
    case Unauthorized:
    case Server:
    case Rejected: return status;
    // The factories for RateLimited and RekeyRequired take no status, so the number follows from
    // the kind.
    case RateLimited: return 429;
    case RekeyRequired: return 403;
    // NotFound lands here too: it can come from a null answer and carries no status.
    default: return std::nullopt;
  }
}

std::string_view kind_name(ErpError::Kind kind) {
  switch (kind) {
    case ErpError::Unreachable: return "Unreachable";
    case ErpError::Timeout: return "Timeout";
    case ErpError::Unauthorized: return "Unauthorized";
    case ErpError::RateLimited: return "RateLimited";
    case ErpError::Server: return "Server";
    case ErpError::Rejected: return "Rejected";
    case ErpError::NotFound: return "NotFound";
    case ErpError::BadResponse: return "BadResponse";
    case ErpError::RekeyRequired: return "RekeyRequired";
  }
  return "Unknown";
}

CoreError to_core(ErpError e) {
  switch (e.kind) {
    case ErpError::Unreachable:
    case ErpError::Timeout: return error::offline(e.display());
    case ErpError::Unauthorized: return error::auth(e.display());
    case ErpError::Rejected:
      // The comparison is exact and case-sensitive: with another name, or none, the failure
      // becomes a Server error on the next line.
      if (e.exc_type && *e.exc_type == "ValidationError") return error::validation(std::move(e.message));
      return error::server(std::move(e.message));
    case ErpError::NotFound: return error::not_found(std::move(e.message));
    case ErpError::RateLimited:
    case ErpError::Server:
    case ErpError::BadResponse:
    case ErpError::RekeyRequired: return error::server(e.display());
  }
  return error::server(e.display());
}

bool method_unsupported(const ErpError& e) {
  if (e.kind == ErpError::NotFound) return true;
  // NotFound is decided by kind alone; of the rest, only Rejected has its text examined.
  if (e.kind != ErpError::Rejected) return false;
  std::string lower = e.message;
  // Lower-cases ASCII letters only, whatever the locale, and leaves other bytes alone: `Failed to
  // get method for X` becomes `failed to get method for x` and matches.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("failed to get method") != std::string::npos;
}

std::ostream& operator<<(std::ostream& os, const ErpError& e) {
  os << kind_name(e.kind) << "{";
  switch (e.kind) {
    case ErpError::Unauthorized:
    // For example, `unauthorized(401, "x")` prints as `Unauthorized{status=401, message="x"}`.
    case ErpError::Server: os << "status=" << e.status << ", message=\"" << e.message << "\""; break;
    case ErpError::Rejected:
      os << "status=" << e.status << ", message=\"" << e.message << "\", exc_type=";
      if (e.exc_type)
        os << "\"" << *e.exc_type << "\"";
      else
        os << "none";
      break;
    case ErpError::RateLimited:
      os << "retry_after=";
      if (e.retry_after)
        os << *e.retry_after;
      else
        os << "none";
      break;
    case ErpError::Unreachable:
    case ErpError::NotFound:
    case ErpError::BadResponse: os << "\"" << e.message << "\""; break;
    // Timeout and RekeyRequired have no fields to show, so they print as `Timeout{}` and
    // `RekeyRequired{}`.
    default: break;
  }
  return os << "}";
}

}  // namespace pos_core::erp
