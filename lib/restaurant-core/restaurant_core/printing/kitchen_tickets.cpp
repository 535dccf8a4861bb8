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

const json::Value* station_named(const KotPrintSettings& settings, std::string_view name) {
  for (const json::Value& s : settings.stations) {
    const json::Value* n = values::member(s, "name");
    if (n && n->is_string() && n->as_string() == name) return &s;
  }
  return nullptr;
}

// The printer the station names for its tickets, untrimmed, when it prints
// paper and the name is not blank.
std::optional<std::string> station_printer(const json::Value& station, bool kot_print_with_kds) {
  if (!station_prints_tickets(station, kot_print_with_kds)) return std::nullopt;
  const json::Value* name = values::member(station, "printer_name");
  if (!name || !name->is_string() || pos_core::text::is_blank(name->as_string())) return std::nullopt;
  return name->as_string();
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

std::vector<PrintedKot> NoKotPrinters::print_kots(const record::OrderRecord&, std::span<const record::KotRecord> tickets,
                                                  const KotPrintSettings& settings) const {
  std::vector<PrintedKot> out;
  out.reserve(tickets.size());
  for (const record::KotRecord& ticket : tickets) {
    PrintedKot printed{.kot = ticket.local_id, .station = ticket.station.value_or("")};
    const json::Value* station = station_named(settings, printed.station);
    if (station && settings.kot_mode != "off") {
      if (auto name = station_printer(*station, settings.kot_print_with_kds)) {
        printed.problem = not_set_up(*name);
        printed.printer = std::move(name);
      }
    }
    out.push_back(std::move(printed));
  }
  return out;
}

}  // namespace restaurant_core::printing
