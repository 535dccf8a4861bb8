// The order engine's refusals.
//
// An EngineError is a message and one of four kinds: invalid input (the
// event's payload is malformed or names something the outlet does not
// have), conflict (the order's state does not allow the change), not found
// (a line, order or invoice is missing) and forbidden (the user may not do
// it). `conflict` writes "Conflict: " in front of its sentence; the others
// keep their text. `to_rest` turns a refusal into the restaurant error the
// caller answers with: validation, conflict, not_found, permission.
//
// Plain values; safe to copy between threads.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "restaurant_core/error.hpp"

namespace restaurant_core::engine {

enum class EngineKind { Invalid, Conflict, NotFound, Forbidden };

struct EngineError {
  EngineKind kind = EngineKind::Invalid;
  std::string message;
  bool operator==(const EngineError&) const = default;
};

std::ostream& operator<<(std::ostream& os, const EngineError& e);

template <class T>
using EngineResult = std::expected<T, EngineError>;

EngineError invalid(std::string text);
EngineError conflict(std::string_view message);
EngineError not_found(std::string text);
EngineError forbidden(std::string text);

RestError to_rest(const EngineError& e);

inline std::unexpected<EngineError> fail(EngineError e) { return std::unexpected(std::move(e)); }

}  // namespace restaurant_core::engine
