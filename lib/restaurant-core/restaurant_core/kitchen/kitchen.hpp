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
// `Routes` are the lookup tables of one slip plan over a list of routes
// the caller keeps alive: by id (a later id replaces an earlier), by
// trimmed name (the first in (sort order, name) order keeps it), and, of
// active routes only, by item code and by item group (ids in that order,
// each once). An endpoint key names where a printer's output goes:
// "net:<normalised host>:<port>" for a network route with a host, else
// "local:<name>"; the printer key is "p" + the 64-bit FNV-1a of the
// endpoint key in 16 hex digits.
//
// Addresses: `address_problem` lets a kitchen printer be reached only at an
// IP literal of the private ranges (10/8, 172.16/12, 192.168/16 without
// their base addresses; fc00::/7 without fc00::) on ports 9100-9109 or 515;
// host names are never resolved and never pass, nor does anything over 45
// bytes or with characters outside "!".."~". The check reads only the text,
// so it can run before any connection. `printer_label` names a printer in
// messages without showing an address.
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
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

// The lookup tables of one plan; they point into the routes given to
// `Routes::make`, which must outlive them.
class Routes {
 public:
  static Routes make(std::span<const PrinterRoute> routes);

  bool active(std::string_view id) const;
  std::string display_name(std::string_view id) const;
  std::pair<std::int64_t, std::string> header_key(std::string_view id) const;
  std::string endpoint_key(std::string_view id) const;

  const PrinterRoute* by_id(std::string_view id) const;
  const std::string* by_name(std::string_view trimmed_name) const;
  const std::vector<std::string>* by_item(std::string_view code) const;
  const std::vector<std::string>* by_group(std::string_view group) const;
  bool empty() const { return by_id_.empty(); }

 private:
  std::map<std::string, const PrinterRoute*, std::less<>> by_id_;
  std::map<std::string, std::string, std::less<>> by_name_;
  std::map<std::string, std::vector<std::string>, std::less<>> by_item_;
  std::map<std::string, std::vector<std::string>, std::less<>> by_group_;
};

std::string endpoint_key(const PrinterRoute& route);
std::string printer_key(std::string_view endpoint_key);

inline constexpr std::string_view kBadPort = "the port must be 9100 to 9109 or 515";
inline constexpr std::string_view kNotLocal = "the address is not a local network address";
inline constexpr std::string_view kPrinterLabel = "the kitchen printer";

// None when a kitchen printer may be used at this host and port.
std::optional<std::string_view> address_problem(std::string_view host, std::uint16_t port);
std::string normalise_host(std::string_view host);
std::string printer_label(std::string_view name);
bool looks_like_address(std::string_view text);
std::optional<std::array<std::uint8_t, 4>> parse_v4(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> parse_v6(std::string_view text);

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
