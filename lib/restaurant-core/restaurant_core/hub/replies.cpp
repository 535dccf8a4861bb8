/*
 * Turns restaurant errors into hub errors, checks the arguments of a hub call and builds the
 * topics an order event goes to. The argument readers return either a checked value or a
 * validation error, and what they return points into the caller's JSON, which must outlive it.
 */
#include "restaurant_core/hub/replies.hpp"

#include <algorithm>
#include <array>

#include "pos_core/hub/push.hpp"

namespace restaurant_core::hub {

namespace json = pos_core::json;

HubError hub_error(RestError e) {
  using C = ErrorCode;
  // Only the message is moved out; e.kind stays valid for the switch.
  std::string m = std::move(e.message);
  switch (e.kind) {
    case C::Conflict: return HubError{std::move(m), "ValidationError", "conflict", 409, false};
    case C::NotFound: return HubError::not_found(std::move(m));
    case C::Offline:
    case C::Server:
    case C::NeedsConnection: return HubError::unavailable(std::move(m));
    case C::Auth: return HubError{std::move(m), "AuthenticationError", "auth", 401, false};
    case C::Permission:
    case C::ApprovalRequired: return HubError::permission(std::move(m));
    case C::Internal: return HubError::internal(std::move(m));
    case C::PairingCode: return HubError::pairing_code(std::move(m));
    // A kind without a case of its own, such as Locked or CreditOff, ends up here, and so would a
    // newly added one, without a compiler warning.
    default: return HubError::validation(std::move(m));
  }
}

HubResult<std::string_view> str_arg(const json::Value& args, std::string_view first, std::string_view second) {
  const json::Value* v = nullptr;
  if (args.is_object()) {
    v = args.find(first);
    // The second key is tried only when the first is absent. With {"local_id":5,"localId":"b"} the
    // 5 is found, is not text, and the call fails rather than falling back to "b".
    if (!v) v = args.find(second);
  }
  if (v && v->is_string()) return std::string_view(v->as_string());
  return std::unexpected(HubError::validation(std::string(second) + " is required"));
}

// The checks run from the outside in, so each later one can rely on the pointers found before it.
// Operations are matched by exact case.
HubResult<TillEvent> till_event(const json::Value& args, bool fire) {
  const json::Value* event = args.is_object() ? args.find("event") : nullptr;
  if (!event || !event->is_object()) return std::unexpected(HubError::validation("The till's change is missing"));
  const json::Value* type = event->find("aggregate_type");
  if (!type || !type->is_string() || type->as_string() != "Tavelo Order")
    return std::unexpected(HubError::validation("Not an order change"));
  static constexpr std::array<std::string_view, 6> kOperations = {"create", "update", "fire",
                                                                  "void",   "transfer", "close"};
  const json::Value* op = event->find("operation");
  if (!op || !op->is_string() ||
      std::find(kOperations.begin(), kOperations.end(), op->as_string()) == kOperations.end())
    return std::unexpected(HubError::validation("op must be an order operation"));
  // Both directions are checked, so a fire cannot slip in through another method and order_fire
  // cannot carry anything else.
  if (!fire && op->as_string() == "fire") return std::unexpected(HubError::validation("A fire goes with order_fire"));
  if (fire && op->as_string() != "fire") return std::unexpected(HubError::validation("order_fire sends a fire"));
  // The event stays a pointer into args, while the operation is copied.
  return TillEvent{event, op->as_string()};
}

std::optional<std::string> station_topic(std::string_view station) {
  return pos_core::hub::push::name_topic(kStationTopic, station);
}

std::vector<std::string> order_topics(const std::vector<std::string>& stations) {
  std::vector<std::string> topics{"role:pos"};
  for (const auto& s : stations) {
    // "role:pos" already counts towards the limit, which leaves room for 31 stations; later ones
    // are dropped silently.
    if (topics.size() >= kMaxTopics) break;
    auto topic = station_topic(s);
    // Duplicates are found on the finished topic, not on the station name.
    if (topic && std::find(topics.begin(), topics.end(), *topic) == topics.end()) topics.push_back(std::move(*topic));
  }
  return topics;
}

}  // namespace restaurant_core::hub
