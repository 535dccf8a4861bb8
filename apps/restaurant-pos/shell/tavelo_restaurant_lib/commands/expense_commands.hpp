// The expenses screen's commands, wired into the dispatcher at start-up,
// each over the restaurant service of the running core:
//
//   expense_setup   the form's set-up: switch, PIN rule, tax, photo limits,
//                   categories, suppliers, modes, cash mode
//   expense_quote   {total, withVat, tax?}: the net and tax of an amount
//   expense_list    the 200 most recent expenses, newest first
//   expense_add     {input, approval?}: records an expense
//   expense_edit    {localId, input, approval}: changes one
//   expense_delete  {localId, reason, approval}: deletes one
//
// `input` is read for its shape only (keys and JSON types); `approval` is an
// object with the texts "approver" and "pin" (absent or null: none, for
// expense_add only). A malformed argument is refused with the shell's
// invalid-argument text before the service runs; the service's refusals
// pass unchanged. The PIN never reaches a log line or a reply.
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_expense_commands(Dispatcher& d);

}  // namespace tavelo_restaurant_lib::commands
