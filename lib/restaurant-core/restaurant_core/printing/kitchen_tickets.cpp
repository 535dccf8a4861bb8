/*
 * Decides whether a station prints on paper and supplies the fixed texts and JSON helpers behind a
 * ticket's print result.
 */
#include "restaurant_core/printing/kitchen_tickets.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;

namespace {


}  // namespace

bool station_prints_tickets(const json::Value& station, bool kot_print_with_kds) {
  if (!station.is_object()) return true;
  // Tested before `kds`, so a cleared `print_kot` stops paper even with `kot_print_with_kds`. A
  // missing flag counts as set here, while a missing `kds` counts as clear.
  if (!values::check(station.find("print_kot")).value_or(true)) return false;
  if (kot_print_with_kds) return true;
  return !values::check(station.find("kds")).value_or(false);
}

pos_core::json::schema::Schema slips_schema() {
  return pos_core::json::schema::list(pos_core::json::schema::of<PrintedSlip>());
}

// The null for an empty list works with `skip_null` on the field, which then leaves the key out.
json::Value slips_or_null(const std::vector<PrintedSlip>& slips) {
  return slips.empty() ? json::Value() : json::Codec<std::vector<PrintedSlip>>::write(slips);
}

std::string not_set_up(std::string_view printer_name) {
  return "Printer " + std::string(printer_name) + " is not set up on this device";
}

std::string no_printer(std::string_view station_name) {
  return "No printer is set up for " + std::string(station_name);
}

}  // namespace restaurant_core::printing
