// The order commands of the interface, wired into the dispatcher at
// start-up, each over the restaurant service of the running core:
//
//   get_order    {localId}  the order as this till holds it (no gate: reads
//                           work while the till is locked); not_found "Order
//                           <id> not found"
//   list_orders  {scope}    the orders of a scope ("kitchen", "recent", any
//                           other text the live orders), as a JSON list
//   order_create {payload}  as the acting user (locked "The till is locked.
//                           Enter your PIN to continue." while nobody is
//                           signed in and the PIN lock is on), the "create"
//                           order path; answers the order
//   order_update {payload}  the same with "update"
//   order_close  {payload}  the same with "close"
//
// Answers are `OrderRecord` JSON objects; refusals are the service's,
// unchanged (the dispatcher writes them as {"code","message"}).
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_order_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
