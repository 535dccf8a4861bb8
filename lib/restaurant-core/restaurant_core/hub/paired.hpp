// The outlet hub's paired devices as its terminal table (`hub_terminal`)
// records them, as far as the order ownership and bill-hold rules read it.
//
// - `active_terminal_for_device`: the newest row not revoked (by paired_at,
//   then insertion order) whose device id equals the given one ignoring
//   ASCII case; none when there is no such row.
// - `same_device`: two device ids name one device when they are equal after
//   trimming, ignoring ASCII case.
// - `device_online`: the device's last contact (`last_seen_at`, clock::iso
//   text) counts it connected as the hub's device list does
//   (pos_core::hub::presence::connected: within 120 seconds); no
//   contact recorded counts as offline.
// - `known_name`: the name this till knows a device by: the outlet's device
//   directory the server sends (`branch_device`, ignoring ASCII case), else
//   this hub's terminal row; none when neither has it (or neither table is
//   kept on this till).
// - `kTillType` / `kWaiterType`: the confirmed types of devices that add
//   items to orders (a till owns its orders; both can hold a bill).
//
// Free functions over the caller's connection. Failures: Internal
// "database error: " + the database's text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::paired {

inline constexpr std::string_view kTillType = "restaurant_pos";
inline constexpr std::string_view kWaiterType = "waiter";

struct Terminal {
  std::string terminal_id;
  std::string name;
  std::string device_id;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> confirmed_type;
  bool operator==(const Terminal&) const = default;
};

RestResult<std::optional<Terminal>> active_terminal_for_device(pos_core::db::Connection& conn,
                                                               std::string_view device_id);
bool same_device(std::string_view a, std::string_view b);
bool device_online(const Terminal& terminal, pos_core::clock::Instant now);
RestResult<std::optional<std::string>> known_name(pos_core::db::Connection& conn, std::string_view device_id);

}  // namespace restaurant_core::paired
