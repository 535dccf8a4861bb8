// The set-up screens' commands, wired into the dispatcher at start-up:
//
//   server_directory  {"servers","source","fetchedAt"}: the public list of
//                     server sites (downloaded, else kept, else built in)
//   setup_find_site   {username, password}: finds the one ERP site holding
//                     the account (the device gateway, then every listed
//                     site at once) and signs the till in there; answers
//                     {"user","serverVersion","siteName","profiles"}
//   setup_register    {posProfile, deviceName}: registers the till on the
//                     outlet; answers the till's status
//   sign_in_again     {password}: new credentials for the device's own ERP
//                     user; answers the hub status
//
// The password is handed on unchanged and never logged or answered.
// Safe to call once, before commands arrive; the handlers run on any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_setup_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
