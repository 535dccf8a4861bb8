// The outlet's kitchen stations and printers as the till context holds them,
// and the choice of a new line's station.
//
// A `StationRoute` is read strictly from a "kitchen_station" master record:
// every key may be missing (its default is kept), other keys are ignored,
// but a key that is present must have its exact JSON type (a boolean under
// "disabled", a text under "sort_order" or null under "items" makes the
// record no station at all). A `PrinterRoute` is read leniently from a
// "kitchen_printer" record and is left out only when the record is not an
// object or names no id. `printers_supported` tells whether the outlet's
// restaurant settings are of a server schema that has kitchen printers
// ("schema_version" above 13).
//
// `pick_station`: among the enabled stations, sorted stably by sort order
// and then name, the first that lists the item code; else, group by group
// along the item's group chain (nearest first), the first that lists the
// group; else the first default station; else none.
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::kitchen {

struct StationRoute {
  std::string name;
  std::int64_t is_default = 0;
  std::int64_t sort_order = 0;
  std::int64_t disabled = 0;
  std::vector<std::string> item_groups;
  std::vector<std::string> items;
  std::int64_t print_kot = 0;
  std::int64_t kds = 0;
  std::optional<std::string> kitchen_printer;
  std::optional<std::string> printer_name;

  bool enabled() const { return disabled == 0; }
  bool default_station() const { return is_default != 0; }
  bool operator==(const StationRoute&) const = default;
};

// One station from its record, or the reader's message.
pos_core::json::ReadResult<StationRoute> read_station(const pos_core::json::Value& record);

enum class Conn { Network, Device };
enum class Paper { Mm58, Mm80 };

struct PrinterRoute {
  std::string id;
  std::string name;
  std::optional<std::string> printer_name_ar;
  std::optional<std::string> host;
  std::uint16_t port = 0;
  Conn connection = Conn::Device;
  Paper paper = Paper::Mm80;
  bool active = false;
  std::vector<std::string> items;
  std::vector<std::string> item_groups;
  std::int64_t sort_order = 0;

  static std::optional<PrinterRoute> from_record(const pos_core::json::Value& record);
  bool operator==(const PrinterRoute&) const = default;
};

bool printers_supported(const pos_core::json::Value& settings);

std::optional<std::string> pick_station(std::span<const StationRoute> stations, std::string_view item_code,
                                        std::span<const std::string> group_chain);

}  // namespace restaurant_core::kitchen

template <>
struct pos_core::json::Record<restaurant_core::kitchen::StationRoute> {
  using T = restaurant_core::kitchen::StationRoute;
  static constexpr std::string_view name = "StationRoute";
  static constexpr auto fields = std::tuple{
      field("name", &T::name),
      field("is_default", &T::is_default),
      field("sort_order", &T::sort_order),
      field("disabled", &T::disabled),
      field("item_groups", &T::item_groups),
      field("items", &T::items),
      field("print_kot", &T::print_kot),
      field("kds", &T::kds),
      field("kitchen_printer", &T::kitchen_printer),
      field("printer_name", &T::printer_name),
  };
};
