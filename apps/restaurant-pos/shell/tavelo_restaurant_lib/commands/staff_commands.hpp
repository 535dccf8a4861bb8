// The lock screen's staff commands, wired into the dispatcher at start-up.
// None needs an unlocked session: they are what the lock screen uses.
//
//   list_staff  the enabled cashiers, by full name without regard to case,
//               then user: [{"user","fullName","fullNameAr","roles","role",
//               "hasPin"}], "role" following from the cashier's own server
//               roles and "hasPin" true for a well-formed stored PIN hash
//   pin_check   {user, pin}: the PIN pad's check while typing (4 or 5
//               digits), answered as a JSON boolean; nobody is signed in.
//               The core's refusals ("Choose who enters the PIN", "A PIN is
//               checked while typed at 4 to 5 digits", lock-outs) unchanged
//   unlock      {user, pin}: signs the cashier in with the core's PIN check
//               (its refusals unchanged), then answers the till's status
//   lock        signs out whoever is signed in (nothing changes while no
//               cashier can sign in with a PIN), then answers the status
//
// Safe to call once, before commands arrive; the handlers run on any
// thread. No PIN reaches a log line or a reply.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_staff_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
