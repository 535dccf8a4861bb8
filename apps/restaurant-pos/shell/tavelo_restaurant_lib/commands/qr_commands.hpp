// The interface commands of guest QR requests: "qr_list", "qr_approve",
// "qr_reject" and "qr_done".
//
// "qr_list" answers a JSON array of request views; "qr_approve" (argument
// "input", the approval) answers the approval's result; "qr_reject"
// ("request", "reason") and "qr_done" ("request") answer the request's view.
// A malformed argument is refused with the shell's invalid-argument text
// before the service runs; the service's refusals pass unchanged (a paired
// till relays to its outlet hub there).
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_qr_commands(Dispatcher& d);

}  // namespace tavelo_restaurant_lib::commands
