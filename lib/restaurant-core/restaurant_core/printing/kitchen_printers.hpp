// Turning the outlet's kitchen printer routes and stations into printers of
// this till, and sorting a failed kitchen print into a short class.
//
// - `with_device_addresses`: a network route without a host takes the host
//   (normalised) and port of this till's network printer of exactly its
//   name, when that address passes `kitchen::address_problem`; every other
//   route is copied as it is.
// - `kot_printer`: the printer of a station's whole tickets: the till's
//   printer named exactly as the station's "printer_name", else that name as
//   a printer this till lacks, else nothing; with kotOnBillPrinter a station
//   that prints tickets and found no printer takes the bill printer.
// - `connection_for` (a route) and `legacy_connection` (a bare name): the
//   printer to send a kitchen slip to, or Internal "Printer {} is not set up
//   on this device" / "Printer {}: not a local network address". A network
//   route's address is checked before anything is built from it.
// - `follow_server_address`: the bill printer follows the address a network
//   route of its name (or, failing that, of its address) gives, when that
//   address passes the check.
// - `bill_printer`: the till's bill printer, following the routes.
// - `slip_failure`: message and class ("unsafe_address", "not_set_up",
//   "paper_out", "no_answer", "other") of a failed print, naming the
//   printer by `kitchen::printer_label`, never by its address. The classes
//   are read from the error's text with the printer's own names taken out
//   first, so a queue called "Paper_Roll" or "Refused_Bar" does not decide
//   the class. A printer that took the connection but not the job in time
//   is "Printer NAME: the job was not accepted in time" (class "no_answer");
//   one that did not answer at all "Printer NAME: no answer". The kitchen
//   and the bill printer's jobs word a failed send through it alike.
//
// Pure functions, except `bill_printer`, which reads the caller's
// connection. Safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/printing/printers.hpp"

namespace restaurant_core::printing {

std::vector<kitchen::PrinterRoute> with_device_addresses(std::span<const kitchen::PrinterRoute> routes,
                                                         std::span<const PrinterConfig> printers);

// A printer of this till, the name of one it lacks, or nothing.
struct MissingPrinter {
  std::string name;
  bool operator==(const MissingPrinter&) const = default;
};
using StationPrinter = std::variant<std::monostate, PrinterConfig, MissingPrinter>;

StationPrinter kot_printer(const pos_core::json::Value& station, bool kot_print_with_kds,
                           std::span<const PrinterConfig> printers, bool kot_on_bill_printer);

RestResult<PrinterConfig> connection_for(const kitchen::PrinterRoute& route, std::span<const PrinterConfig> printers);
RestResult<PrinterConfig> legacy_connection(std::string_view name, std::span<const PrinterConfig> printers);
PrinterConfig follow_server_address(PrinterConfig printer, std::span<const kitchen::PrinterRoute> routes);
RestResult<std::optional<PrinterConfig>> bill_printer(pos_core::db::Connection& conn);

// How the network transport words a job the printer did not take in time.
inline constexpr std::string_view kNotAcceptedInTime = "the job was not accepted in time";

struct SlipFailure {
  std::string message;
  std::string reason;
  bool operator==(const SlipFailure&) const = default;
};

// `names_in_message`: the texts of the printer (its name, queue, host) that
// the error's text may quote; they are taken out before it is read.
SlipFailure slip_failure(std::string_view printer_name, const RestError& error,
                         std::span<const std::string> names_in_message = {});

// The texts of `printer` that its send errors quote.
std::vector<std::string> quoted_names(const PrinterConfig& printer);

// The first printer of the list that prints bills and receipts.
const PrinterConfig* receipt_printer(std::span<const PrinterConfig> printers);

}  // namespace restaurant_core::printing
