#include "restaurant_core/printing/kitchen_tickets.hpp"

#include "pos_core/base/text.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::printing {

namespace json = pos_core::json;

namespace {

bool is_integer(const json::Value& v) { return v.kind() == json::Kind::U64 || v.kind() == json::Kind::I64; }

bool integer_is_zero(const json::Value& v) {
  return v.kind() == json::Kind::U64 ? v.as_u64() == 0 : v.as_i64() == 0;
}

}  // namespace

bool station_prints_tickets(const json::Value& station, bool kot_print_with_kds) {
  if (!station.is_object()) return true;
  const json::Value* print_kot = station.find("print_kot");
  if (print_kot && is_integer(*print_kot) && integer_is_zero(*print_kot)) return false;
  if (kot_print_with_kds) return true;
  const json::Value* kds = station.find("kds");
  return !(kds && is_integer(*kds) && !integer_is_zero(*kds));
}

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
