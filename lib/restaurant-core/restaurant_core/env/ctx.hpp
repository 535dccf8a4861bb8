// The till context: one consistent snapshot of this till and its outlet.
//
// `Ctx::load` gathers, on the caller's connection and inside the caller's
// database step, what almost every restaurant operation needs: the cached
// POS profile, the registered device, the restaurant settings (the
// profile's "restaurant" section) with their switches, the kitchen stations
// and printers, the tables with their seats and labels, the delivery
// drivers, the service providers, the staff and their roles, the item
// groups, the precisions and the time (read once). A loaded context is never
// changed; the next operation loads its own. The part read from the master
// tables is kept per connection while their stamp (master_stamp.hpp) stays
// the same, so a load after any write to them, rolled back or not, reads
// them again; the time, the business date and the acting user are the
// load's own every time.
//
// It fails with NotConfigured "Set up this till with an outlet first" when no
// profile is cached or the device is not registered (server address, short
// code, profile and offline prefix all known), and with the read's error
// when the store cannot be read. Unreadable master records and settings
// values are skipped or fall back to their defaults; they never fail a load.
//
// The overload over the application object wraps this one in a database
// step of its own, with the signed-in user and the application's clock.
//
// A loaded Ctx is a plain value, safe to read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/store/masters.hpp"

namespace restaurant_core::env {

inline constexpr std::string_view kNotConfigured = "Set up this till with an outlet first";

struct Ctx {
  pos_core::repo::profile::Profile profile;
  std::string today;  // the business date, "YYYY-MM-DD" in the site's zone
  std::string pos_profile;
  std::string device_id;
  std::string device_short;
  // The outlet's "kot_number_prefix" setting, trimmed; none when blank.
  std::optional<std::string> outlet_kot_prefix;
  // This device's kitchen ticket prefix (`ticket_prefix`).
  std::string kot_prefix;
  std::vector<kitchen::StationRoute> stations;
  std::vector<pos_core::json::Value> station_records;
  std::vector<kitchen::PrinterRoute> printers;
  std::optional<std::string> default_printer;
  std::vector<store::ItemGroupRow> item_groups;
  std::vector<std::string> void_approver_roles;
  std::optional<std::string> acting_user;
  pos_core::json::Value settings;  // null without a restaurant section
  std::set<std::string> tables;
  std::map<std::string, std::int64_t> table_seats;
  std::map<std::string, std::string> table_labels;
  std::map<std::string, pos_core::json::Value> drivers;
  std::map<std::string, std::vector<std::string>> staff_roles;
  // Provider name to its enabled flag; none when the outlet has no pricing
  // configuration (every platform is then accepted).
  std::optional<std::map<std::string, bool>> service_providers;
  bool void_requires_manager_pin = true;
  bool qr_requires_confirmation = true;
  bool qr_paid_auto_send = true;
  bool multi_order_tables = false;
  pos_core::clock::Instant now{};
  std::uint32_t currency_precision = 0;
  std::uint32_t rate_precision = 0;
  std::uint32_t qty_precision = 0;

  static RestResult<Ctx> load(pos_core::db::Connection& conn, std::optional<std::string> acting_user,
                              const pos_core::clock::Clock& clock);
  // The same in its own database step of the application, for the
  // signed-in user and the application's clock.
  static RestResult<Ctx> load(pos_core::app::PosApp& app);
  // Fails exactly when `load` on `conn` would, with its error, without
  // building a context: for a step that needs the till set up but none of
  // the context.
  static RestResult<void> check(pos_core::db::Connection& conn);
};

// A yes/no of the restaurant settings: a boolean as it is, a whole number
// (within 64 bits) on unless 0, any other number off, anything else (or a
// missing key) the fallback.
bool flag(const pos_core::json::Value& settings, std::string_view key, bool fallback);

// The prefix of the kitchen ticket numbers a device makes: the outlet's
// ticket prefix when it sets one ("K1-" gives "K1-1", "K1-2", ...), else the
// device's short code and "-" ("T1-1", ...). Without an outlet prefix the
// numbers of the tills of one outlet never meet; with one, each till counts
// its own tickets behind the shared prefix, as the outlet chose.
std::string ticket_prefix(const std::optional<std::string>& outlet_prefix, std::string_view device_short);

// The trimmed, non-blank role names of "void_approver_roles", in order;
// "Restaurant Manager" alone when that leaves none.
std::vector<std::string> void_approver_roles(const pos_core::json::Value& settings);

// The enabled cashiers' roles by user (bytewise order; the later of two rows
// of one user wins).
RestResult<std::map<std::string, std::vector<std::string>>> staff_roles(pos_core::db::Connection& conn);

struct KitchenPrinters {
  std::vector<kitchen::PrinterRoute> printers;
  std::optional<std::string> default_printer;
};

// The "kitchen_printer" records that read, and "default_kitchen_printer",
// when the settings support kitchen printers; nothing otherwise.
RestResult<KitchenPrinters> kitchen_printers(pos_core::db::Connection& conn, const pos_core::json::Value& settings);

}  // namespace restaurant_core::env
