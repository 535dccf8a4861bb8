/*
 * Picks the printer for kitchen tickets, kitchen slips and bills by matching routes and stations
 * against the till's own list, and sorts a failed send into a short class. Names are matched
 * exactly and the first match in list order wins; `follow_server_address` can also match by
 * address. An address taken from a route is checked with `address_problem` before it goes into a
 * printer. `bill_printer` ties the parts together from the database: till printers, then
 * restaurant settings, then routes.
 */
#include "restaurant_core/printing/kitchen_printers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;
using kitchen::Conn;
using kitchen::PrinterRoute;

namespace {

// The result points into the caller's list and lasts no longer than it. Null means that no printer
// has this name.
const PrinterConfig* named(std::span<const PrinterConfig> printers, std::string_view name) {
  for (const PrinterConfig& p : printers)
    if (p.name == name) return &p;
  return nullptr;
}

RestError not_set_up_error(std::string_view name) {
  return RestError(ErrorCode::Internal, not_set_up(kitchen::printer_label(name)));
}

RestError not_local_error(std::string_view name) {
  return RestError(ErrorCode::Internal, fmt::format("Printer {}: not a local network address", kitchen::printer_label(name)));
}

// A blank host counts as no host, so such a route can still borrow the till's address.
bool has_host(const PrinterRoute& r) { return r.host && !pos_core::text::is_blank(*r.host); }

// Every occurrence of `what` (already lower-cased) taken out of `text`.
void cut_out(std::string& text, const std::string& what) {
  // An empty text is found at every position and erasing it changes nothing, so the loop below
  // would never end.
  if (what.empty()) return;
  // The search goes on from the cut, not from the start: taking "ab" out of "aabb" leaves "ab".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

std::vector<PrinterRoute> with_device_addresses(std::span<const PrinterRoute> routes,
                                                std::span<const PrinterConfig> printers) {
  std::vector<PrinterRoute> out(routes.begin(), routes.end());
  for (PrinterRoute& r : out) {
    if (r.connection != Conn::Network || has_host(r)) continue;
    const PrinterConfig* p = nullptr;
    // Not `named`, because an installed printer of the same name may come first in the list and
    // must be passed over here.
    for (const PrinterConfig& c : printers)
      if (c.name == r.name && c.connection == PrinterConnection::Network) {
        p = &c;
        break;
      }
    // A route whose borrowed address fails the check stays in the list without a host, so the
    // result keeps the length and order of the input.
    if (!p || kitchen::address_problem(p->host, p->port)) continue;
    r.host = kitchen::normalise_host(p->host);
    r.port = p->port;
  }
  return out;
}

const PrinterConfig* receipt_printer(std::span<const PrinterConfig> printers) {
  for (const PrinterConfig& p : printers)
    if (p.receipt) return &p;
  return nullptr;
}

StationPrinter kot_printer(const json::Value& station, bool kot_print_with_kds, std::span<const PrinterConfig> printers,
                           bool kot_on_bill_printer) {
  const bool prints = station_prints_tickets(station, kot_print_with_kds);
  StationPrinter out;
  // A station that is not an object, or has no usable name, is treated as naming no printer.
  const json::Value* name = station.is_object() ? station.find("printer_name") : nullptr;
  if (prints && name && name->is_string() && !pos_core::text::is_blank(name->as_string())) {
    if (const PrinterConfig* p = named(printers, name->as_string())) out = *p;
    else out = MissingPrinter{name->as_string()};
  }
  // The bill printer replaces both "nothing" and a missing name. When the till has no bill
  // printer, the missing name is kept, so the caller can still report it.
  if (kot_on_bill_printer && prints && !std::holds_alternative<PrinterConfig>(out))
    if (const PrinterConfig* bill = receipt_printer(printers)) out = *bill;
  return out;
}

// A device route needs a till printer of its name. A network route uses its own host first and
// falls back to the till's printer of that name when it has none.
RestResult<PrinterConfig> connection_for(const PrinterRoute& route, std::span<const PrinterConfig> printers) {
  const PrinterConfig* same = named(printers, route.name);
  if (route.connection == Conn::Device) {
    if (!same) return error::fail(not_set_up_error(route.name));
    return *same;
  }
  if (has_host(route)) {
    if (kitchen::address_problem(*route.host, route.port)) return error::fail(not_local_error(route.name));
    PrinterConfig p;
    p.name = route.name;
    p.connection = PrinterConnection::Network;
    p.host = kitchen::normalise_host(*route.host);
    p.port = route.port;
    p.receipt = false;
    // The address comes from the route, but a till printer of the same name still supplies the
    // profile. The route's paper width decides when there is no such printer.
    p.profile = same ? same->profile
                     : (route.paper == kitchen::Paper::Mm80 ? pos_core::escpos::preset_80() : pos_core::escpos::preset_58());
    return p;
  }
  // An installed printer cannot stand in for a network route, so it is reported as not set up.
  if (!same || same->connection == PrinterConnection::Installed) return error::fail(not_set_up_error(route.name));
  if (kitchen::address_problem(same->host, same->port)) return error::fail(not_local_error(route.name));
  return *same;
}

// The name goes into the error message as given, without `printer_label`.
RestResult<PrinterConfig> legacy_connection(std::string_view name, std::span<const PrinterConfig> printers) {
  if (const PrinterConfig* p = named(printers, name)) return *p;
  return error::fail(RestError(ErrorCode::Internal, not_set_up(name)));
}

// Takes the printer by value and returns it changed or as it was. Name, profile and receipt flag
// stay the till's own; host, port and connection can change.
PrinterConfig follow_server_address(PrinterConfig printer, std::span<const PrinterRoute> routes) {
  if (printer.connection == PrinterConnection::Installed) return printer;
  const PrinterRoute* found = nullptr;
  for (const PrinterRoute& r : routes)
    if (r.connection == Conn::Network && r.name == printer.name) {
      found = &r;
      break;
    }
  // The address is tried after the name has failed, so a route of the printer's name wins even
  // when another route has its present address. Hosts are normalised on both sides, so two
  // spellings of one host can match.
  if (!found) {
    const std::string host = kitchen::normalise_host(printer.host);
    for (const PrinterRoute& r : routes)
      if (r.connection == Conn::Network && r.port == printer.port && kitchen::normalise_host(r.host.value_or("")) == host) {
        found = &r;
        break;
      }
  }
  // A matching route with a bad address leaves the printer unchanged; no further route is tried.
  if (!found || kitchen::address_problem(found->host.value_or(""), found->port)) return printer;
  printer.host = kitchen::normalise_host(found->host.value_or(""));
  printer.port = found->port;
  printer.connection = PrinterConnection::Network;
  return printer;
}

RestResult<std::optional<PrinterConfig>> bill_printer(pos_core::db::Connection& conn) {
  const auto printers = TRY(load_printers(conn));
  const PrinterConfig* bill = receipt_printer(printers);
  // Having no bill printer is a normal empty result, not an error, and is returned before the
  // profile and routes are read.
  if (!bill) return std::optional<PrinterConfig>{};
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  // Stays a null value when there is no profile or no "restaurant" extension, and the routes are
  // then read with that.
  json::Value settings;
  if (*profile)
    if (auto ext = (*profile)->extension("restaurant")) settings = std::move(*ext);
  const auto routes = TRY(env::kitchen_printers(conn, settings));
  return std::optional<PrinterConfig>(follow_server_address(*bill, routes.printers));
}

// Meant for the `names_in_message` of `slip_failure`. The queue is added when the printer has one.
std::vector<std::string> quoted_names(const PrinterConfig& printer) {
  std::vector<std::string> out{printer.name, printer.host};
  if (printer.queue) out.push_back(*printer.queue);
  return out;
}

// Works on a lower-cased copy of the error text, so the phrases tested below must be in lower
// case. The returned message is worded afresh with the label, so the raw error text does not reach
// it.
SlipFailure slip_failure(std::string_view printer_name, const RestError& error,
                         std::span<const std::string> names_in_message) {
  const std::string label = kitchen::printer_label(printer_name);
  std::string text = pos_core::text::lower(error.message);
  std::vector<std::string> names(names_in_message.begin(), names_in_message.end());
  names.emplace_back(printer_name);
  names.push_back(label);
  // Longer names first, so a name that holds a shorter one goes whole.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& n : names) {
    const std::string trimmed(pos_core::text::trim(n));
    if (trimmed != kitchen::kPrinterLabel) cut_out(text, pos_core::text::lower(trimmed));
  }
  // The tests run from the most specific cause to the least, and the first match decides.
  auto has = [&](std::string_view what) { return text.find(what) != std::string::npos; };
  if (has("not a local network address"))
    return {fmt::format("Printer {}: not a local network address", label), "unsafe_address"};
  // The error kind is enough here, whatever the text says.
  if (has("is not set up on this device") || error.kind == ErrorCode::NotConfigured)
    return {not_set_up(label), "not_set_up"};
  if (has("paper")) return {fmt::format("Printer {}: out of paper", label), "paper_out"};
  // A printer that took the connection but not the job within its time.
  if (has(kNotAcceptedInTime)) return {fmt::format("Printer {}: {}", label, kNotAcceptedInTime), "no_answer"};
  // Comes after the "not accepted in time" test: an Offline error with that wording gets the same
  // class but keeps its more exact message.
  if (error.kind == ErrorCode::Offline || has("not reachable") || has("timed out") || has("refused"))
    return {fmt::format("Printer {}: no answer", label), "no_answer"};
  return {fmt::format("Printer {}: could not print", label), "other"};
}

}  // namespace restaurant_core::printing
