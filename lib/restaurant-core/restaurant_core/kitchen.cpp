/*
 * Reads kitchen station and printer records and picks the station for an item. Reading a station
 * reports an error for a bad record, whereas reading a printer returns none without an identity
 * and replaces other unusable values with defaults. `pick_station` works on stations already read
 * and goes from the most specific match to the default station.
 */
#include "restaurant_core/kitchen.hpp"

#include <algorithm>
#include <limits>

#include "pos_core/erp/wire/de.hpp"
#include "restaurant_core/store/masters.hpp"

namespace restaurant_core::kitchen {

namespace json = pos_core::json;

namespace {

// Missing, non-text and empty values all count as absent, which lets callers chain fallbacks. The
// text is not trimmed, so a single space counts as present.
std::optional<std::string> non_empty_text(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  if (v && v->is_string() && !v->as_string().empty()) return v->as_string();
  return std::nullopt;
}

std::vector<std::string> texts_of(const json::Value& record, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = record.find(key);
  if (!v || !v->is_array()) return out;
  for (const json::Value& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

bool lists(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

json::ReadResult<StationRoute> read_station(const json::Value& record) {
  if (!record.is_object()) return json::read_fail(json::invalid_type(record, "struct StationRoute"));
  return json::read<StationRoute>(record);
}

std::optional<PrinterRoute> PrinterRoute::from_record(const json::Value& record) {
  if (!record.is_object()) return std::nullopt;
  // The first non-empty one of these identifies the printer; without one the record is no usable
  // route.
  auto id = non_empty_text(record, "id");
  if (!id) id = non_empty_text(record, "name");
  if (!id) id = non_empty_text(record, "printer_name");
  if (!id) return std::nullopt;
  PrinterRoute r;
  r.id = *id;
  r.name = non_empty_text(record, "printer_name").value_or(r.id);
  r.printer_name_ar = non_empty_text(record, "printer_name_ar");
  r.host = non_empty_text(record, "host");
  std::int64_t port = store::int_of(record, "port");
  // The range is checked before narrowing: a port of 70000 becomes 0, where a bare cast would give
  // 4464.
  r.port = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  const json::Value* conn = record.find("connection");
  // Only the exact text "network" selects the network; anything else, even a missing value, means
  // a device. The paper width below falls back to 80 mm in the same way.
  r.connection = conn && conn->is_string() && conn->as_string() == "network" ? Conn::Network : Conn::Device;
  const json::Value* paper = record.find("paper");
  r.paper = paper && paper->is_string() && paper->as_string() == "58mm" ? Paper::Mm58 : Paper::Mm80;
  r.active = store::int_of(record, "active") != 0;
  r.items = texts_of(record, "items");
  r.item_groups = texts_of(record, "item_groups");
  r.sort_order = store::int_of(record, "sort_order");
  return r;
}

// True from schema version 14 on. The version may be a number or text; a missing one, another kind
// or a number beyond the signed 64-bit range counts as unsupported.
bool printers_supported(const json::Value& settings) {
  const json::Value* v = settings.is_object() ? settings.find("schema_version") : nullptr;
  if (!v) return false;
  std::optional<std::int64_t> version;
  switch (v->kind()) {
    case json::Kind::U64:
      if (v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        version = static_cast<std::int64_t>(v->as_u64());
      break;
    case json::Kind::I64: version = v->as_i64(); break;
    case json::Kind::String: version = pos_core::erp::wire::de::parse_int(v->as_string()); break;
    default: break;
  }
  return version && *version > 13;
}

std::optional<std::string> pick_station(std::span<const StationRoute> stations, std::string_view item_code,
                                        std::span<const std::string> group_chain) {
  std::vector<const StationRoute*> sorted;
  for (const StationRoute& s : stations)
    if (s.enabled()) sorted.push_back(&s);
  // Equal sort orders are settled by name, so the choice does not depend on the order of the input
  // unless both are equal.
  std::stable_sort(sorted.begin(), sorted.end(), [](const StationRoute* a, const StationRoute* b) {
    if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
    return a->name < b->name;
  });
  // A station that lists the item itself wins over every group match, whatever its sort order.
  for (const StationRoute* s : sorted)
    if (lists(s->items, item_code)) return s->name;
  // Groups form the outer loop, so an earlier group in the chain outranks the sort order. With the
  // chain "Hot Drinks", "Drinks", a station of order 2 listing "Hot Drinks" beats one of order 1
  // listing only "Drinks".
  for (const std::string& group : group_chain)
    for (const StationRoute* s : sorted)
      if (lists(s->item_groups, group)) return s->name;
  // Disabled stations were left out above, so a disabled default station is not chosen and the
  // result may be none.
  for (const StationRoute* s : sorted)
    if (s->default_station()) return s->name;
  return std::nullopt;
}

}  // namespace restaurant_core::kitchen
