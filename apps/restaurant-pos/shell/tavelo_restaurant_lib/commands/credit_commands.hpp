// The House Account commands of the interface, wired into the dispatcher at
// start-up, each over the restaurant service of the running core:
//
//   bill_credit_customer {orderLocalId}
//                         the order's customer when it may go on House
//                         Account (its customer view), else null
//   credit_account {customerKey, limit?}
//                         {credit, bills, settleTicks}: the customer's
//                         standing, open bills (limit 200 when absent) and
//                         whether payments may name bills
//   credit_customers {query}
//                         the customers found for the House Account list
//   credit_candidates {query}
//                         the server's customers that may be given a House
//                         Account
//   credit_receipts {shiftLocalId?}
//                         the receipt views of payments on account taken at
//                         this till, of one shift or of all, newest first
//
// Refusals are the service's, unchanged. Safe to call once, before commands
// arrive; the handlers run on any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_credit_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
