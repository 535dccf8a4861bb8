// The printing and kitchen printing commands of the interface, wired into the dispatcher at
// start-up:
//
//   printer_settings       the stored printer list (no sign-in needed)
//   save_printer_settings  "printers": the list, stored and read back (a manager)
//   print_options          this device's print options (no sign-in needed)
//   save_print_options     "options": stored and read back (a manager)
//   printer_paper_status   "printer": {"printer","reachable","paper","problem"}
//   installed_printers     the computer's print queue names
//   test_print             "printer": the test page, {"ok","printer","problem"}
//   printer_presets        the 80 mm and 58 mm profiles (no sign-in needed)
//   printers_status        per kitchen station that prints paper tickets,
//                          whether this device has its printer
//                          ({"name","station","ok","problem"}); a paired till
//                          first takes the missing ones from its hub (no
//                          sign-in needed)
//   copy_hub_printers      copies the outlet hub's network printers into
//                          this device's list; answers the list (a manager)
//   kitchen_printers       the outlet's kitchen printers as this till sees
//                          them (no sign-in needed)
//   print_order_kots       "localId": prints the order's kitchen tickets
//                          that never printed; {"order", "printed"}
//
// Arguments that do not read as their records are refused before the
// handler runs; failures are the restaurant's errors.
//
// Safe to call once, before commands arrive; the handlers run on any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_printing_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
