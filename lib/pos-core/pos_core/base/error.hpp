// The one error type of the POS core.
//
// Every fallible core operation returns Result<T>: its value or a CoreError.
// A CoreError is a kind plus one English message written for the user; the
// message is the whole display text (the kind is never shown). Expected
// failures travel as values, never as exceptions.
//
// TRY(expr) unwraps a std::expected inside a function returning a
// std::expected (or Result<T>): on failure it returns the error, converted to
// the caller's error type when that type can be built from it.
//
// Values of these types are plain data and safe to copy between threads.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace pos_core {

// Declaration order is also the kind's number.
enum class ErrorKind {
  NotConfigured,
  Validation,
  NotFound,
  Offline,
  Auth,
  Server,
  Internal,
  Locked,
  PairingCode,
  FingerprintMismatch,
  ApprovalRequired,
  AdvanceUnconfirmed,
};

// The kind's name as written in code: "Validation", "NotFound", ...
std::string_view kind_name(ErrorKind kind);
// The kind's code as audit rows and answers carry it: "not_configured",
// "validation", "not_found", "offline", "auth", "server", "internal",
// "locked", "pairing_code", "fingerprint_mismatch", "approval_required",
// "advance_unconfirmed".
std::string_view kind_code(ErrorKind kind);

// `text` in double quotes with quotes, backslashes and control characters
// escaped (\n, \r, \t, \0, \u{1f}), as failure texts for logs show values.
std::string debug_quoted(std::string_view text);

struct CoreError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;

  // The display text: the message alone.
  const std::string& display() const { return message; }
  // Kind and quoted message, for logs of failures: Validation("amount out of range").
  std::string debug() const;

  bool operator==(const CoreError&) const = default;
};

template <class T>
using Result = std::expected<T, CoreError>;

namespace error {

CoreError make(ErrorKind kind, std::string message);
CoreError not_configured(std::string message);
CoreError validation(std::string message);
CoreError not_found(std::string message);
CoreError offline(std::string message);
CoreError auth(std::string message);
CoreError server(std::string message);
CoreError internal(std::string message);
CoreError locked(std::string message);
CoreError pairing_code(std::string message);
CoreError fingerprint_mismatch(std::string message);
// The approval action's key, joined to its subject by "@" when there is one.
CoreError approval_required(std::string_view action, std::string_view subject = {});
CoreError advance_unconfirmed(std::string message);

// "database error: " + the database's own text.
CoreError database(std::string_view text);
// "io error: " + the system's own text.
CoreError io(std::string_view text);
CoreError io(const std::error_code& ec);
// "serialization error: " + the JSON reader's or writer's text.
CoreError serialization(std::string_view text);

// std::unexpected of a core error, for returning from Result<T> functions.
inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }

}  // namespace error

std::ostream& operator<<(std::ostream& os, const CoreError& e);

namespace detail {
template <class T, class E>
inline T try_take(std::expected<T, E>&& r) { return std::move(*r); }
template <class E>
inline void try_take(std::expected<void, E>&&) {}
}  // namespace detail

}  // namespace pos_core

// Unwraps a std::expected or returns its error from the enclosing function.
#define TRY(...)                                                        \
  ({                                                                    \
    auto tavelo_try_result_ = (__VA_ARGS__);                            \
    if (!tavelo_try_result_.has_value())                                \
      return std::unexpected(std::move(tavelo_try_result_).error());    \
    ::pos_core::detail::try_take(std::move(tavelo_try_result_));        \
  })
