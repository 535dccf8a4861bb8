/*
 * Brings the handlers of the command groups together on one dispatcher and turns their
 * descriptions into a single contract. `whole_contract` builds a dispatcher for that purpose,
 * fills it through `wire_every_command`, reads the descriptions back and renders them beside those
 * of the hub. Handlers and descriptions come from the same wiring, so a group left out there is
 * missing from both.
 */
#include "tavelo_restaurant_lib/commands/every_command.hpp"

#include <memory>

#include "pos_core/hub/router.hpp"
#include "restaurant_core/service/hub/hub_methods.hpp"

#include "tavelo_restaurant_lib/commands/admin_commands.hpp"
#include "tavelo_restaurant_lib/commands/bill_commands.hpp"
#include "tavelo_restaurant_lib/commands/credit_commands.hpp"
#include "tavelo_restaurant_lib/commands/day_commands.hpp"
#include "tavelo_restaurant_lib/commands/expense_commands.hpp"
#include "tavelo_restaurant_lib/commands/hub_commands.hpp"
#include "tavelo_restaurant_lib/commands/order_commands.hpp"
#include "tavelo_restaurant_lib/commands/printing_commands.hpp"
#include "tavelo_restaurant_lib/commands/qr_commands.hpp"
#include "tavelo_restaurant_lib/commands/setup_commands.hpp"
#include "tavelo_restaurant_lib/commands/shell_commands.hpp"
#include "tavelo_restaurant_lib/commands/staff_commands.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_every_command(Dispatcher& d) {
  wire_shell_commands(d);
  wire_order_commands(d);
  wire_status_commands(d);
  wire_staff_commands(d);
  wire_setup_commands(d);
  wire_printing_commands(d);
  wire_day_commands(d);
  wire_expense_commands(d);
  wire_bill_commands(d);
  wire_hub_commands(d);
  wire_admin_commands(d);
  wire_credit_commands(d);
  wire_qr_commands(d);
}

Described described_commands(const Dispatcher& d) {
  Described out;
  // Walks the table and not the wiring, so the order of the calls above does not matter here. A
  // command without a description gives null and is left out.
  for (const CommandSpec& c : command_table())
    if (const auto* description = d.description(c.name)) out.emplace_back(std::string(c.name), *description);
  return out;
}

Described hub_page_methods() {
  Described out = restaurant_core::service::page_methods();
  // The session call is described by the hub server and not by the restaurant service, so it is
  // added after that service's methods.
  out.emplace_back(std::string(pos_core::hub::server::kSessionPath), pos_core::hub::server::session_call());
  return out;
}

Contract whole_contract() {
  // Nothing runs: the dispatcher is only asked for its descriptions.
  Dispatcher d(std::make_shared<const Managed>(Mode::Pos, ""),
               [](std::string, std::move_only_function<void()>) { return false; });
  wire_every_command(d);
  return render_contract(described_commands(d), hub_page_methods());
}

}  // namespace tavelo_restaurant_lib::commands
