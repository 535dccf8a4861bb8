// A paired till's kitchen fire carried out through its outlet hub, which
// prints the tickets on its printers.
//
// `via_hub_fire(restaurant, calls, actor, payload)` answers none when the
// fire is left to the caller (a till that is not paired, a hub that `route`
// found down, or a plan with nothing in it), else the fire's `FireResult`:
// 1. `route` for "fire": the order's earlier queued changes go first; its
//    refusal is the answer (Conflict kEarlierFirst while they still wait);
// 2. the payload's "local_id" (Validation "local_id is required");
// 3. the order read back from the hub (`refresh_from_hub`); while this
//    till still holds unsent changes of it: Conflict kEarlierFirst;
// 4. the fire planned from this till's copy (`orders::plan_fire` under the
//    till context, restaurant mode required), one payload per ticket
//    (`one_per_ticket`);
// 5. each payload in turn built (`till_event`), prepared and sent live as
//    "order_fire"; the hub's answer is read as a `FireResult` (Internal
//    "serialization error: ..." otherwise), its order kept as this till's
//    copy and merged into the result (`merge_fire`). The first payload the
//    hub did not take on either attempt ends the road: the own-orders rule
//    for "fire", the INFO line "outlet hub down: firing on this till", and
//    that payload's prepared event with the ones not yet sent fired on this
//    till (`Restaurant::fire_local`), merged into the one result. When the
//    lost request may have reached the hub, the tickets of its event are
//    printed here with the reprint banner: the hub may have printed them.
//
// `one_per_ticket(planned)`: a planned payload listing several tickets
// becomes one payload per ticket (each a copy with only that ticket), in
// order; any other payload stays as it is.
//
// Any thread; no lock is held while the hub is called.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/service/live/route.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kFiringHere = "outlet hub down: firing on this till";

std::vector<pos_core::json::Value> one_per_ticket(std::vector<pos_core::json::Value> planned);

RestResult<std::optional<FireResult>> via_hub_fire(const Restaurant& restaurant, const HubCalls& calls,
                                                   const std::optional<std::string>& actor,
                                                   const pos_core::json::Value& payload);

}  // namespace restaurant_core::service::live
