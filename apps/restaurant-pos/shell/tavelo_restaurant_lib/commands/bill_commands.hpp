// The bill and price commands of the interface, wired into the dispatcher at
// start-up, each over the restaurant service of the running core:
//
//   quote_bill        {request}   the priced bill of a bill request (no
//                                 session needed), as the bill view
//   order_owners      {}          on a paired till, the live orders other
//                                 devices opened: {cutOff, elsewhere}
//   reserve_bill_part {request, partId, screen?}
//                                 reserves the part for this till (and for
//                                 the screen that asks, against the other
//                                 screens of this till); answers
//                                 {orderLocalId, partId, until, hubUnreachable}
//   release_bill_part {request, partId, screen?}
//                                 gives up this till's (and that screen's)
//                                 reservation; null
//   override_bill_hold {orderLocalId, partId, approver, pin, dryRun?}
//                                 a manager releases whichever till holds the
//                                 part; null ("dryRun" true only checks,
//                                 before any PIN, with approver and pin left
//                                 out, and writes and sends nothing)
//   override_order_hold {orderLocalId, approver, pin, reason, dryRun?}
//                                 a manager lets this till bill a held order
//                                 for 900 s; the override, or null ("dryRun"
//                                 true only checks, before the reason and
//                                 the PIN, which it leaves out; null)
//   order_set_pricing {localId, orderType?, provider?, approvedBy?,
//                      approverPin?, dryRun?}
//                                 changes an order's type and provider and
//                                 reprices it; answers the order (a named
//                                 approver needs the PIN here or a grant of
//                                 verify_manager_pin; "dryRun" true only
//                                 checks, before any PIN, and writes
//                                 nothing). A
//                                 "provider" that is neither text nor null is
//                                 refused first with Validation "provider
//                                 must be a service provider's name or null"
//   menu_prices       {orderType, provider?}
//                                 every enabled item's channel rate (text, or
//                                 null without one), by item code
//   size_options      {sizes, defaultPrice}
//                                 a manager's check and preview of an item's
//                                 sizes: [{name, nameAr, priceDelta,
//                                 isDefault}]
//
// Refusals are the service's, unchanged. Safe to call once, before commands
// arrive; the handlers run on any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_bill_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
