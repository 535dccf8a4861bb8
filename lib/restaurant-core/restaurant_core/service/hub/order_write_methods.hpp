// The order methods of the restaurant's hub family that change orders on the
// outlet hub: a paired till's change ("order_event") and fire ("order_fire"),
// a kitchen display's moves ("order_update"), and the next table letter for a
// till's new order ("table_letter").
//
// `order_change(restaurant, call, args, fire)` ("order_event" and
// "order_fire"), in order, the first failure being the answer:
// 1. the change (`hub::till_event`: "event" an order change, a fire only
//    through "order_fire");
// 2. any operation but "create" names a stored order: "local_id is required"
//    (the payload's "local_id", trimmed, not blank), 404 "Order ID not found";
// 3. the owner and hold rules for the calling till (`hub_owner_check`);
//    before an order is opened on or moved to a table, the orders left paid
//    there are closed (`close_left_paid`);
// 4. the change is recorded as the calling till's own pushed document, as if
//    it came with "sync.push_batch" (`record_till_event`), while its event
//    id is marked live (the aggregate then leaves the owner check to step 3
//    and applies it as a live change); nothing is recorded by steps 1 to 3;
// 5. "order_fire": the fired tickets (the order's tickets named in the
//    payload's "kots", in the order's own order) are printed on the hub
//    ("auto" kitchen-ticket mode only) and answered as `FireResult`; a repeat
//    prints nothing and answers each ticket from the hub's print queue
//    (`repeat_prints`) with "alreadyPrinted" true;
//    "order_event": the touched orders ("transfer" with a text "merge_into":
//    that order first, then the payload's), the new tickets of a first
//    "create", and for a first "void" the void slips of the lines it
//    cancelled printed (the payload's "line_ids", or every live line of the
//    order for a whole-order void); answered as {"orders": [...], "newKots": [...]}
//    (`hub::to_value` of a `live::HubApplied`). A change recorded stays recorded when a later step
//    fails; its repeat is answered without being applied or printed again.
//
// `record_till_event`: the till must be let push documents (the core's rule
// for "sync.push_batch"); the recording's result "ok"/"duplicate" is recorded
// (true when it had been recorded before); a refusal answers its message
// ("Refused" without one) by its code: "permission" 403, "payload_conflict"
// and "conflict" (the order's state on the hub refuses it)
// 409 "conflict", a retryable one 503 "unavailable", any other 417
// "validation"; a database failure 500 "The till's change was not
// recorded". After it, as after a push: stock re-emitted, counts refreshed,
// sync worker and push-log followers woken.
//
// `order_update`: the update is "payload" when given, else the arguments;
// for a kitchen caller (a kitchen display till, any screen) every op of
// "ops" must be an object with a kitchen op (403 "A kitchen display only
// moves items through the kitchen"); a paired till that is no kitchen
// passes the owner and hold rules as with "order_event"; then the update
// is applied on the hub as its own "update" and the first changed order
// answered (500 "no order" when none).
//
// `table_letter`: "table" ("table is required"), then "local_id" or
// "localId" ("localId is required"); answers {"table_seq": N}.
//
// Thread safety: each call takes the service's database steps; called from
// any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pos_core/extension/hub.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"

namespace restaurant_core::service {

class Restaurant;

namespace hub_orders {

pos_core::extension::hub::HubResult<pos_core::json::Value> order_change(const Restaurant& restaurant,
                                                                        const ::restaurant_core::hub::HubCall& call,
                                                                        const pos_core::json::Value& args, bool fire);
pos_core::extension::hub::HubResult<pos_core::json::Value> order_update(const Restaurant& restaurant,
                                                                        const ::restaurant_core::hub::HubCall& call,
                                                                        const pos_core::json::Value& args);
pos_core::extension::hub::HubResult<pos_core::json::Value> table_letter(const Restaurant& restaurant,
                                                                        const pos_core::json::Value& args);

// True when the event had been recorded before.
pos_core::extension::hub::HubResult<bool> record_till_event(const Restaurant& restaurant,
                                                            const pos_core::extension::hub::TerminalCaller& till,
                                                            const pos_core::json::Value& event);

// A repeated fire's print states: a ticket with a ticket job still waiting
// in the queue is not printed (that job's printer and problem); without one
// it is printed when its print count is above zero.
std::vector<printing::PrintedKot> repeat_prints(std::span<const record::KotRecord> tickets,
                                                std::span<const kot_queue::QueuedPrint> rows);

}  // namespace hub_orders
}  // namespace restaurant_core::service
