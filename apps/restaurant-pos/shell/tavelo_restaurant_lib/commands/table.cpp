/*
 * Holds the fixed list of commands the shell knows and answers lookups in it. A row ties a command
 * name to the kind of state its handler needs, to the way its errors are reported and to a group.
 * `find_command` turns a name into its row, and `state_argument` turns the row's need into an
 * argument name. Everything here is constant data, so it can be read from any thread without
 * locking and needs no set-up call.
 */
#include "tavelo_restaurant_lib/commands/table.hpp"

#include <array>

namespace tavelo_restaurant_lib::commands {

namespace {

// The array has exactly `kCommandCount` places, so adding or removing a command means changing
// that constant too. One row too many does not compile; one too few does, and leaves a
// value-initialised row at the end. Names must be unique, since a lookup stops at the first match.
// Outside the shell group, all rows need the state and use the hidden error path. The group does
// not follow the file that wires a command: `app_status` is listed under staff and `hub_status`
// under hub, though `wire_status_commands` wires both.
constexpr std::array<CommandSpec, kCommandCount> kTable = {{
    // shell
    {"shell_info", Needs::Mode, ErrorPath::Hidden, "shell"},
    {"log_folder", Needs::LogDir, ErrorPath::Hidden, "shell"},
    {"open_log_folder", Needs::LogDir, ErrorPath::Plain, "shell"},
    {"check_for_update", Needs::Updates, ErrorPath::Hidden, "shell"},
    {"download_update", Needs::Updates, ErrorPath::Plain, "shell"},
    {"install_update", Needs::Updates, ErrorPath::Plain, "shell"},
    {"update_status", Needs::Updates, ErrorPath::Bare, "shell"},
    // orders
    {"get_order", Needs::State, ErrorPath::Hidden, "orders"},
    {"list_orders", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_create", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_update", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_close", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_set_pricing", Needs::State, ErrorPath::Hidden, "orders"},
    {"menu_prices", Needs::State, ErrorPath::Hidden, "orders"},
    {"quote_bill", Needs::State, ErrorPath::Hidden, "orders"},
    {"print_bill", Needs::State, ErrorPath::Hidden, "orders"},
    {"print_receipt", Needs::State, ErrorPath::Hidden, "orders"},
    {"settle_bill", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_receipts", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_owners", Needs::State, ErrorPath::Hidden, "orders"},
    {"override_order_hold", Needs::State, ErrorPath::Hidden, "orders"},
    {"override_bill_hold", Needs::State, ErrorPath::Hidden, "orders"},
    {"reserve_bill_part", Needs::State, ErrorPath::Hidden, "orders"},
    {"release_bill_part", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_fire", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_void", Needs::State, ErrorPath::Hidden, "orders"},
    {"order_transfer", Needs::State, ErrorPath::Hidden, "orders"},
    // printing
    {"copy_hub_printers", Needs::State, ErrorPath::Hidden, "printing"},
    {"installed_printers", Needs::State, ErrorPath::Hidden, "printing"},
    {"print_options", Needs::State, ErrorPath::Hidden, "printing"},
    {"printer_paper_status", Needs::State, ErrorPath::Hidden, "printing"},
    {"printer_presets", Needs::State, ErrorPath::Hidden, "printing"},
    {"printer_settings", Needs::State, ErrorPath::Hidden, "printing"},
    {"printers_status", Needs::State, ErrorPath::Hidden, "printing"},
    {"save_print_options", Needs::State, ErrorPath::Hidden, "printing"},
    {"save_printer_settings", Needs::State, ErrorPath::Hidden, "printing"},
    {"test_print", Needs::State, ErrorPath::Hidden, "printing"},
    // kitchen
    {"kitchen_printers", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"kitchen_queue", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"kot_print_queue", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"print_order_kots", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"reprint_all_kot_slips", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"reprint_kot_slip", Needs::State, ErrorPath::Hidden, "kitchen"},
    {"retry_kot_prints", Needs::State, ErrorPath::Hidden, "kitchen"},
    // sync
    {"sync_now", Needs::State, ErrorPath::Hidden, "sync"},
    {"sync_problems", Needs::State, ErrorPath::Hidden, "sync"},
    {"retry_sync_event", Needs::State, ErrorPath::Hidden, "sync"},
    {"retry_all_sync_events", Needs::State, ErrorPath::Hidden, "sync"},
    {"dismiss_sync_event", Needs::State, ErrorPath::Hidden, "sync"},
    // day
    {"close_day", Needs::State, ErrorPath::Hidden, "day"},
    {"continue_open_day", Needs::State, ErrorPath::Hidden, "day"},
    {"day_closes", Needs::State, ErrorPath::Hidden, "day"},
    {"day_open_status", Needs::State, ErrorPath::Hidden, "day"},
    {"day_report", Needs::State, ErrorPath::Hidden, "day"},
    {"day_status", Needs::State, ErrorPath::Hidden, "day"},
    {"open_day", Needs::State, ErrorPath::Hidden, "day"},
    {"sales_report", Needs::State, ErrorPath::Hidden, "day"},
    // admin
    {"admin_access", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_data", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_get_item", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_item_image", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_providers", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_save_item", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_save_item_image", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_save_provider", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_save_table", Needs::State, ErrorPath::Hidden, "admin"},
    {"admin_unlock", Needs::State, ErrorPath::Hidden, "admin"},
    {"item_images", Needs::State, ErrorPath::Hidden, "admin"},
    {"manager_access", Needs::State, ErrorPath::Hidden, "admin"},
    {"settings_unlock", Needs::State, ErrorPath::Hidden, "admin"},
    {"size_options", Needs::State, ErrorPath::Hidden, "admin"},
    // hub
    {"confirm_device", Needs::State, ErrorPath::Hidden, "hub"},
    {"device_pairing_code", Needs::State, ErrorPath::Hidden, "hub"},
    {"device_repair_code", Needs::State, ErrorPath::Hidden, "hub"},
    {"device_types", Needs::State, ErrorPath::Hidden, "hub"},
    {"discover_hubs", Needs::State, ErrorPath::Hidden, "hub"},
    {"hub_disable", Needs::State, ErrorPath::Hidden, "hub"},
    {"hub_enable", Needs::State, ErrorPath::Hidden, "hub"},
    {"hub_status", Needs::State, ErrorPath::Hidden, "hub"},
    {"kds_pairing_code", Needs::State, ErrorPath::Hidden, "hub"},
    {"outlet_hub", Needs::State, ErrorPath::Hidden, "hub"},
    {"paired_screens", Needs::State, ErrorPath::Hidden, "hub"},
    {"pair_with_hub", Needs::State, ErrorPath::Hidden, "hub"},
    {"paired_devices", Needs::State, ErrorPath::Hidden, "hub"},
    {"probe_hub", Needs::State, ErrorPath::Hidden, "hub"},
    {"rename_device", Needs::State, ErrorPath::Hidden, "hub"},
    {"repair_hub_link", Needs::State, ErrorPath::Hidden, "hub"},
    {"reset_to_pair", Needs::State, ErrorPath::Hidden, "hub"},
    {"revoke_device", Needs::State, ErrorPath::Hidden, "hub"},
    {"revoke_screen", Needs::State, ErrorPath::Hidden, "hub"},
    {"unpair_from_hub", Needs::State, ErrorPath::Hidden, "hub"},
    {"outlet_snapshot", Needs::State, ErrorPath::Hidden, "hub"},
    {"outlet_version", Needs::State, ErrorPath::Hidden, "hub"},
    // qr
    {"qr_approve", Needs::State, ErrorPath::Hidden, "qr"},
    {"qr_done", Needs::State, ErrorPath::Hidden, "qr"},
    {"qr_list", Needs::State, ErrorPath::Hidden, "qr"},
    {"qr_quote", Needs::State, ErrorPath::Hidden, "qr"},
    {"qr_reject", Needs::State, ErrorPath::Hidden, "qr"},
    // credit
    {"approve_credit", Needs::State, ErrorPath::Hidden, "credit"},
    {"bill_credit_customer", Needs::State, ErrorPath::Hidden, "credit"},
    {"cancel_credit_bill", Needs::State, ErrorPath::Hidden, "credit"},
    {"create_credit_customer", Needs::State, ErrorPath::Hidden, "credit"},
    {"credit_account", Needs::State, ErrorPath::Hidden, "credit"},
    {"credit_bills", Needs::State, ErrorPath::Hidden, "credit"},
    {"credit_candidates", Needs::State, ErrorPath::Hidden, "credit"},
    {"credit_customers", Needs::State, ErrorPath::Hidden, "credit"},
    {"credit_receipts", Needs::State, ErrorPath::Hidden, "credit"},
    {"enable_credit_customer", Needs::State, ErrorPath::Hidden, "credit"},
    {"print_credit_cancel", Needs::State, ErrorPath::Hidden, "credit"},
    {"print_credit_receipt", Needs::State, ErrorPath::Hidden, "credit"},
    {"quote_credit_cancel", Needs::State, ErrorPath::Hidden, "credit"},
    {"receive_credit_payment", Needs::State, ErrorPath::Hidden, "credit"},
    // expenses
    {"expense_add", Needs::State, ErrorPath::Hidden, "expenses"},
    {"expense_delete", Needs::State, ErrorPath::Hidden, "expenses"},
    {"expense_edit", Needs::State, ErrorPath::Hidden, "expenses"},
    {"expense_list", Needs::State, ErrorPath::Hidden, "expenses"},
    {"expense_quote", Needs::State, ErrorPath::Hidden, "expenses"},
    {"expense_setup", Needs::State, ErrorPath::Hidden, "expenses"},
    // staff
    {"app_status", Needs::State, ErrorPath::Hidden, "staff"},
    {"list_staff", Needs::State, ErrorPath::Hidden, "staff"},
    {"lock", Needs::State, ErrorPath::Hidden, "staff"},
    {"pin_check", Needs::State, ErrorPath::Hidden, "staff"},
    {"reset_device", Needs::State, ErrorPath::Hidden, "staff"},
    {"server_directory", Needs::State, ErrorPath::Hidden, "staff"},
    {"setup_find_site", Needs::State, ErrorPath::Hidden, "staff"},
    {"setup_register", Needs::State, ErrorPath::Hidden, "staff"},
    {"sign_in_again", Needs::State, ErrorPath::Hidden, "staff"},
    {"unlock", Needs::State, ErrorPath::Hidden, "staff"},
    {"verify_manager_pin", Needs::State, ErrorPath::Hidden, "staff"},
}};

}  // namespace

// Hands out a view of the table, not a copy. The array has static storage, so the span stays valid
// for the whole run, and callers can read the rows but not change them. They come in the order
// written above, group by group.
std::span<const CommandSpec> command_table() { return kTable; }

// The name must match exactly, including case: "sync_now" finds its row, while "Sync_Now" or a
// name with a trailing space gives null. The pointer leads into the static table, so the caller
// may keep it and must not delete it.
const CommandSpec* find_command(std::string_view name) {
  // The loop variable has to be a reference. With a copy, the returned address would be that of a
  // local that ends with the loop. The scan is linear, which costs little for a table of this size
  // and leaves the rows free to be ordered by group and not by name.
  for (const CommandSpec& c : kTable)
    if (c.name == name) return &c;
  // An unknown name is an ordinary result, so callers must test for null before they read the row.
  return nullptr;
}

// Gives the argument name that belongs to a need. For `update_status` the row says
// `Needs::Updates`, so the result is "updates"; for `log_folder` it is "dir", and for
// `order_create` it is "state". The results are string literals, so the returned view never
// dangles.
std::string_view state_argument(Needs needs) {
  // The switch has no default on purpose to keep: compilers that warn about unhandled enumerators
  // can then point here when a new need is added.
  switch (needs) {
    // In the table, `shell_info` alone has this need.
    case Needs::Mode:
      return "mode";
    // By far the most common case: it holds for every command outside the shell group.
    case Needs::State:
      return "state";
    // Covers the update commands, which work on the updater and not on the restaurant's state.
    case Needs::Updates:
      return "updates";
    // Used by the two log folder commands. The text is "dir", not the enumerator's name, so it
    // cannot be derived from the enumerator by changing its case.
    case Needs::LogDir:
      return "dir";
  }
  // Reached just when the value matches none of the cases, which an enum converted from a number
  // can do. Without this line the function would then end without returning a value, which is
  // undefined behaviour.
  return "state";
}

}  // namespace tavelo_restaurant_lib::commands
