// Everything kitchen printing needs of the database for one order, read in
// one database step into one owned record, so that planning and printing run
// afterwards on plain data with no connection or lock held.
//
// `print_ctx` reads, in this order: the catalogue item of every line (name,
// Arabic name when not blank, group chain), the dispatch rows of every
// ticket of the order, this till's printers, the till context's stations,
// routes (with this till's addresses, printing::with_device_addresses) and
// default printer, the local time "%d/%m/%Y %H:%M", "kot_print_with_kds"
// (false only for the JSON value false), the print options, the
// "item_translation", "modifier_group" and "restaurant_table" records, the
// waiter's full name, the service provider's labels and the local time
// "%H:%M". The first failing read is the answer; missing data only leaves a
// field empty. Local times use the profile's zone, which reaches the time
// zone library only through `clock::parse_zone`.
//
// The fire builds the context inside its own transaction (it then sees the
// tickets just made); `load_print_ctx` is the same inside a database step of
// its own. The result is a plain value, safe to read from any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service {

struct PrintCtx {
  std::vector<pos_core::json::Value> stations;
  std::vector<printing::PrinterConfig> printers;
  std::vector<kitchen::PrinterRoute> routes;
  std::optional<std::string> default_printer;
  std::string printed_at;  // "%d/%m/%Y %H:%M"
  std::string time;        // "%H:%M"
  bool kot_print_with_kds = true;
  printing::PrintOptions options;
  std::vector<pos_core::json::Value> translations;
  std::vector<pos_core::json::Value> modifier_groups;
  std::vector<pos_core::json::Value> tables;
  std::optional<std::string> waiter_name;
  std::optional<std::pair<std::string, std::optional<std::string>>> provider;
  std::map<std::string, std::string> item_names;
  std::map<std::string, std::string> item_names_ar;
  std::map<std::string, std::vector<std::string>> group_chains;
  std::map<std::string, std::vector<kot_queue::Dispatch>> dispatches;
  // Not read from the database: tickets another device may already have
  // printed (a fire whose answer from the outlet hub was lost). Each of
  // their slips says "REPRINT", so the kitchen never takes one for a new
  // ticket.
  std::set<std::string, std::less<>> reprints;
};

RestResult<PrintCtx> print_ctx(pos_core::db::Connection& conn, const env::Ctx& ctx, const pos_core::clock::Clock& clock,
                               const record::OrderRecord& order);

// The till context and the print context of `order` on the caller's
// connection.
RestResult<PrintCtx> load_print_ctx(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock,
                                    const record::OrderRecord& order);

}  // namespace restaurant_core::service
