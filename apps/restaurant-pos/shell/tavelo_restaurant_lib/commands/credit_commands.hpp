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
//   receive_credit_payment {input}
//                         takes a payment on account (ReceiptInput) and
//                         answers its receipt view
//   credit_bills {customerKey}
//                         the customer's House Account bills with this
//                         till's own of the last 30 days, each marked
//                         cancellable or cancelled
//   create_credit_customer {input}
//                         {outcome, customer}: "created", or
//                         "duplicate_mobile" with the customer that has the
//                         same mobile number
//   approve_credit {action, subject?, approver, pin, customer?, existing?}
//                         a manager's approval (PIN checked), held for one
//                         use by this till
//   enable_credit_customer {input, approval}
//                         switches on an existing customer's House Account
//   quote_credit_cancel {billKey}
//                         what cancelling a House Account bill would credit
//                         back and refund (CancelQuote)
//   cancel_credit_bill {input}
//                         cancels the bill by one whole return (CancelInput)
//                         and answers its CancelView; a repeated clientRef
//                         answers the kept view
//   print_credit_cancel {billKey}
//                         reprints a cancelled bill's slip (PrintOutcome)
//   print_credit_receipt {localId}
//                         reprints a payment on account (PrintOutcome)
//
// Refusals are the service's, unchanged. Safe to call once, before commands
// arrive; the handlers run on any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_credit_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
