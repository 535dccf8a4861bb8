// What the restaurant's hub methods share: the hub error a restaurant
// refusal becomes, the readers of a call's arguments, and the topics and
// payload of the event that tells screens and tills which orders changed.
//
// `hub_error(RestError)` keeps the message and maps the kind: conflict 409
// "ValidationError" code "conflict"; not_found 404 "DoesNotExistError";
// offline, server and needs_connection 503 "ServiceUnavailable" code
// "unavailable" (retryable); auth 401 "AuthenticationError"; permission and
// approval_required 403 "PermissionError" code "permission"; internal 500
// "InternalError" (retryable); pairing_code 417 "PairingCodeError"; every
// other kind 417 "ValidationError" code "validation".
//
// `str_arg(args, first, second)`: the text under `first`, or under `second`
// only when `first` is absent; anything but a JSON text fails validation
// second + " is required". `till_event(args, fire)`: the order change a
// paired till sends ("event" an object with "aggregate_type" "Tavelo Order"
// and an order operation; a fire only through the fire method).
// `order_topics(stations)`: "role:pos" and each station's topic once
// (`station_topic`), at most 32 topics; a station whose name makes no topic
// is left out, the event still goes to the others. `station_topic(name)`:
// "station:" + the name as the push log's `name_topic` writes it. `orders_changed_data(ids)`: {"localIds": ids}.
// `to_value(answer)`: the answer's JSON value.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/extension/hub.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/hooks/event_sink.hpp"

namespace restaurant_core::hub {

using pos_core::extension::hub::HubResult;
using pos_core::hub::service::HubError;

inline constexpr std::size_t kMaxTopics = 32;
inline constexpr std::string_view kStationTopic = "station:";

HubError hub_error(RestError error);

HubResult<std::string_view> str_arg(const pos_core::json::Value& args, std::string_view first,
                                    std::string_view second);

struct TillEvent {
  const pos_core::json::Value* event = nullptr;
  std::string operation;
};
HubResult<TillEvent> till_event(const pos_core::json::Value& args, bool fire);

std::vector<std::string> order_topics(const std::vector<std::string>& stations);
std::optional<std::string> station_topic(std::string_view station);
using hooks::orders_changed_data;

// Any answer with a `to_json` of its own.
template <class T>
HubResult<pos_core::json::Value> to_value(const T& answer) {
  return to_json(answer);
}

}  // namespace restaurant_core::hub
