/*
 * Builds the order engine's refusals, prints them for logs and tests, and maps them to restaurant
 * errors with the message unchanged.
 */
#include "restaurant_core/engine/error.hpp"

namespace restaurant_core::engine {

std::ostream& operator<<(std::ostream& os, const EngineError& e) {
  // Indexed by the enum's value, so the names must keep the order of EngineKind: NotFound is 2 and
  // picks the third.
  static constexpr std::string_view names[] = {"Invalid", "Conflict", "NotFound", "Forbidden"};
  return os << names[static_cast<int>(e.kind)] << "(" << pos_core::debug_quoted(e.message) << ")";
}

EngineError invalid(std::string text) { return {EngineKind::Invalid, std::move(text)}; }
EngineError conflict(std::string_view message) { return {EngineKind::Conflict, "Conflict: " + std::string(message)}; }
EngineError not_found(std::string text) { return {EngineKind::NotFound, std::move(text)}; }
EngineError forbidden(std::string text) { return {EngineKind::Forbidden, std::move(text)}; }

RestError to_rest(const EngineError& e) {
  // Each kind returns from its case; the Internal error below is reached only by a value outside
  // the enum.
  switch (e.kind) {
    case EngineKind::Invalid: return RestError(ErrorCode::Validation, e.message);
    case EngineKind::Conflict: return RestError(ErrorCode::Conflict, e.message);
    case EngineKind::NotFound: return RestError(ErrorCode::NotFound, e.message);
    case EngineKind::Forbidden: return RestError(ErrorCode::Permission, e.message);
  }
  return RestError(ErrorCode::Internal, e.message);
}

}  // namespace restaurant_core::engine
