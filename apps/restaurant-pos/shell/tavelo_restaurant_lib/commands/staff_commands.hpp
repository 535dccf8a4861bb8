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
//               (its refusals unchanged), ends the outlet editor's grant,
//               then answers the till's status
//   lock        drops the settings and outlet-editing grants, signs out whoever is signed in
//               (nothing changes while no cashier can sign in with a PIN),
//               then answers the status
//
// And the manager's access on this till (these pass the session gate):
//
//   manager_access      {"granted","manager","approverRoles"} for the session
//   settings_unlock     {user, pin}: a manager's PIN opens the device settings
//                       for the signed-in cashier for 900 s; answers as
//                       manager_access
//   verify_manager_pin  {user, pin, action?, orderLocalId?}: {"user",
//                       "fullName"} of the approving manager (an empty PIN:
//                       the signed-in manager approves their own action); on
//                       a paired till the outlet hub checks the PIN. With an
//                       action ("order_void", "order_set_pricing") and an
//                       order it is a one-use approval of that action on
//                       that order for 600 s
//
// Safe to call once, before commands arrive; the handlers run on any
// thread. No PIN reaches a log line or a reply.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_staff_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
