/*
 * Keeps the till's printer list as one JSON value in the meta table. Saving checks the entries one
 * by one, then the list as a whole, and writes last, so a refused list leaves the stored one as it
 * was. Loading runs none of these checks: it parses within the limits below and hands on what it
 * finds.
 */
#include "restaurant_core/printing/printers.hpp"

#include <set>

#include "pos_core/base/text.hpp"
#include "pos_core/escpos/transport.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/printing/spooler.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;

json::ParseLimits settings_limits() { return json::ParseLimits{.max_depth = 16, .max_bytes = 1u << 20}; }

RestResult<std::vector<PrinterConfig>> load_printers(pos_core::db::Connection& conn) {
  auto stored = TRY(store::meta(conn, kPrintersKey));
  if (!stored) return std::vector<PrinterConfig>{};
  auto r = json::read_text_as<std::vector<PrinterConfig>>(*stored, settings_limits());
  if (!r) return error::fail(error::serialization(r.error()));
  return std::move(*r);
}

RestResult<void> validate_printer(const PrinterConfig& printer) {
  if (pos_core::text::is_blank(printer.name))
    return error::fail(RestError(ErrorCode::Validation, "Every printer needs a name of its own"));
  if (printer.connection == PrinterConnection::Installed) {
    // A missing queue goes through the same name check as an empty one.
    auto queue = spooler::clean_queue_name(printer.queue.value_or(""));
    if (!queue) return error::fail(RestError(ErrorCode::Validation, queue.error()));
  } else {
    // Built just to have the host and port checked; the printer object itself is dropped.
    TRY(pos_core::escpos::TcpPrinter::make(printer.host, printer.port));
  }
  TRY(printer.profile.validate());
  return {};
}

RestResult<void> save_printers(pos_core::db::Connection& conn, const std::vector<PrinterConfig>& printers) {
  std::set<std::string, std::less<>> names;
  for (const PrinterConfig& p : printers) {
    TRY(validate_printer(p));
    // Names are compared trimmed, so "Bar" and " Bar " collide here although the list is stored
    // untrimmed.
    if (!names.emplace(pos_core::text::trim(p.name)).second)
      return error::fail(RestError(ErrorCode::Validation, "Every printer needs a name of its own"));
  }
  std::size_t bill_printers = 0;
  for (const PrinterConfig& p : printers) bill_printers += p.receipt ? 1 : 0;
  if (bill_printers > 1)
    return error::fail(RestError(ErrorCode::Validation, "Only one printer prints bills and receipts"));
  return store::set_meta(conn, kPrintersKey, json::to_string(json::Codec<std::vector<PrinterConfig>>::write(printers)));
}

// Forwarding keeps the printer list and the kitchen on one rule for comparing hosts.
std::string normalise_host(std::string_view host) { return kitchen::normalise_host(host); }

}  // namespace restaurant_core::printing
