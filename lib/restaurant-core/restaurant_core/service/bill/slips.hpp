// Planning a kitchen ticket into slips, one per printer.
//
// `plan_slips` routes each selected line of the ticket (every line of the
// ticket, or only the selected ones) to its printers: the active routes
// that list its item code; else those of the first group of its chain that
// a route lists; else the station's "kitchen_printer" route (when active,
// else the outlet default); else the station's "printer_name" (the route of
// that trimmed name when active, else the outlet default; no route of that
// name: the name itself, untrimmed, as a printer known by name only); else
// the outlet default when it is an active route. Lines are gathered per
// printer endpoint (two routes at one host and port share a slip, named
// after the route that brought more of its lines, then the smaller (sort
// order, name)); slips are ordered by (sort order, name, endpoint key).
// A forced plan (a cancel or void slip) of a ticket with dispatch history
// follows the history alone: one plan per dispatch row sharing lines with
// the selection. A station that does not read, prints no tickets
// (`print_kot` 0) or has a kitchen display while displays do not print
// gives no plans (the history is not gated).
//
// Also: `station_of` (the first station record named as the ticket's
// station), `slip_env` (what every slip of one ticket shares) and
// `route_for` (the route a kept slip's printer key or name points to).
//
// Pure functions over the caller's data; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/printing/kot_layout.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/printing/print_ctx.hpp"

namespace restaurant_core::service::slips {

struct Plan {
  std::string printer_name{};
  std::string printer_key{};
  std::vector<std::string> lines{};
  std::optional<kitchen::PrinterRoute> route{};
  bool operator==(const Plan&) const = default;
};

struct SlipEnv {
  std::string station_name;
  std::optional<std::string> table_label;
  const pos_core::text_raster::TextRaster* raster = nullptr;
  std::optional<std::string> second_language;
  printing::SecondLanguageNames names;
  bool rtl = false;
  printing::KotLabels labels;
};

std::vector<Plan> plan_slips(std::span<const record::OrderLineRecord> lines, const record::KotRecord& ticket,
                             const PrintCtx& ctx, const pos_core::json::Value& station,
                             const std::optional<std::vector<std::string>>& selected, bool forced);

const pos_core::json::Value* station_of(std::span<const pos_core::json::Value> stations,
                                        const record::KotRecord& ticket);

std::optional<std::string> table_label(const record::OrderRecord& order, std::span<const pos_core::json::Value> tables);

SlipEnv slip_env(const record::OrderRecord& order, const PrintCtx& ctx, const pos_core::json::Value& station,
                 const pos_core::text_raster::TextRaster* raster);

std::optional<kitchen::PrinterRoute> route_for(std::span<const kitchen::PrinterRoute> routes,
                                               std::string_view printer_key, std::string_view printer_name);

}  // namespace restaurant_core::service::slips
