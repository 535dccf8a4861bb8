// The outlet editor's access and data commands, wired into the dispatcher
// at start-up. Each passes the staff session gate.
//
//   admin_access  {"granted","manager","pinKept","online","available",
//                 "staffPage"}: outlet editing is authorised by a manager's
//                 grant for the signed-in cashier, else by a signed-in
//                 manager
//   admin_unlock  {user, pin}: the manager's PIN checked on this till (an
//                 empty PIN is refused, "Choose a manager and enter the
//                 PIN") opens outlet editing for the signed-in cashier for
//                 900 s and keeps the PIN in memory for the server calls;
//                 answers as admin_access
//   admin_data    the editor's floors, item groups, units, tax templates,
//                 price lists, providers and currency from the local
//                 masters; refused without a manager
//   admin_get_item {itemCode}: the item as the editor shows it, from the
//                 local masters
//   admin_save_table {input} -> {"name"}, admin_save_provider {input} ->
//                 {"name"}, admin_save_item {input} -> {"itemCode"}: the
//                 edit checked, stored on this till at once and queued for
//                 the server (offline too)
//   admin_providers  the providers with their commissions, by sort order
//   admin_save_item_image {input: itemCode, fileName, data}: the picture
//                 checked and sent to the server with the manager's grant;
//                 the answered thumbnail kept on this till
//   admin_item_image {itemCode}: the server's picture of one item
//   item_images   the pictures kept on this till as data URLs (offline too)
//
// Safe to call once, before commands arrive; the handlers run on any
// thread. No PIN reaches a log line or a reply.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_admin_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
