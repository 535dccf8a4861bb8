// Every command of the table wired into one dispatcher: the shell's own and
// the restaurant's, each with its handler and its description. The start-up,
// the command tests and the program that writes the command schema share it,
// so that all three know the same commands.
//
// `whole_contract` renders the descriptions of every command and of the
// outlet hub's methods that the pages call (the restaurant's, and
// "/hub/session"): the document the build writes as commands.schema.json.
//
// `wire_every_command` is safe to call once per dispatcher, before commands
// arrive; `whole_contract` from any thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_every_command(Dispatcher& dispatcher);

// The descriptions of the commands wired on `dispatcher`, in table order.
Described described_commands(const Dispatcher& dispatcher);
// The hub methods the pages call, described.
Described hub_page_methods();
Contract whole_contract();

}  // namespace tavelo_restaurant_lib::commands
