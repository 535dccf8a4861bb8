// The outlet hub's kitchen printing for its paired tills.
//
// A paired till's order changes are applied on the hub, which prints their
// tickets on its own printers and keeps its own print queue. The hub's
// side of that work (`Restaurant` members, hub_kitchen.cpp):
// - `print_till_kots`: prints tickets of an order held on the hub; with
//   `automatic` (a paired till's fire reached the hub) only in the
//   kitchen-ticket mode "auto".
// - `hub_print_kots`: the hub method "print_kots" ({"local_id", "kot_ids"}).
//   A ticket the hub printed (`print_count` above 0), cancelled, kept as a
//   slip of some printer, or held by another print path of the hub (its
//   whole-ticket claim) is answered from the queue (`printed_answer`) and
//   never printed again; the rest are printed, each under the claim of its
//   whole-ticket row, so the hub's own retry pass cannot print it at the
//   same moment. Answered tickets come first, then the printed ones, each
//   part in the order's ticket order.
// - `hub_reprint_slip`: the hub method "reprint_slip" ({"kot", "kind",
//   "printer_key", "to"}): reprints one of the hub's rows and answers the
//   hub's queue (`kot_queue_local`), as the method "kot_queue" does.
//
// Requests are read here: "local_id is required" / "kot is required"
// (validation) when the key is missing or not a string; "kot_ids" elements
// that are not strings are skipped, and no more than kMaxKotIds elements
// are looked at; "kind" is "ticket" and "printer_key" empty unless given as
// strings; a "to" that is missing, not a string or blank is none. Values
// reach the database only as bound parameters. Which callers may call these
// methods is the hub's router's business.
//
// `hub::to_value` writes an answer list as the JSON value of a hub answer.
//
// Free functions are pure; the members run on any thread and hold the
// connection only inside their database steps.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"

namespace restaurant_core::service::hub {

inline constexpr std::size_t kMaxKotIds = 1000;

struct PrintKotsRequest {
  std::string local_id{};
  std::vector<std::string> kot_ids{};
};

struct ReprintRequest {
  std::string kot{};
  std::string kind = "ticket";
  std::string printer_key{};
  std::optional<std::string> to{};
};

RestResult<PrintKotsRequest> read_print_kots(const pos_core::json::Value& request);
RestResult<ReprintRequest> read_reprint_slip(const pos_core::json::Value& request);

using Answer = std::expected<pos_core::json::Value, pos_core::hub::service::HubError>;
Answer to_value(const std::vector<printing::PrintedKot>& list);
Answer to_value(const std::vector<kot_queue::KotPrintJob>& list);

}  // namespace restaurant_core::service::hub
