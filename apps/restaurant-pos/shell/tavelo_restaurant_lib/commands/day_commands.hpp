// The Day Open screen's commands, wired into the dispatcher at start-up,
// each over the restaurant service of the running core:
//
//   open_day           {openingFloat, approval}: opens this till's business
//                      day (its cashier shift) with the counted opening cash
//                      (decimal text, blank for 0) and, where the day-open
//                      rule asks for one, a manager's approval; answers the
//                      opened shift's ShiftView
//   day_open_status    the DayOpenStatus of this till: the day-open rule, the
//                      open shift, today's business date and day start, the
//                      shift's business date, the cash mode, the last close
//                      with what it counted in cash, whether the open day is
//                      behind or continued, the till's name and whether the
//                      day was closed today (a signed-in, unlocked session)
//   continue_open_day  {approval: {approver, pin, reason}}: a manager lets
//                      billing continue into an earlier day still open on
//                      this till; answers the status read after the grant
//   sales_report       {input: {dateFrom, dateTo, print}}: a manager's sales
//                      report of a range of business dates (blank dates:
//                      today), printing one section on request; answers
//                      {"report", "print"}
//
// `approval` (optional for open_day: absent and null mean none) must be an
// object with the texts "approver" and "pin" ("reason" a text or null, other
// keys ignored), and "openingFloat" a text; anything else is refused with
// the shell's invalid-argument text before the service runs. Refusals of the
// service pass unchanged. No PIN reaches a log line or a reply.
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_day_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
