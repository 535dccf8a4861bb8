// The failure of one exchange with the ERP server.
//
// Every ERP call returns its record or an ErpError. The kind says what went
// wrong in terms of the exchange (no connection, a time-out, an HTTP status,
// an answer that cannot be read); the fields a kind does not use stay empty.
// `display()` is the whole user text of the failure; `to_core` turns it into
// the core's CoreError, which is how the rest of the core sees ERP failures.
// The sync engine also looks at the kinds themselves (RateLimited's wait,
// RekeyRequired). Texts reach an ErpError from the server's answers, so the
// factories clip the message and the exception name to kMaxErrorTextChars
// characters (text::clip), whatever the server sent.
//
// Plain data: copyable, safe to hand between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos_core/base/error.hpp"

namespace pos_core::erp {

// The longest message or exception name an ErpError carries, in characters.
inline constexpr std::size_t kMaxErrorTextChars = 1000;

struct ErpError {
  // Declaration order is fixed.
  enum Kind : std::uint8_t {
    Unreachable,    // message: the failure's own text
    Timeout,        //
    Unauthorized,   // status, message
    RateLimited,    // retry_after (seconds, when the server gave a whole number)
    Server,         // status, message; retry_after for a 503 that gave one
    Rejected,       // message, exc_type, status
    NotFound,       // message
    BadResponse,    // message: the detail
    RekeyRequired,  //
  };

  Kind kind = Unreachable;
  std::uint16_t status = 0;
  std::string message;
  std::optional<std::string> exc_type;
  std::optional<std::uint64_t> retry_after;
  // Unreachable only: the TLS handshake stopped because the server's
  // certificate failed the check (a pin that does not match, an unknown
  // authority, another host's name); nothing was sent.
  bool untrusted_certificate = false;
  // Unreachable only: no connection was made (refused, no route, no such
  // name, the TLS handshake failed), so the request never left this
  // machine. A failure after the connection was made (reset, no answer)
  // leaves it false: the request may have arrived.
  bool never_sent = false;

  static ErpError unreachable(std::string detail);
  static ErpError untrusted(std::string detail);
  static ErpError not_connected(std::string detail);
  static ErpError timeout();
  static ErpError unauthorized(std::uint16_t status, std::string message);
  static ErpError rate_limited(std::optional<std::uint64_t> seconds);
  static ErpError server(std::uint16_t status, std::string message,
                         std::optional<std::uint64_t> retry_after = std::nullopt);
  static ErpError rejected(std::string message, std::optional<std::string> exc_type, std::uint16_t status);
  static ErpError not_found(std::string message);
  static ErpError bad_response(std::string detail);
  static ErpError rekey_required();

  // The user text: "server unreachable: " + detail, "request to server timed
  // out", "not authorised (401): " + message, ... (nothing else is added).
  std::string display() const;

  // The HTTP status the failure stands for: the carried one for Unauthorized,
  // Server and Rejected, 429 for RateLimited, 403 for RekeyRequired, none
  // otherwise.
  std::optional<std::uint16_t> http_status() const;

  bool operator==(const ErpError&) const = default;
};

template <class T>
using ErpResult = std::expected<T, ErpError>;

inline std::unexpected<ErpError> fail(ErpError e) { return std::unexpected(std::move(e)); }

// The kind's name as written in code ("Unreachable", "RateLimited", ...).
std::string_view kind_name(ErpError::Kind kind);

// The core error of an ERP failure: Unreachable and Timeout are Offline,
// Unauthorized is Auth, NotFound keeps its message as NotFound, Rejected with
// the exception name exactly "ValidationError" is Validation with the server's
// message, everything else is Server with the display text.
CoreError to_core(ErpError e);

template <class T>
Result<T> to_core(ErpResult<T>&& r) {
  if (!r) return std::unexpected(to_core(std::move(r).error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// Whether the failure says the server lacks the method: NotFound, or Rejected
// whose message (lower-cased) contains "failed to get method".
bool method_unsupported(const ErpError& e);

// Kind and fields, for test output and logs of failures.
std::ostream& operator<<(std::ostream& os, const ErpError& e);

}  // namespace pos_core::erp
