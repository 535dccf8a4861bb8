// Which kitchen stations this device can print for, and taking the printers
// they need from the outlet hub.
//
// A paired till keeps its own printer list, but its outlet's stations name
// printers the hub already has. Two ways take them over:
// - `Restaurant::adopt_hub_printers` (run by `printers_status`): the
//   printers the stations name and this till lacks are looked up in the
//   hub's list and added; nothing here is replaced;
// - `Restaurant::copy_hub_printers` (a manager's command): every printer of
//   the hub's list is copied, one of the same name here being replaced.
// Installed printers of the hub are never taken, print options never come
// from the hub, and a hub printer whose trimmed name the outlet's kitchen
// settings use (`kitchen_names`) is left out when it is a network printer
// at an address the local-network rule refuses, with the warning "printer
// <label> from the outlet hub not adopted: not a local network address".
// The hub's list is read in the printer list's read form and the merged
// list goes through `save_printers` before anything is stored.
//
// `merge_hub_printers` keeps this till's order: a hub printer of an equal
// name (byte for byte) is passed over when `keep_local`, else replaces it
// in place keeping its bill flag; other hub printers are appended with the
// bill flag off, so a merge never adds a second bill printer.
//
// `PrinterStatus` is one entry of the printer status view: {"name",
// "station", "ok", "problem"} with null for an absent station or problem.
// Besides a printer this device lacks, an entry is not ok while the kitchen
// print queue keeps tickets its printer did not print (no answer, no paper,
// a failure; the newest row's error is the problem), and, where stations
// print on their named printers (no kitchen printer routes), a station that
// names none gives an entry of an empty name with "No printer is set up for
// <station>" unless the bill printer takes kitchen tickets.
//
// Free functions are plain; the Restaurant members run on any thread and
// hold the connection only inside their database steps.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/printers.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kNotPaired = "This device is not paired with an outlet hub: set its printers here";
inline constexpr std::string_view kHubNotReachable = "The outlet hub is not reachable";

struct PrinterStatus {
  std::string name{};
  std::optional<std::string> station{};
  bool ok = false;
  std::optional<std::string> problem{};
  bool operator==(const PrinterStatus&) const = default;
};

// The printer names the outlet's kitchen settings use: none when the till
// context does not load or the outlet has no kitchen printer routes and no
// default kitchen printer.
std::optional<std::set<std::string>> kitchen_names(pos_core::db::Connection& conn,
                                                   const pos_core::clock::Clock& clock);

std::vector<printing::PrinterConfig> merge_hub_printers(std::span<const printing::PrinterConfig> local,
                                                        std::span<const printing::PrinterConfig> hub,
                                                        bool keep_local);

std::vector<printing::PrinterConfig> merge_hub_printers_checked(std::span<const printing::PrinterConfig> local,
                                                                std::span<const printing::PrinterConfig> hub,
                                                                bool keep_local,
                                                                const std::optional<std::set<std::string>>& names);

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::PrinterStatus> {
  using T = restaurant_core::service::PrinterStatus;
  static constexpr std::string_view name = "PrinterStatus";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Required),
      field("station", &T::station, Need::Optional),
      field("ok", &T::ok, Need::Required),
      field("problem", &T::problem, Need::Optional),
  };
};

}  // namespace pos_core::json
